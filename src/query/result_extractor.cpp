#include <string>
#include <string_view>

#include "query/query.h"
#include "text/gbk_text.h"

namespace eq::query {
namespace {

// Marker texts of the tracking site's result page.
constexpr std::string_view kResultHeading =  // 查询结果如下所示
    "\xB2\xE9\xD1\xAF\xBD\xE1\xB9\xFB\xC8\xE7\xCF\xC2\xCB\xF9\xCA\xBE";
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
std::string ResultLines(std::string_view page) {
  const std::string block = TextBetween(page, kResultStart, kResultEnd);
  if (block.empty()) return {};  // no status lines to show
  std::string line(text::FirstLine(block));
  line = text::ReplaceAll(line, "</strong></p>", "");
  line = text::ReplaceAll(line, "&middot;", "");
  line = text::ReplaceAll(line, "</p>", "\r\n");
  line = text::ReplaceAll(line, "<p>", "");
  return text::ReplaceAll(line, "<br />", "\r\n");
}

// The fixed first line followed by the site's hint, its paragraph breaks as line breaks and its
// link reduced to the address followed by the link text.
std::string WithHint(std::string_view page, std::string_view firstLine, std::string_view hintStart) {
  std::string shown(firstLine);
  shown += TextBetween(page, hintStart, kHintEnd);
  shown = text::ReplaceAll(shown, "</p><p>", "\r\n");
  shown = text::ReplaceAll(shown, "<a href='", "");
  return text::ReplaceAll(shown, "'>", "");
}

}  // namespace

std::string TextBetween(std::string_view text, std::string_view start, std::string_view end) {
  const std::size_t startPos = text::Find(text, start);
  if (startPos == text::npos) return {};
  const std::string_view rest = text.substr(startPos + start.size());
  const std::size_t endPos = text::Find(rest, end);
  if (endPos == text::npos) return {};
  return std::string(rest.substr(0, endPos));
}

std::string Extract(std::string_view page) {
  if (Contains(page, kResultHeading)) return ResultLines(page);
  if (Contains(page, kBadInputMarker)) return std::string(kBadInputText);
  if (Contains(page, kNoRecordMarker)) return WithHint(page, kNoRecordLine, kNoRecordStart);
  if (Contains(page, kWrongNumberMarker)) return WithHint(page, kWrongNumberLine, kWrongNumberStart);
  if (Contains(page, kBlockedMarker)) return std::string(kBlockedText);
  if (Contains(page, kCaptchaMarker)) return std::string(kCaptchaText);
  std::string shown(kFallbackText);
  shown += page;
  return shown;
}

}  // namespace eq::query
