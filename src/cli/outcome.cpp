// The command line's words for the outcome of a query, and the exit status they come to.
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "query/query.h"

namespace eq::cli {

using query::Kind;

// Turns query outcomes into the words the command line prints, and folds a list of them into one
// exit status in which a failure outranks a complaint and a complaint outranks a plain result.
std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Result: return "result";
    case Kind::IncompleteResult: return "incomplete-result";
    case Kind::NoRecord: return "no-record";
    case Kind::WrongNumber: return "wrong-number";
    case Kind::BadInput: return "bad-input";
    case Kind::Blocked: return "blocked";
    case Kind::CaptchaWrong: return "captcha-wrong";
    case Kind::Unrecognised: return "unknown";
    case Kind::NoAnswer: return "network-error";
  }
  return "unknown";
}

// An empty list comes to kExitResult.
int ExitStatus(const std::vector<Kind>& kinds) {
  int status = kExitResult;
  for (const Kind kind : kinds) {
    switch (kind) {
      case Kind::Result:
        break;
      case Kind::IncompleteResult:
      case Kind::Unrecognised:
      case Kind::NoAnswer:
        // Nothing outranks a failure, so the remaining kinds need no look.
        return kExitFailure;
      case Kind::NoRecord:
      case Kind::WrongNumber:
      case Kind::BadInput:
      case Kind::Blocked:
      case Kind::CaptchaWrong:
        // The loop goes on because a later failure must still win: NoRecord followed by NoAnswer
        // gives kExitFailure.
        status = kExitComplaint;
        break;
    }
  }
  return status;
}

}  // namespace eq::cli
