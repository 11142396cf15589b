// Reading UTF-8 one sequence at a time, the way Unicode counts replacement characters: an
// ill-formed sequence stands for one replacement per maximal well-formed beginning.
#pragma once

#include <cstddef>
#include <string_view>

namespace eq::text {

struct Utf8Sequence {
  std::size_t length;  // bytes the sequence spans: the whole character, or its longest
                       // well-formed beginning (at least 1) when ill-formed
  bool wellFormed;
};

// The sequence starting at `pos` (pos < text.size()). No overlong forms, no surrogates,
// nothing beyond U+10FFFF.
inline Utf8Sequence ScanUtf8(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  if (lead < 0x80) return {1, true};
  std::size_t need;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (pos + i >= text.size()) return {i, false};
    const auto byte = static_cast<unsigned char>(text[pos + i]);
    if (byte < low || byte > high) return {i, false};
    low = 0x80;
    high = 0xBF;
  }
  return {need, true};
}

}  // namespace eq::text
