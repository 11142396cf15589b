// Splits one fuzz input into several texts: parts are separated by the byte 0x00, which no
// text of the tool can hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace eq::fuzz {

inline std::vector<std::string> SplitInput(const std::uint8_t* data, std::size_t size,
                                           std::size_t parts) {
  std::vector<std::string> result(parts);
  std::size_t part = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0 && part + 1 < parts) {
      ++part;
    } else if (data[i] != 0) {
      result[part].push_back(static_cast<char>(data[i]));
    }
  }
  return result;
}

// Fails loudly so libFuzzer records the input.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace eq::fuzz
