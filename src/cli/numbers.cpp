#include "cli/numbers.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parcels/parcels.h"
#include "platform/console.h"
#include "text/codepage.h"
#include "text/utf8.h"

namespace eq::cli {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Why the text cannot be a number; empty when it can.
std::string Refusal(std::string_view number) {
  if (number.size() > kLongestNumber) {
    return "is longer than " + std::to_string(kLongestNumber) + " bytes";
  }
  for (std::size_t pos = 0; pos < number.size();) {
    if (IsControl(static_cast<unsigned char>(number[pos]))) return "holds a control character";
    const text::Utf8Sequence sequence = text::ScanUtf8(number, pos);
    if (!sequence.wellFormed) return "is no UTF-8 text";
    pos += sequence.length;
  }
  // Sent altered ("?" for what GBK lacks), it would be some other number.
  if (text::GbkToUtf8(text::Utf8ToGbk(number)) != number) {
    return "holds a character that GBK, the site's encoding, lacks";
  }
  return {};
}

}  // namespace

NumberCheck CheckNumber(std::string_view utf8) {
  NumberCheck check;
  std::string number = parcels::NormaliseNumber(utf8);
  if (number.empty()) return check;  // blank
  check.error = Refusal(number);
  if (check.error.empty()) check.number = std::move(number);
  return check;
}

std::string ShortHead(std::string_view utf8) {
  constexpr std::size_t kShown = 40;
  if (utf8.size() <= kShown) return std::string(utf8);
  std::size_t cut = 0;
  while (cut + text::ScanUtf8(utf8, cut).length <= kShown) cut += text::ScanUtf8(utf8, cut).length;
  return std::string(utf8.substr(0, cut)) + "...";
}

NumberSource::NumberSource(const std::vector<std::string>& arguments, bool fromStdin,
                           bool blankAsked)
    : arguments_(arguments), fromStdin_(fromStdin), blankAsked_(blankAsked) {}

NextNumber NumberSource::Next() { return fromStdin_ ? FromStdin() : FromArguments(); }

NextNumber NumberSource::FromArguments() {
  if (position_ == arguments_.size()) return {};
  const NumberCheck check = CheckNumber(arguments_[position_++]);
  const std::string where = "number " + std::to_string(position_) + " ";
  if (!check.error.empty()) return {NextNumber::What::Refused, {}, where + check.error};
  if (!check.number && !blankAsked_) return {NextNumber::What::Refused, {}, where + "is empty"};
  ++numbers_;
  return {NextNumber::What::Number, check.number.value_or(""), {}};
}

NextNumber NumberSource::FromStdin() {
  for (Line read = ReadLine();; read = ReadLine()) {
    if (!read.text) {
      readError_ = read.error;
      return {};
    }
    std::string* line = &*read.text;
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
