// The plain words that commands take besides their options: a courier in front of numbers, the
// numbers themselves, or "-" in their place for standard input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"
#include "cli/options.h"

namespace eq::cli {

// A word in front of a number that names a courier by display name, code or abbreviation. A row
// number is not taken: it looks like a tracking number.
bool NamesCourier(std::string_view word);

// The courier taken off the front of `words` when the first names one (`command` for the words
// of a failure: "remove needs tracking numbers after the courier").
Done CourierInFront(Options& options, std::vector<std::string>& words, std::string_view command);

// `[COURIER] NUMBER`: one number, the courier taken off the front when there are two words.
Done CourierAndNumber(Options& options, std::vector<std::string>& words, std::string_view command);

// Takes the first of `words` as the courier when it names one, or when it is a courier mistyped:
// a word of no number's shape in front of numbers (the run says so). Otherwise every word is a
// number whose courier is to be found. True when a courier was taken.
bool TakeCourierOrMistyped(Options& options, std::vector<std::string>& words);

// The numbers, or standard input when "-" stands alone in their place.
Done NumbersOrStandardInput(Options& options, std::vector<std::string>& words);

}  // namespace eq::cli
