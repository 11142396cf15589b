#include "plain_words.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "cli/format.h"
#include "cli/numbers.h"
#include "query/courier_shapes.h"
#include "text/caret_form.h"

namespace eq::cli {

bool NamesCourier(std::string_view word) {
  return word.find_first_not_of("0123456789") != std::string_view::npos &&
         FindCourier(word).has_value();
}

Done CourierInFront(Options& options, std::vector<std::string>& words, std::string_view command) {
  if (words.empty() || !NamesCourier(words.front())) return {};
  options.courier = words.front();
  words.erase(words.begin());
  if (words.empty()) return Failed(std::string(command) + " needs tracking numbers after the courier");
  return {};
}

Done CourierAndNumber(Options& options, std::vector<std::string>& words, std::string_view command) {
  if (words.empty() || words.size() > 2) {
    return Failed(std::string(command) +
                  " takes one tracking number, with its courier before it if you like");
  }
  if (words.size() == 2) {
    if (!NamesCourier(words.front())) {
      if (FindCourier(words.front())) {
        return Failed("here a courier is named by its name or code, not by its row number (" +
                      text::CaretForm(ShortHead(words.front())) + ")");
      }
      return Failed("unknown courier \"" + text::CaretForm(ShortHead(words.front())) +
                    "\"; express-query --list shows the couriers");
    }
    options.courier = words.front();
    words.erase(words.begin());
  }
  options.numbers = std::move(words);
  return {};
}

bool TakeCourierOrMistyped(Options& options, std::vector<std::string>& words) {
  const std::string& first = words.front();
  const bool mistyped = words.size() > 1 && first.find_first_not_of("0123456789") != std::string::npos &&
                        query::RankCouriers(first).ranked.empty();
  if (!FindCourier(first) && !mistyped) return false;
  options.courier = first;
  words.erase(words.begin());
  return true;
}

Done NumbersOrStandardInput(Options& options, std::vector<std::string>& words) {
  if (std::find(words.begin(), words.end(), "-") != words.end()) {
    if (words.size() != 1) return Failed("\"-\" stands in place of the numbers, not beside them");
    options.numbersFromStdin = true;
    words.clear();
  }
  options.numbers = std::move(words);
  return {};
}

}  // namespace eq::cli
