// The result-page address of one query, and the clean-up of the typed number.
#include <cstddef>
#include <string>
#include <string_view>

#include "query/query.h"
#include "text/gbk_text.h"

namespace eq::query {
namespace {

constexpr std::string_view kFullWidthSpace = "\xA1\xA1";  // 　
constexpr std::string_view kSubValue = "\xB2\xE9\xD1\xAF";  // 查询

}  // namespace

std::string RemoveTrailingSpaces(std::string_view number) {
  // Walk whole characters so that a space is only ever a character of its own: an A1 that
  // ends another double-byte character never pairs up with the byte after it.
  std::size_t keep = 0;
  std::size_t pos = 0;
  while (pos < number.size()) {
    const std::size_t length = text::CharLength(number, pos);
    const std::string_view character = number.substr(pos, length);
    pos += length;
    if (character != " " && character != kFullWidthSpace) keep = pos;
  }
  return std::string(number.substr(0, keep));
}

std::string NormaliseNumber(std::string_view number) {
  constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";  // U+3000, GBK A1 A1
  for (;;) {
    if (!number.empty() && (number.back() == ' ' || number.back() == '\t')) {
      number.remove_suffix(1);
    } else if (!number.empty() && (number.front() == ' ' || number.front() == '\t')) {
      number.remove_prefix(1);
    } else if (number.size() >= 3 && number.substr(number.size() - 3) == kIdeographicSpace) {
      number.remove_suffix(3);
    } else if (number.size() >= 3 && number.substr(0, 3) == kIdeographicSpace) {
      number.remove_prefix(3);
    } else {
      return std::string(number);
    }
  }
}

std::string EscapeQueryValue(std::string_view value) { return text::PercentEncode(value); }

std::string BuildQueryUrl(std::string_view trackingHost, int randomPart,
                          std::string_view courierCode, std::string_view number,
                          std::string_view captchaCode) {
  const bool domesticPost = IsDomesticPost(courierCode);
  std::string url = "http://";
  url += trackingHost;
  url += "/wap_result.jsp?rand=";
  url += std::to_string(randomPart);
  url += "&id=";
  url += courierCode;
  url += domesticPost ? "&fromWeb=&postid=" : "&fromWeb=null&postid=";
  url += EscapeQueryValue(number);
  if (domesticPost) {
    url += "&valicode=";
    url += EscapeQueryValue(captchaCode);
  }
  url += "&sub=";
  url += kSubValue;
  return url;
}

}  // namespace eq::query
