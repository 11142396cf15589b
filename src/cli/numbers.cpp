/*
 * Hands out tracking numbers one at a time, from the arguments or from standard input, so that
 * input lines need not be gathered first. Both ways pass the text through CheckNumber and return a
 * number, a refusal that names its place, or a default NextNumber at the end. A refusal does not
 * end the source: `position_` has already moved on, and the next call continues behind it.
 */
#include "cli/numbers.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"

namespace eq::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

NumberSource::NumberSource(const std::vector<std::string>& arguments, bool fromStdin,
                           bool blankAsked)
    : arguments_(arguments), fromStdin_(fromStdin), blankAsked_(blankAsked) {}

NextNumber NumberSource::Next() { return fromStdin_ ? FromStdin() : FromArguments(); }

NextNumber NumberSource::FromArguments() {
  if (position_ == arguments_.size()) return {};
  const NumberCheck check = CheckNumber(arguments_[position_++]);
  const std::string where = "number " + std::to_string(position_) + " ";
  if (!check.error.empty()) return {NextNumber::What::Refused, {}, where + check.error};
  // With blankAsked_ set, a blank argument goes through as a number with empty text instead.
  if (!check.number && !blankAsked_) return {NextNumber::What::Refused, {}, where + "is empty"};
  ++numbers_;
  return {NextNumber::What::Number, check.number.value_or(""), {}};
}

NextNumber NumberSource::FromStdin() {
  for (Line read = ReadLine();; read = ReadLine()) {
    if (!read.text) {
      // Kept because the end of the input and a failed read return the same value; this tells them
      // apart.
      readError_ = read.error;
      return {};
    }
    std::string* line = &*read.text;
    // Blank lines count as well, so the line named in a refusal matches the user's file.
    ++position_;
    // Files saved by Notepad begin with a UTF-8 byte-order mark.
    if (position_ == 1 && line->rfind(kByteOrderMark, 0) == 0) line->erase(0, kByteOrderMark.size());
    if (!line->empty() && line->back() == '\r') line->pop_back();
    const NumberCheck check = CheckNumber(*line);
    if (!check.error.empty()) {
      return {NextNumber::What::Refused, {},
              "line " + std::to_string(position_) + " of standard input " + check.error};
    }
    if (!check.number) continue;  // blank
    ++numbers_;
    return {NextNumber::What::Number, *check.number, {}};
  }
}

}  // namespace eq::cli
