// Plain, slow references for the fuzz targets: one character at a time, written from the rules
// of the text rather than from the code under test.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/gbk_text.h"

namespace eq::fuzz {

inline std::size_t ReferenceFind(std::string_view text, std::string_view needle,
                                 std::size_t from = 0) {
  if (needle.empty()) return eq::text::npos;
  for (std::size_t pos = from; pos + needle.size() <= text.size();
       pos += eq::text::CharLength(text, pos)) {
    if (text.compare(pos, needle.size(), needle) == 0) return pos;
  }
  return eq::text::npos;
}

inline bool ReferenceContains(std::string_view text, std::string_view needle) {
  return ReferenceFind(text, needle) != eq::text::npos;
}

inline std::string ReferenceReplaceAll(std::string_view text, std::string_view oldText,
                                       std::string_view newText) {
  std::string result;
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (!oldText.empty() && text.compare(pos, oldText.size(), oldText) == 0) {
      result += newText;
      pos += oldText.size();
    } else {
      const std::size_t length = eq::text::CharLength(text, pos);
      result.append(text.substr(pos, length));
      pos += length;
    }
  }
  return result;
}

inline std::string_view ReferenceFirstLine(std::string_view text) {
  const std::size_t end = ReferenceFind(text, "\r\n");
  return end == eq::text::npos ? text : text.substr(0, end);
}

// ASCII letters that are characters of their own become lower case; trail bytes stay.
inline std::string ReferenceLowerAscii(std::string_view text) {
  std::string lowered(text);
  for (std::size_t pos = 0; pos < lowered.size(); pos += eq::text::CharLength(lowered, pos)) {
    if (lowered[pos] >= 'A' && lowered[pos] <= 'Z') lowered[pos] = static_cast<char>(lowered[pos] + 32);
  }
  return lowered;
}

// The value of an escape digit: its place in "0123456789ABCDEF" after upper-casing, else -2.
inline int ReferenceHexValue(int byte) {
  static constexpr std::string_view kDigits = "0123456789ABCDEF";
  if (byte < 0) return -2;
  const char upper = byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 32) : static_cast<char>(byte);
  const std::size_t place = kDigits.find(upper);
  return place == std::string_view::npos ? -2 : static_cast<int>(place);
}

// "%" and the two bytes behind it (missing ones count as -2) become one byte; a zero byte is
// dropped; every other byte is copied.
inline std::string ReferencePercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    const int first = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : -1;
    const int second = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : -1;
    i += 2;
    const int value = 16 * ReferenceHexValue(first) + ReferenceHexValue(second);
    const auto byte = static_cast<unsigned char>(value & 0xFF);
    if (byte != 0) out += static_cast<char>(byte);
  }
  return out;
}

}  // namespace eq::fuzz
