// The check of a typed tracking number, shared by every front end: the command line's arguments
// and lines of standard input, and the desktop list's add dialog. UTF-8 throughout.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace eq::entry {

// No courier's numbers come near this many bytes; a longer "number" is some other text.
inline constexpr std::size_t kLongestNumber = 64;

// A tracking number as typed: spaces, tabs and full-width spaces at either end removed; blank
// when nothing is left; refused when it holds a control character (it would change the request
// or the output), is no UTF-8, holds a character that GBK (the site's encoding) lacks, or is
// longer than kLongestNumber bytes.
enum class Refusal { None, TooLong, ControlCharacter, NotUtf8, NotInGbk };
struct NumberCheck {
  std::optional<std::string> number;  // nullopt when blank or refused
  std::string error;                  // why it was refused; empty when blank or usable
  Refusal refusal = Refusal::None;    // the same, for a front end that says it in its own words
};
NumberCheck CheckNumber(std::string_view utf8);

// The head of a refused input for a message: at most 40 bytes, cut at a character, "..."
// behind a cut.
std::string ShortHead(std::string_view utf8);

}  // namespace eq::entry
