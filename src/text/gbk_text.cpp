#include "text/gbk_text.h"

#include <cstdint>
#include <cstring>

namespace eq::text {
namespace {

// Moves `boundary` (a character boundary) forward to the first character boundary at or after
// `target`. Eight single-byte characters at a time where the text is plain ASCII, since a run of
// bytes below 0x80 seen from a boundary is a run of one-byte characters.
std::size_t AdvanceBoundary(std::string_view text, std::size_t boundary, std::size_t target) {
  const char* data = text.data();
  while (boundary < target) {
    if (target - boundary >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + boundary, sizeof word);
      if ((word & 0x8080808080808080ULL) == 0) {
        boundary += 8;
        continue;
      }
    }
    boundary += CharLength(text, boundary);
  }
  return boundary;
}

}  // namespace

std::size_t Find(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty() || from > text.size() || needle.size() > text.size() - from) return npos;
  const char* data = text.data();
  const char first = needle.front();
  const std::size_t lastStart = text.size() - needle.size();
  std::size_t boundary = from;
  while (boundary <= lastStart) {
    const void* hit = std::memchr(data + boundary, first, lastStart - boundary + 1);
    if (hit == nullptr) return npos;
    const std::size_t candidate = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    boundary = AdvanceBoundary(text, boundary, candidate);
    if (boundary != candidate) continue;  // the byte was the trail of a double-byte character
    if (std::memcmp(data + candidate, needle.data(), needle.size()) == 0) return candidate;
    boundary += CharLength(text, boundary);
  }
  return npos;
}

std::string ReplaceAll(std::string_view text, std::string_view oldText, std::string_view newText) {
  std::string result;
  result.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t match = Find(text, oldText); match != npos;
       match = Find(text, oldText, match + oldText.size())) {
    result.append(text.data() + copied, match - copied);
    result.append(newText);
    copied = match + oldText.size();
  }
  result.append(text.data() + copied, text.size() - copied);
  return result;
}

std::string_view FirstLine(std::string_view text) {
  const std::size_t end = Find(text, "\r\n");
  return end == npos ? text : text.substr(0, end);
}

std::string ToHalfWidth(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = CharLength(text, pos);
    const auto lead = static_cast<unsigned char>(text[pos]);
    const auto trail = length == 2 ? static_cast<unsigned char>(text[pos + 1]) : 0;
    if (lead == 0xA3 && trail >= 0xA1 && trail <= 0xFE) {
      result.push_back(static_cast<char>(trail - 0x80));
    } else {
      result.append(text.data() + pos, length);
    }
    pos += length;
  }
  return result;
}

}  // namespace eq::text
