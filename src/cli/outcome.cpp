// The kind of answer, told from the fixed texts that Extract puts first; the page itself is
// never searched again here.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "text/gbk_text.h"

namespace eq::cli {
namespace {

constexpr std::string_view kBadInputText =  // 请您正确填写快递单号！
    "\xC7\xEB\xC4\xFA\xD5\xFD\xC8\xB7\xCC\xEE\xD0\xB4\xBF\xEC\xB5\xDD\xB5\xA5\xBA\xC5\xA3\xA1";
constexpr std::string_view kNoRecordLine =  // 此单号无记录！\r\n
    "\xB4\xCB\xB5\xA5\xBA\xC5\xCE\xDE\xBC\xC7\xC2\xBC\xA3\xA1\r\n";
constexpr std::string_view kWrongNumberLine =  // 单号不正确！\r\n
    "\xB5\xA5\xBA\xC5\xB2\xBB\xD5\xFD\xC8\xB7\xA3\xA1\r\n";
constexpr std::string_view kBlockedText =  // 您的IP地址被禁止访问！
    "\xC4\xFA\xB5\xC4" "IP" "\xB5\xD8\xD6\xB7\xB1\xBB\xBD\xFB\xD6\xB9\xB7\xC3\xCE\xCA\xA3\xA1";
constexpr std::string_view kCaptchaText =  // 验证码错误！请重新输入！
    "\xD1\xE9\xD6\xA4\xC2\xEB\xB4\xED\xCE\xF3\xA3\xA1\xC7\xEB\xD6\xD8\xD0\xC2\xCA\xE4\xC8\xEB\xA3\xA1";
constexpr std::string_view kFallbackText =  // 出现未知错误！请联系作者！\r\n下面是返回的出错文本：\r\n
    "\xB3\xF6\xCF\xD6\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3\xA3\xA1\xC7\xEB\xC1\xAA\xCF\xB5\xD7\xF7\xD5\xDF"
    "\xA3\xA1\r\n"
    "\xCF\xC2\xC3\xE6\xCA\xC7\xB7\xB5\xBB\xD8\xB5\xC4\xB3\xF6\xB4\xED\xCE\xC4\xB1\xBE\xA3\xBA\r\n";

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
