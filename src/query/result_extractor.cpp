/*
 * Sorts a decoded result page into an Outcome by looking for fixed GBK marker texts, then builds
 * the window's text from that Outcome alone. Both Recognise forms go through RecogniseMarkers,
 * which leaves an unrecognised page for them to copy or move. Status lines and hints are cut out
 * with TextBetween and tidied by replacing literal strings, with no HTML parsing, so both depend
 * on the site's exact wording and tags.
 */
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "query/query.h"
#include "text/gbk_text.h"

namespace eq::query {
namespace {

// Marker texts of the tracking site's result page.
constexpr std::string_view kResultHeading =  // 查询结果如下所示
    "\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB\xC8\xE7\xCF\xC2\xCB\xF9\xCA\xBE";
// The heading plus a full-width colon. A page with the heading but not the colon still counts as a
// result page, but ends as IncompleteResult without lines.
constexpr std::string_view kResultStart =  // 查询结果如下所示：
    "\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB\xC8\xE7\xCF\xC2\xCB\xF9\xCA\xBE\xA3\xBA";
constexpr std::string_view kResultEnd = "\xCA\xD5\xB2\xD8\xB1\xBE\xD5\xBE";  // 收藏本站
constexpr std::string_view kBadInputMarker =  // 请您正确填写快递单号
    "\xC7\xEB\xC4\xFA\xD5\xFD\xC8\xB7\xCC\xEE\xD0\xB4\xBF\xEC\xB5\xDD\xB5\xA5\xBA\xC5";
constexpr std::string_view kNoRecordMarker =  // 此单号无记录
    "\xB4\xCB\xB5\xA5\xBA\xC5\xCE\xDE\xBC\xC7\xC2\xBC";
constexpr std::string_view kNoRecordStart =  // 此单号无记录，
    "\xB4\xCB\xB5\xA5\xBA\xC5\xCE\xDE\xBC\xC7\xC2\xBC\xA3\xAC";
constexpr std::string_view kWrongNumberMarker =  // 单号不正确
    "\xB5\xA5\xBA\xC5\xB2\xBB\xD5\xFD\xC8\xB7";
constexpr std::string_view kWrongNumberStart =  // 单号不正确, (ASCII comma)
    "\xB5\xA5\xBA\xC5\xB2\xBB\xD5\xFD\xC8\xB7,";
constexpr std::string_view kHintEnd =  // >></a></p><p>还没有解决问题？
    ">></a></p><p>\xBB\xB9\xC3\xBB\xD3\xD0\xBD\xE2\xBE\xF6\xCE\xCA\xCC\xE2\xA3\xBF";
constexpr std::string_view kBlockedMarker =  // 您的IP地址被禁止访问
    "\xC4\xFA\xB5\xC4" "IP" "\xB5\xD8\xD6\xB7\xB1\xBB\xBD\xFB\xD6\xB9\xB7\xC3\xCE\xCA";
constexpr std::string_view kCaptchaMarker = "\xD1\xE9\xD6\xA4\xC2\xEB\xB4\xED\xCE\xF3";  // 验证码错误

bool Contains(std::string_view page, std::string_view marker) {
  return text::Find(page, marker) != text::npos;
}

// The first line of the result block with the site's few tags turned into line breaks. The
// heading's closing tags go first so they leave no empty line.
std::string ResultText(std::string_view block) {
  std::string line(text::FirstLine(block));
  line = text::ReplaceAll(line, "</strong></p>", "");
  line = text::ReplaceAll(line, "&middot;", "");
  line = text::ReplaceAll(line, "</p>", "\r\n");
  line = text::ReplaceAll(line, "<p>", "");
  return text::ReplaceAll(line, "<br />", "\r\n");
}

// Starts as IncompleteResult and is raised to Result only by a line with text in it.
Outcome ResultOutcome(std::string_view page) {
  Outcome outcome;
  outcome.kind = Kind::IncompleteResult;
  const std::string block = TextBetween(page, kResultStart, kResultEnd);
  if (block.empty()) return outcome;
  const std::string shown = ResultText(block);
  // A view into `shown`, which has to outlive the loop; each line is copied out of it.
  std::string_view rest = shown;
  while (!rest.empty()) {
    const std::size_t end = text::Find(rest, "\r\n");
    if (end == text::npos) {
      outcome.lines.emplace_back(rest);
      break;
    }
    outcome.lines.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end + 2);
    // Tells a final break from a missing one: "a\r\nb\r\n" gives lines a and b with true, "a\r\nb"
    // the same lines with false.
    outcome.endsWithLineBreak = rest.empty();
  }
  // Empty lines are kept for display but are no status, so a block of nothing but breaks stays
  // IncompleteResult.
  for (const std::string& line : outcome.lines) {
    if (!line.empty()) outcome.kind = Kind::Result;
  }
  return outcome;
}

// The site's hint with its paragraph breaks as line breaks and its link reduced to the address
// followed by the link text.
std::string Hint(std::string_view page, std::string_view hintStart) {
  // Empty when either marker is missing; the kind stands all the same, just without a hint.
  std::string hint = TextBetween(page, hintStart, kHintEnd);
  hint = text::ReplaceAll(hint, "</p><p>", "\r\n");
  hint = text::ReplaceAll(hint, "<a href='", "");
  return text::ReplaceAll(hint, "'>", "");
}

Outcome Of(Kind kind) {
  Outcome outcome;
  outcome.kind = kind;
  return outcome;
}

}  // namespace

