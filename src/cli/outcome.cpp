// The kind of answer, told from the fixed texts that Extract puts first; the page itself is
// never searched again here.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "query/query.h"
#include "text/gbk_text.h"

namespace eq::cli {
namespace {

using query::kBadInputText;
using query::kBlockedText;
using query::kCaptchaText;
using query::kFallbackText;
using query::kNoRecordLine;
using query::kWrongNumberLine;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The lines of a CR LF text; the empty piece behind a final line end is no line.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const std::size_t end = text::Find(text, "\r\n");
    if (end == text::npos) {
      lines.emplace_back(text);
      break;
    }
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end + 2);
  }
  return lines;
}

}  // namespace

std::string_view KindName(Kind kind) {
  switch (kind) {
    case Kind::Result: return "result";
    case Kind::NoRecord: return "no-record";
    case Kind::WrongNumber: return "wrong-number";
    case Kind::BadInput: return "bad-input";
    case Kind::Blocked: return "blocked";
    case Kind::CaptchaWrong: return "captcha-wrong";
    case Kind::Unknown: return "unknown";
    case Kind::NetworkError: return "network-error";
  }
  return "unknown";
}

Outcome Classify(std::string_view displayText, bool bodyEmpty) {
  Outcome outcome;
  if (StartsWith(displayText, kFallbackText)) {
    outcome.kind = bodyEmpty ? Kind::NetworkError : Kind::Unknown;
    if (!bodyEmpty) outcome.page = displayText.substr(kFallbackText.size());
  } else if (displayText == kBadInputText) {
    outcome.kind = Kind::BadInput;
  } else if (StartsWith(displayText, kNoRecordLine)) {
    outcome.kind = Kind::NoRecord;
    outcome.hint = displayText.substr(kNoRecordLine.size());
  } else if (StartsWith(displayText, kWrongNumberLine)) {
    outcome.kind = Kind::WrongNumber;
    outcome.hint = displayText.substr(kWrongNumberLine.size());
  } else if (displayText == kBlockedText) {
    outcome.kind = Kind::Blocked;
  } else if (displayText == kCaptchaText) {
    outcome.kind = Kind::CaptchaWrong;
  } else {
    outcome.kind = Kind::Result;
    outcome.status = Lines(displayText);
  }
  return outcome;
}

int ExitStatus(const std::vector<Kind>& kinds) {
  int status = kExitResult;
  for (const Kind kind : kinds) {
    if (kind == Kind::Unknown || kind == Kind::NetworkError) return kExitFailure;
    if (kind != Kind::Result) status = kExitComplaint;
  }
  return status;
}

}  // namespace eq::cli
