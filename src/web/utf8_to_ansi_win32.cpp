#include <windows.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "web/utf8_pieces.h"
#include "web/web.h"

namespace eq::web {
namespace {

// The code-page functions count in int; pieces this size keep every count far from its limit
// (the widest ANSI form is 4 bytes per UTF-16 unit) and bound the scratch buffers.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

void AppendPiece(std::string_view utf8, std::wstring& wide, std::string& result) {
  const int utf8Length = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, nullptr, 0);
  if (units <= 0) return;
  wide.resize(static_cast<std::size_t>(units));
  if (MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, wide.data(), units) != units) {
    return;
  }
  // Measured rather than assumed, so an ANSI code page wider than GBK cannot truncate.
  const int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return;
  const std::size_t start = result.size();
  result.resize(start + static_cast<std::size_t>(bytes));
  const int filled = WideCharToMultiByte(CP_ACP, 0, wide.data(), units, result.data() + start,
                                         bytes, nullptr, nullptr);
  result.resize(start + static_cast<std::size_t>(filled > 0 ? filled : 0));
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
  // A NUL ends the text; UTF-8 has no other way to spell one.
  utf8 = utf8.substr(0, utf8.find('\0'));
  std::string result;
  std::wstring wide;
  for (std::size_t from = 0; from < utf8.size();) {
    const std::size_t end = detail::Utf8PieceEnd(utf8, from, kPieceBytes);
    AppendPiece(utf8.substr(from, end - from), wide, result);
    from = end;
  }
  return result;
}

}  // namespace eq::web
