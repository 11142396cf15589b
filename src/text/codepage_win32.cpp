// The code-page conversions on Windows: MultiByteToWideChar and WideCharToMultiByte.
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "text/codepage.h"
#include "text/gbk_text.h"
#include "text/utf16_win32.h"
#include "utf8_pieces.h"

namespace eq::text {
std::wstring ToUtf16(std::string_view text, unsigned codePage, unsigned long flags) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  if (MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), units) != units) return {};
  return wide;
}

std::string FromUtf16(std::wstring_view wide, unsigned codePage) {
  if (wide.empty()) return {};
  const int units = static_cast<int>(wide.size());
  // Measured rather than assumed, so a code page wider than GBK cannot truncate.
  const int bytes = WideCharToMultiByte(codePage, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string text(static_cast<std::size_t>(bytes), '\0');
  const int filled =
      WideCharToMultiByte(codePage, 0, wide.data(), units, text.data(), bytes, nullptr, nullptr);
  text.resize(static_cast<std::size_t>(filled > 0 ? filled : 0));
  return text;
}

namespace {

std::string FromUtf8(std::string_view utf8, UINT codePage) {
  // A NUL ends the text; UTF-8 has no other way to spell one.
  utf8 = utf8.substr(0, utf8.find('\0'));
  std::string result;
  for (std::size_t from = 0; from < utf8.size();) {
    const std::size_t end = detail::Utf8PieceEnd(utf8, from, detail::kConversionPieceBytes);
    result += FromUtf16(ToUtf16(utf8.substr(from, end - from), CP_UTF8), codePage);
    from = end;
  }
  return result;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) { return FromUtf8(utf8, CP_ACP); }

std::string Utf8ToGbk(std::string_view utf8) { return FromUtf8(utf8, kGbk); }

std::string GbkToUtf8(std::string_view gbk) {
  std::wstring wide = ToUtf16(gbk, kGbk, MB_ERR_INVALID_CHARS);
  if (wide.empty() && !gbk.empty()) {
    // Something in it is no GBK character: convert character by character.
    for (std::size_t pos = 0; pos < gbk.size();) {
      const std::size_t length = CharLength(gbk, pos);
      const std::wstring piece = ToUtf16(gbk.substr(pos, length), kGbk, MB_ERR_INVALID_CHARS);
      wide += piece.empty() ? std::wstring(1, L'\xFFFD') : piece;
      pos += length;
    }
  }
  return FromUtf16(wide, CP_UTF8);
}

}  // namespace eq::text
