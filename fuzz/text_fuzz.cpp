// Find, ReplaceAll, FirstLine and ToHalfWidth against a plain character-by-character reference.
#include <cstring>

#include "fuzz_input.h"
#include "reference.h"
#include "text/gbk_text.h"

namespace {

using eq::fuzz::Check;
using eq::fuzz::ReferenceFind;
using eq::fuzz::ReferenceReplaceAll;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = eq::fuzz::SplitInput(data, size, 3);
  const std::string& text = parts[0];
  const std::string& needle = parts[1];
  const std::string& replacement = parts[2];

  const std::size_t found = eq::text::Find(text, needle);
  // An empty needle counts as not found in the reference, so Find has to return npos for it.
  Check(found == ReferenceFind(text, needle, 0));
  if (found != eq::text::npos) Check(text.compare(found, needle.size(), needle) == 0);
  // Searching on from a later character boundary: behind the first match, mid-text, the end.
  std::size_t middle = 0;
  while (middle < text.size() / 2) middle += eq::text::CharLength(text, middle);
  // This is one character past the start of the match, not past its end, so overlapping matches
  // count: "aa" in "aaa" is found at 0, then again from 1.
  const std::size_t behind = found == eq::text::npos ? text.size() : found + eq::text::CharLength(text, found);
  for (const std::size_t from : {behind, middle, text.size()}) {
    Check(eq::text::Find(text, needle, from) == ReferenceFind(text, needle, from));
  }

  const std::string replaced = eq::text::ReplaceAll(text, needle, replacement);
  Check(replaced == ReferenceReplaceAll(text, needle, replacement));
  if (needle.empty()) Check(replaced == text);

  const std::string_view line = eq::text::FirstLine(text);
  Check(text.substr(0, line.size()) == line);
  Check(eq::text::Find(line, "\r\n") == eq::text::npos);
  // A shortened line must stop right at a line break: "ab\r\ncd" gives "ab", with the break at 2.
  // A single byte left over compares unequal and fails.
  if (line.size() < text.size()) Check(text.compare(line.size(), 2, "\r\n") == 0);

  const std::string half = eq::text::ToHalfWidth(text);
  Check(half.size() <= text.size());
  // A second pass must change nothing, so the first may leave no character that still converts.
  Check(eq::text::ToHalfWidth(half) == half);
  for (std::size_t pos = 0; pos < half.size(); pos += eq::text::CharLength(half, pos)) {
    const auto lead = static_cast<unsigned char>(half[pos]);
    // Walking by characters keeps a trail byte 0xA3 from being taken for a lead, and the length
    // test guards the read of the second byte.
    const bool fullWidth = lead == 0xA3 && eq::text::CharLength(half, pos) == 2 &&
                           static_cast<unsigned char>(half[pos + 1]) >= 0xA1 &&
                           static_cast<unsigned char>(half[pos + 1]) <= 0xFE;
    Check(!fullWidth);
  }
  return 0;
}
