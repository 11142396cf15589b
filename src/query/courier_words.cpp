#include "query/courier_words.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace eq::query {

std::string_view NameStem(std::string_view name) {
  for (const std::string_view trade : kTradeWords) {
    if (name.size() >= trade.size() && name.substr(name.size() - trade.size()) == trade) {
      return name.substr(0, name.size() - trade.size());
    }
  }
  return name;
}

std::optional<int> RowOfCode(std::string_view code) {
  for (std::size_t row = 0; row < kCourierWords.size(); ++row) {
    if (kCourierWords[row].code == code) return static_cast<int>(row);
  }
  return std::nullopt;
}

std::string NameOfCode(std::string_view code) {
  const std::optional<int> row = RowOfCode(code);
  return std::string(row ? kCourierWords[static_cast<std::size_t>(*row)].name : code);
}

}  // namespace eq::query