std::string TextBetween(std::string_view text, std::string_view start, std::string_view end) {
  const std::size_t startPos = text::Find(text, start);
  if (startPos == text::npos) return {};
  // The end is sought only behind the start, so an earlier one does no harm: with "[" and "]",
  // "]a[b]c" gives "b".
  const std::string_view rest = text.substr(startPos + start.size());
  const std::size_t endPos = text::Find(rest, end);
  if (endPos == text::npos) return {};
  return std::string(rest.substr(0, endPos));
}

namespace {

// The kind told from the markers; for an unrecognised page the page is left to the caller.
Outcome RecogniseMarkers(std::string_view page) {
  // The first marker found decides, so the order matters: a page with the result heading is a
  // result page even if it also holds an error marker.
  if (Contains(page, kResultHeading)) return ResultOutcome(page);
  if (Contains(page, kBadInputMarker)) return Of(Kind::BadInput);
  if (Contains(page, kNoRecordMarker)) {
    Outcome outcome = Of(Kind::NoRecord);
    outcome.hint = Hint(page, kNoRecordStart);
    return outcome;
  }
  if (Contains(page, kWrongNumberMarker)) {
    Outcome outcome = Of(Kind::WrongNumber);
    outcome.hint = Hint(page, kWrongNumberStart);
    return outcome;
  }
  if (Contains(page, kBlockedMarker)) return Of(Kind::Blocked);
  if (Contains(page, kCaptchaMarker)) return Of(Kind::CaptchaWrong);
  return Of(Kind::Unrecognised);
}

}  // namespace

Outcome Recognise(std::string_view page) {
  Outcome outcome = RecogniseMarkers(page);
  if (outcome.kind == Kind::Unrecognised) outcome.page = page;
  return outcome;
}

Outcome Recognise(std::string&& page) {
  Outcome outcome = RecogniseMarkers(page);
  // The outcome holds its own strings and no view into the page, so the page can be moved now that
  // the search is over.
  if (outcome.kind == Kind::Unrecognised) outcome.page = std::move(page);
  return outcome;
}

std::string DisplayText(const Outcome& outcome) {
  std::string shown;
  switch (outcome.kind) {
    case Kind::Result:
    case Kind::IncompleteResult:
      // Breaks go between lines only, and the flag adds the last one, which restores the text that
      // ResultOutcome split.
      for (std::size_t i = 0; i < outcome.lines.size(); ++i) {
        if (i != 0) shown += "\r\n";
        shown += outcome.lines[i];
      }
      if (outcome.endsWithLineBreak) shown += "\r\n";
      return shown;
    case Kind::NoRecord:
      return std::string(kNoRecordLine) + outcome.hint;
    case Kind::WrongNumber:
      return std::string(kWrongNumberLine) + outcome.hint;
    case Kind::BadInput:
      return std::string(kBadInputText);
    case Kind::Blocked:
      return std::string(kBlockedText);
    case Kind::CaptchaWrong:
      return std::string(kCaptchaWrongText);
    case Kind::Unrecognised:
      return std::string(kFallbackText) + outcome.page;
    case Kind::NoAnswer:
      break;
  }
  // NoAnswer gets the bare fallback text, the same as an unrecognised page that is empty.
  return std::string(kFallbackText);
}

std::string Extract(std::string_view page) { return DisplayText(Recognise(page)); }

}  // namespace eq::query
