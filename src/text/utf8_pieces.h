// Cutting a long UTF-8 buffer into pieces that convert independently: the code-page functions
// take int lengths, so a page beyond INT_MAX bytes is converted a piece at a time.
#pragma once

#include <cstddef>
#include <string_view>

namespace eq::text::detail {

// The code-page functions count in int; pieces this size keep every count far from its limit
// (the widest ANSI form is 4 bytes per UTF-16 unit) and bound the scratch buffers.
inline constexpr std::size_t kConversionPieceBytes = std::size_t{1} << 20;

// The end of the piece that starts at `from`: at most `maxLength` bytes (maxLength >= 4), cut in
// front of a byte that is not a UTF-8 continuation byte, so no character is split. Where the
// byte at the limit and the three before it are all continuation bytes, the one at the limit
// belongs to no character, and the piece is cut there.
inline std::size_t Utf8PieceEnd(std::string_view utf8, std::size_t from, std::size_t maxLength) {
  if (utf8.size() - from <= maxLength) return utf8.size();
  const std::size_t limit = from + maxLength;
  auto isContinuation = [&](std::size_t pos) {
    return (static_cast<unsigned char>(utf8[pos]) & 0xC0) == 0x80;
  };
  for (std::size_t end = limit; end > limit - 4; --end) {
    if (!isContinuation(end)) return end;
  }
  return limit;
}

}  // namespace eq::text::detail
