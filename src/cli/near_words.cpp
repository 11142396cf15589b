/*
 * Finds the candidates nearest to a mistyped word and puts them into a question for the user.
 * Words are split into characters and compared with ASCII case ignored, so a Chinese character
 * counts as one change and not as several bytes. NearWords ranks the candidates by EditDistance,
 * with a matching beginning ahead of the rest, and DidYouMean joins what it returns.
 */
#include "cli/near_words.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/utf8.h"

namespace eq::cli {
namespace {

// The characters of the text, ASCII letters lowered; an ill-formed byte counts as one.
std::vector<std::string_view> Characters(std::string_view utf8, std::string& lowered) {
  // The views returned point into `lowered`, which is why the caller supplies it and must keep it
  // alive and unchanged while using them.
  lowered.assign(utf8);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  std::vector<std::string_view> characters;
  for (std::size_t pos = 0; pos < lowered.size();) {
    const std::size_t length = text::ScanUtf8(lowered, pos).length;
    characters.push_back(std::string_view(lowered).substr(pos, length));
    pos += length;
  }
  return characters;
}

bool BeginsWith(std::string_view text, std::string_view head) {
  std::string a, b;
  const std::vector<std::string_view> whole = Characters(text, a);
  const std::vector<std::string_view> start = Characters(head, b);
  return start.size() <= whole.size() && std::equal(start.begin(), start.end(), whole.begin());
}

}  // namespace

// Counts insertions, deletions, replacements and swaps of neighbours as one each: "lsit" is 1 away
// from "list", where replacements alone would make it 2.
int EditDistance(std::string_view a, std::string_view b) {
  std::string lowerA, lowerB;
  const std::vector<std::string_view> x = Characters(a, lowerA);
  const std::vector<std::string_view> y = Characters(b, lowerB);
  // Three rows of the table are enough for a swap of neighbours.
  std::vector<int> before(y.size() + 1), previous(y.size() + 1), current(y.size() + 1);
  // Row 0: turning an empty word into the first j characters takes j insertions.
  for (std::size_t j = 0; j <= y.size(); ++j) previous[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= x.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const int change = x[i - 1] == y[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + change});
      // The swap adds 1 to the distance before both characters, which lies two rows up and two
      // columns left; hence the third row.
      if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) {
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows: the finished one becomes `previous` and the oldest is left to be
    // overwritten. The result is therefore read from `previous`, which also holds for an empty
    // `a`.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[y.size()];
}

std::vector<std::string> NearWords(std::string_view typed, const std::vector<std::string>& candidates,
                                   std::size_t most) {
  std::string lowered;
  const std::size_t length = Characters(typed, lowered).size();
  // Short words get one change only, since two changes in three or four characters would match
  // nearly anything.
  const int allowed = length <= 4 ? 1 : 2;
  std::vector<std::pair<int, std::string>> near;  // distance, candidate
  for (const std::string& candidate : candidates) {
    // A word that differs at most in ASCII case is no suggestion.
    if (EditDistance(typed, candidate) == 0) continue;
    const bool duplicate = std::any_of(near.begin(), near.end(),
                                       [&](const auto& seen) { return seen.second == candidate; });
    if (duplicate) continue;
    // A beginning is the nearest of all, so that "hist" finds "history" first.
    const int distance = typed.size() >= 3 && BeginsWith(candidate, typed)
                             ? 0
                             : EditDistance(typed, candidate);
    if (distance <= allowed) near.emplace_back(distance, candidate);
  }
  // The stable sort keeps candidates of equal distance in the order given, which decides who
  // survives the limit `most`.
  std::stable_sort(near.begin(), near.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> words;
  for (std::size_t i = 0; i < near.size() && i < most; ++i) words.push_back(near[i].second);
  return words;
}

std::string DidYouMean(const std::vector<std::string>& words) {
  if (words.empty()) return {};
  std::string text = "did you mean ";
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Three words read: "add", "edit" or "list".
    if (i != 0) text += i + 1 == words.size() ? " or " : ", ";
    text += "\"" + words[i] + "\"";
  }
  return text + "?";
}

}  // namespace eq::cli
