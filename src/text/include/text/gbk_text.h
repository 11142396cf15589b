// GBK (code page 936) text operations shared by every subsystem.
//
// A character is one byte below 0x80, or a byte at or above 0x80 together with the byte after it,
// whatever that byte is; a lead byte that ends the text stands alone. Searches step over whole
// characters, so a match never begins on the trail byte of a double-byte character. Positions
// are 0-based byte offsets; "not found" is std::string_view::npos. Every operation is one
// linear pass and never throws beyond std::bad_alloc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace eq::text {

inline constexpr std::size_t npos = std::string_view::npos;

// True for a byte that starts a two-byte character (when another byte follows it).
constexpr bool IsLeadByte(unsigned char byte) { return byte >= 0x80; }

// Length in bytes (1 or 2) of the character that starts at `pos` (pos < text.size()).
constexpr std::size_t CharLength(std::string_view text, std::size_t pos) {
  return IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size() ? 2 : 1;
}

// The first occurrence of `needle` starting at a character boundary at or after `from`, which
// must itself be a character boundary. An empty needle, or one longer than what is left, is
// never found.
std::size_t Find(std::string_view text, std::string_view needle, std::size_t from = 0);

// Every occurrence of `oldText`, scanned as Find does, replaced by `newText`; the scan resumes
// behind each match, so matches never overlap and inserted text is never scanned. An empty
// `oldText` leaves the text unchanged.
std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText);

// The text before the first CR LF (the whole text when it has none).
std::string_view FirstLine(std::string_view text);

// GBK full-width forms A3A1..A3FE become the ASCII bytes 21..7E; everything else stays.
std::string ToHalfWidth(std::string_view text);

constexpr char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII letters lower-cased where they are characters of their own: the trail byte of a
// double-byte character may fall in A..Z and keeps its value.
std::string LowerAscii(std::string_view text);

// What a URL carries as itself: ASCII letters, digits and "-._~".
constexpr bool IsUnreserved(unsigned char byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
         (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// Every byte that `keep` refuses as %XX with upper-case hex digits, the others as they are.
std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char) = IsUnreserved);

}  // namespace eq::text
