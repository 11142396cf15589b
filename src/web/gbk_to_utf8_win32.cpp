// GBK to UTF-8 through UTF-16 with the code-page functions.
#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "text/gbk_text.h"
#include "web/web.h"

namespace eq::web {
namespace {

constexpr UINT kGbk = 936;

// Strict: a single invalid sequence fails the whole text, and the empty result is what GbkToUtf8
// takes as its signal to go character by character.
std::wstring Widen(std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // With no output buffer the call only measures; the explicit size means no terminator is counted
  // or needed.
  const int length = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  std::wstring wide = Widen(gbk);
  // Empty input also widens to nothing, so it is told apart from a failure here.
  if (wide.empty() && !gbk.empty()) {
    // Something in it is no GBK character: convert character by character.
    std::size_t pos = 0;
    while (pos < gbk.size()) {
      // A byte at or above 0x80 takes the next one with it, so a refused pair yields one U+FFFD
      // for two bytes; a final lead byte counts as one.
      const std::size_t length = text::CharLength(gbk, pos);
      const std::wstring piece = Widen(gbk.substr(pos, length));
      wide += piece.empty() ? std::wstring(1, L'\xFFFD') : piece;
      pos += length;
    }
  }
  return Narrow(wide);
}

}  // namespace eq::web
