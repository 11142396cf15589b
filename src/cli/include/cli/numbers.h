// The one source of tracking numbers, for the one-shot form and for `add`: the arguments, or
// standard input line by line. Every number is checked the same way wherever it comes from, and
// a refused one is named by its position while the others go on. UTF-8 throughout.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "entry/number_check.h"

namespace eq::cli {

// The check itself is the one every front end shares.
using entry::CheckNumber;
using entry::kLongestNumber;
using entry::NumberCheck;
using entry::ShortHead;

struct NextNumber {
  enum class What { Number, Refused, End } what = What::End;
  std::string number;  // Number: checked, trimmed
  std::string why;     // Refused: where and why ("number 2 holds a control character")
};

class NumberSource {
 public:
  // `arguments`, or standard input when `fromStdin`. A blank argument is a number when
  // `blankAsked` (the site answers it), refused otherwise; blank lines are skipped.
  NumberSource(const std::vector<std::string>& arguments, bool fromStdin, bool blankAsked);

  NextNumber Next();

  // Standard input could not be read; empty when it simply ended.
  const std::string& readError() const { return readError_; }
  // Standard input gave no number at all.
  bool noneFromStdin() const { return fromStdin_ && numbers_ == 0; }

 private:
  NextNumber FromArguments();
  NextNumber FromStdin();

  const std::vector<std::string>& arguments_;
  const bool fromStdin_;
  const bool blankAsked_;
  std::size_t position_ = 0;  // of the argument or line read last
  std::size_t numbers_ = 0;
  std::string readError_;
};

}  // namespace eq::cli
