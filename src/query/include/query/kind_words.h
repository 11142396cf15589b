// The one table of the kinds of answer: each kind's word in JSON (the command line's interface),
// its word in the parcel list's file (the file format) and an English sentence for people. The
// words are part of what others read, so they stay as they are.
#pragma once

#include <optional>
#include <string_view>

#include "query/query.h"

namespace eq::query {

struct KindWords {
  Kind kind;
  std::string_view json;
  std::string_view store;
  std::string_view sentence;  // what a check that came to it says, as "checked" or "no record yet"
};

inline constexpr KindWords kKindWords[] = {
    {Kind::Result, "result", "result", "checked"},
    {Kind::IncompleteResult, "incomplete-result", "incomplete-result", "the result page came cut short"},
    {Kind::NoRecord, "no-record", "no-record", "no record yet"},
    {Kind::WrongNumber, "wrong-number", "wrong-number", "the site says the number is wrong"},
    {Kind::BadInput, "bad-input", "bad-input", "the site refused the number"},
    {Kind::Blocked, "blocked", "blocked", "the site blocked this address"},
    {Kind::CaptchaWrong, "captcha-wrong", "captcha-wrong", "the captcha code was wrong"},
    {Kind::Unrecognised, "unknown", "unrecognised", "the site's page was not recognised"},
    {Kind::NoAnswer, "network-error", "no-answer", "no answer from the site"},
};

inline const KindWords& WordsOf(Kind kind) {
  for (const KindWords& words : kKindWords) {
    if (words.kind == kind) return words;
  }
  return kKindWords[8];  // NoAnswer: every kind is in the table
}

inline std::optional<Kind> KindOfStoreWord(std::string_view word) {
  for (const KindWords& words : kKindWords) {
    if (words.store == word) return words.kind;
  }
  return std::nullopt;
}

}  // namespace eq::query
