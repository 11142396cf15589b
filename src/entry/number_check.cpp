#include "entry/number_check.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "query/query.h"
#include "text/codepage.h"
#include "text/utf8.h"

namespace eq::entry {
namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Why the text cannot be a number; None when it can.
Refusal RefusalOf(std::string_view number) {
  if (number.size() > kLongestNumber) return Refusal::TooLong;
  for (std::size_t pos = 0; pos < number.size();) {
    if (IsControl(static_cast<unsigned char>(number[pos]))) return Refusal::ControlCharacter;
    const text::Utf8Sequence sequence = text::ScanUtf8(number, pos);
    if (!sequence.wellFormed) return Refusal::NotUtf8;
    pos += sequence.length;
  }
  // Sent altered ("?" for what GBK lacks), it would be some other number.
  if (text::GbkToUtf8(text::Utf8ToGbk(number)) != number) return Refusal::NotInGbk;
  return Refusal::None;
}

std::string Words(Refusal refusal) {
  switch (refusal) {
    case Refusal::TooLong: return "is longer than " + std::to_string(kLongestNumber) + " bytes";
    case Refusal::ControlCharacter: return "holds a control character";
    case Refusal::NotUtf8: return "is no UTF-8 text";
    case Refusal::NotInGbk: return "holds a character that GBK, the site's encoding, lacks";
    case Refusal::None: break;
  }
  return {};
}

}  // namespace

NumberCheck CheckNumber(std::string_view utf8) {
  NumberCheck check;
  std::string number = query::NormaliseNumber(utf8);
  if (number.empty()) return check;  // blank
  check.refusal = RefusalOf(number);
  check.error = Words(check.refusal);
  if (check.refusal == Refusal::None) check.number = std::move(number);
  return check;
}

std::string ShortHead(std::string_view utf8) {
  constexpr std::size_t kShown = 40;
  if (utf8.size() <= kShown) return std::string(utf8);
  std::size_t cut = 0;
  while (cut + text::ScanUtf8(utf8, cut).length <= kShown) cut += text::ScanUtf8(utf8, cut).length;
  return std::string(utf8.substr(0, cut)) + "...";
}

}  // namespace eq::entry
