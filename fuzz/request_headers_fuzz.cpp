// BuildRequestHeaders and IsPostMethod: the block is the caller's lines followed by each missing
// default line once, in order, then the two body lines of a POST with data.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "reference.h"
#include "web/detail.h"

namespace {

using eq::fuzz::Check;

constexpr std::string_view kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";
constexpr std::string_view kLanguage = "Accept-Language: zh-cn\r\n";
constexpr std::string_view kContentType = "Content-Type: application/x-www-form-urlencoded\r\n";

bool HasIgnoringCase(std::string_view block, std::string_view lowerName) {
  return eq::fuzz::ReferenceContains(eq::fuzz::ReferenceLowerAscii(block), lowerName);
}

bool EndsWithCrLf(std::string_view text) {
  return text.size() >= 2 && text.substr(text.size() - 2) == "\r\n";
}

// Whether `rest` begins with `line`; if so it is taken off.
bool Take(std::string_view& rest, std::string_view line) {
  if (rest.substr(0, line.size()) != line) return false;
  rest.remove_prefix(line.size());
  return true;
}

}  // namespace

// Input: a flags byte (bit 0: POST), then the URL, the extra header lines and the post data.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool isPost = (data[0] & 1) != 0;
  const auto parts = eq::fuzz::SplitInput(data + 1, size - 1, 4);
  const std::string& url = parts[0];
  const std::string& extra = parts[1];
  const std::string& postData = parts[2];

  const std::string block = eq::web::detail::BuildRequestHeaders(url, isPost, extra, postData);
  Check(block.compare(0, extra.size(), extra) == 0);
  std::string_view rest = std::string_view(block).substr(extra.size());

  // Each default line appears once when the block so far lacks its name, else not at all.
  std::string soFar = extra;
  const bool accept = !HasIgnoringCase(soFar, "accept: ");
  Check(Take(rest, kAccept) == accept);
  if (accept) soFar += kAccept;
  const std::string referer = "Referer: " + url + "\r\n";
  const bool hasReferer = !HasIgnoringCase(soFar, "referer: ");
  Check(Take(rest, referer) == hasReferer);
  if (hasReferer) soFar += referer;
  const bool language = !HasIgnoringCase(soFar, "accept-language: ");
  Check(Take(rest, kLanguage) == language);

  const bool body = isPost && !postData.empty();
  Check(Take(rest, kContentType) == body);
  Check(Take(rest, "Content-Length: " + std::to_string(postData.size()) + "\r\n") == body);
  Check(rest.empty());
  if (extra.empty() || EndsWithCrLf(extra)) Check(block.empty() || EndsWithCrLf(block));

  // The method: "post" in any letter case, nothing else.
  const std::string& method = parts[3];
  Check(eq::web::detail::IsPostMethod(method) == (eq::fuzz::ReferenceLowerAscii(method) == "post"));
  return 0;
}
