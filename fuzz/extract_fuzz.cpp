// TextBetween, Recognise and Extract: the cut is a piece of the text that the character-wise
// rule gives, and every page ends in the kind and the display text of the first case whose
// marker it holds.
#include <array>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "query/query.h"
#include "reference.h"

namespace {

using eq::fuzz::Check;
using eq::fuzz::ReferenceContains;
using eq::fuzz::ReferenceFind;
using eq::fuzz::ReferenceReplaceAll;

constexpr std::string_view kResultHeading =  // 查询结果如下所示
    "\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB\xC8\xE7\xCF\xC2\xCB\xF9\xCA\xBE";
constexpr std::string_view kResultStart =  // 查询结果如下所示：
    "\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB\xC8\xE7\xCF\xC2\xCB\xF9\xCA\xBE\xA3\xBA";
constexpr std::string_view kResultEnd = "\xCA\xD5\xB2\xD8\xB1\xBE\xD5\xBE";  // 收藏本站
constexpr std::string_view kBadInput =  // 请您正确填写快递单号
    "\xC7\xEB\xC4\xFA\xD5\xFD\xC8\xB7\xCC\xEE\xD0\xB4\xBF\xEC\xB5\xDD\xB5\xA5\xBA\xC5";
constexpr std::string_view kNoRecord = "\xB4\xCB\xB5\xA5\xBA\xC5\xCE\xDE\xBC\xC7\xC2\xBC";  // 此单号无记录
constexpr std::string_view kWrongNumber = "\xB5\xA5\xBA\xC5\xB2\xBB\xD5\xFD\xC8\xB7";  // 单号不正确
constexpr std::string_view kHintEnd =  // >></a></p><p>还没有解决问题？
    ">></a></p><p>\xBB\xB9\xC3\xBB\xD3\xD0\xBD\xE2\xBE\xF6\xCE\xCA\xCC\xE2\xA3\xBF";
constexpr std::string_view kBlocked =  // 您的IP地址被禁止访问
    "\xC4\xFA\xB5\xC4" "IP" "\xB5\xD8\xD6\xB7\xB1\xBB\xBD\xFB\xD6\xB9\xB7\xC3\xCE\xCA";
constexpr std::string_view kCaptcha = "\xD1\xE9\xD6\xA4\xC2\xEB\xB4\xED\xCE\xF3";  // 验证码错误
constexpr std::string_view kFallback = eq::query::kFallbackText;
constexpr std::string_view kExclamation = "\xA3\xA1";  // ！

// Either "" or the cut behind the first start and before the first end behind it.
std::string ReferenceBetween(std::string_view text, std::string_view start, std::string_view end) {
  const std::size_t at = ReferenceFind(text, start);
  if (at == eq::text::npos) return {};
  const std::string_view rest = text.substr(at + start.size());
  const std::size_t stop = ReferenceFind(rest, end);
  return stop == eq::text::npos ? std::string() : std::string(rest.substr(0, stop));
}

void CheckTextBetween(const std::string& text, const std::string& start, const std::string& end) {
  const std::string cut = eq::query::TextBetween(text, start, end);
  Check(cut == ReferenceBetween(text, start, end));
  Check(text.find(cut) != std::string::npos);
  if (!cut.empty()) {
    // The cut lies right behind a start marker and right in front of an end marker.
    const std::size_t at = ReferenceFind(text, start);
    Check(text.compare(at + start.size(), cut.size(), cut) == 0);
    Check(text.compare(at + start.size() + cut.size(), end.size(), end) == 0);
  }
}

// The hint of cases 3 and 4 after its three replacements.
std::string CleanHint(std::string_view page, std::string_view hintStart) {
  std::string hint = ReferenceBetween(page, hintStart, kHintEnd);
  hint = ReferenceReplaceAll(hint, "</p><p>", "\r\n");
  hint = ReferenceReplaceAll(hint, "<a href='", "");
  return ReferenceReplaceAll(hint, "'>", "");
}

void CheckExtract(const std::string& page) {
  using eq::query::Kind;
  const std::string shown = eq::query::Extract(page);
  const Kind kind = eq::query::Recognise(page).kind;
  if (ReferenceContains(page, kResultHeading)) {
    std::string line(eq::fuzz::ReferenceFirstLine(ReferenceBetween(page, kResultStart, kResultEnd)));
    line = ReferenceReplaceAll(line, "</strong></p>", "");
    line = ReferenceReplaceAll(line, "&middot;", "");
    line = ReferenceReplaceAll(line, "</p>", "\r\n");
    line = ReferenceReplaceAll(line, "<p>", "");
    line = ReferenceReplaceAll(line, "<br />", "\r\n");
    Check(shown == line);
    // A result needs one status line that is not empty.
    const bool hasText = !ReferenceReplaceAll(line, "\r\n", "").empty();
    Check(kind == (hasText ? Kind::Result : Kind::IncompleteResult));
  } else if (ReferenceContains(page, kBadInput)) {
    Check(kind == Kind::BadInput);
    Check(shown == std::string(kBadInput) + std::string(kExclamation));
  } else if (ReferenceContains(page, kNoRecord)) {
    Check(kind == Kind::NoRecord);
    Check(shown == std::string(kNoRecord) + std::string(kExclamation) + "\r\n" +
                       CleanHint(page, std::string(kNoRecord) + "\xA3\xAC"));
  } else if (ReferenceContains(page, kWrongNumber)) {
    Check(kind == Kind::WrongNumber);
    Check(shown == std::string(kWrongNumber) + std::string(kExclamation) + "\r\n" +
                       CleanHint(page, std::string(kWrongNumber) + ","));
  } else if (ReferenceContains(page, kBlocked)) {
    Check(kind == Kind::Blocked);
    Check(shown == std::string(kBlocked) + std::string(kExclamation));
  } else if (ReferenceContains(page, kCaptcha)) {
    Check(kind == Kind::CaptchaWrong);
    Check(shown == std::string(kCaptcha) + "\xA3\xA1\xC7\xEB\xD6\xD8\xD0\xC2\xCA\xE4\xC8\xEB\xA3\xA1");
  } else {
    Check(kind == Kind::Unrecognised);
    Check(shown == std::string(kFallback) + page);
  }
}

}  // namespace

// Input: page, start marker, end marker, separated by NUL bytes. The page is also tried with
// each marker text of the site in front of it, so every case is reached.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = eq::fuzz::SplitInput(data, size, 3);
  const std::string& page = parts[0];
  CheckTextBetween(page, parts[1], parts[2]);

  CheckExtract(page);
  static const std::array<std::string_view, 7> kPrefixes = {
      kResultStart, kBadInput, kNoRecord, kWrongNumber, kBlocked, kCaptcha, kHintEnd};
  const std::size_t pick = page.empty() ? 0 : static_cast<unsigned char>(page[0]) % kPrefixes.size();
  CheckExtract(std::string(kPrefixes[pick]) + page);
  return 0;
}
