#include <string>
#include <string_view>

#include "text/codepage.h"
#include "web/web.h"

namespace eq::web {
namespace {

// The value of one escape digit: its place in "0123456789ABCDEF" after ASCII upper-casing, or
// -2 for anything else, a missing byte included. The odd -2 is what gives "%zz" the byte DE.
int EscapeDigitValue(const char* digit) {
  if (digit == nullptr) return -2;
  const char c = *digit;
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -2;
}

// The escapes resolved; the bytes are UTF-8 still.
std::string Unescape(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  const char* const end = text.data() + text.size();
  for (const char* p = text.data(); p != end;) {
    if (*p != '%') {
      bytes.push_back(*p++);
      continue;
    }
    // A "%" takes the two bytes behind it whatever they are, as far as the text reaches.
    ++p;
    const char* first = p != end ? p++ : nullptr;
    const char* second = p != end ? p++ : nullptr;
    const int value = 16 * EscapeDigitValue(first) + EscapeDigitValue(second);
    const auto byte = static_cast<unsigned char>(static_cast<unsigned>(value) & 0xFFu);
    if (byte != 0) bytes.push_back(static_cast<char>(byte));
  }
  return bytes;
}

}  // namespace

std::string UrlDecode(std::string_view text) {
  std::string bytes = Unescape(text);
  text::Utf8ToAnsiInPlace(bytes);
  return bytes;
}

std::string UrlDecodeToGbk(std::string_view text) {
  std::string bytes = Unescape(text);
  text::Utf8ToGbkInPlace(bytes);
  return bytes;
}

}  // namespace eq::web
