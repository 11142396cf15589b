// Words close to a mistyped one, for "did you mean": a subcommand for a misspelt command, a
// courier for an unknown one. UTF-8 throughout; Chinese names are compared by character.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace eq::cli {

// Edits (a character put in, left out, changed, or two neighbours swapped) from `a` to `b`,
// counted in characters, ASCII letters in either case alike.
int EditDistance(std::string_view a, std::string_view b);

// The candidates near `typed`, at most `most`: first those that `typed` begins (when it has three
// bytes or more), then those one edit away for a word of up to four characters, two for a
// longer one, the nearer first.
// A candidate equal to `typed` is no suggestion; duplicates are left out.
std::vector<std::string> NearWords(std::string_view typed, const std::vector<std::string>& candidates,
                                   std::size_t most = 3);

// "did you mean "a"?", "did you mean "a" or "b"?", "did you mean "a", "b" or "c"?"; empty
// for none.
std::string DidYouMean(const std::vector<std::string>& words);

}  // namespace eq::cli
