// Find, ReplaceAll, FirstLine and ToHalfWidth against a plain character-by-character reference.
#include <cstring>

#include "fuzz_input.h"
#include "text/gbk_text.h"

namespace {

using eq::fuzz::Check;

std::size_t ReferenceFind(std::string_view text, std::string_view needle, std::size_t from) {
  if (needle.empty()) return eq::text::npos;
  for (std::size_t pos = from; pos + needle.size() <= text.size();
       pos += eq::text::CharLength(text, pos)) {
    if (text.compare(pos, needle.size(), needle) == 0) return pos;
  }
  return eq::text::npos;
}

std::string ReferenceReplaceAll(std::string_view text, std::string_view oldText,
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = eq::fuzz::SplitInput(data, size, 3);
  const std::string& text = parts[0];
  const std::string& needle = parts[1];
  const std::string& replacement = parts[2];

  const std::size_t found = eq::text::Find(text, needle);
  Check(found == ReferenceFind(text, needle, 0));
  if (found != eq::text::npos) Check(text.compare(found, needle.size(), needle) == 0);

  const std::string replaced = eq::text::ReplaceAll(text, needle, replacement);
  Check(replaced == ReferenceReplaceAll(text, needle, replacement));
  if (needle.empty()) Check(replaced == text);

  const std::string_view line = eq::text::FirstLine(text);
  Check(text.substr(0, line.size()) == line);
  Check(eq::text::Find(line, "\r\n") == eq::text::npos);
  if (line.size() < text.size()) Check(text.compare(line.size(), 2, "\r\n") == 0);

  const std::string half = eq::text::ToHalfWidth(text);
  Check(half.size() <= text.size());
  Check(eq::text::ToHalfWidth(half) == half);
  for (std::size_t pos = 0; pos < half.size(); pos += eq::text::CharLength(half, pos)) {
    const auto lead = static_cast<unsigned char>(half[pos]);
    const bool fullWidth = lead == 0xA3 && eq::text::CharLength(half, pos) == 2 &&
                           static_cast<unsigned char>(half[pos + 1]) >= 0xA1 &&
                           static_cast<unsigned char>(half[pos + 1]) <= 0xFE;
    Check(!fullWidth);
  }
  return 0;
}
