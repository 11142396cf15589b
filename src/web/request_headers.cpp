// The portable half of the request routine: verb choice, the header block both HTTP clients
// send, the bounds both watch, and the text form of the body.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "text/gbk_text.h"
#include "http_client.h"
#include "web/detail.h"
#include "web/web.h"

namespace eq::web {
namespace detail {
namespace {

constexpr std::string_view kAcceptLine =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
    "application/x-shockwave-flash, application/vnd.ms-excel, application/vnd.ms-powerpoint, "
    "application/msword, */*\r\n";
constexpr std::string_view kAcceptLanguageLine = "Accept-Language: zh-cn\r\n";

// `lowerNeedle` must already be lower case.
bool ContainsIgnoringCase(std::string_view text, std::string_view lowerNeedle) {
  return text::Find(text::LowerAscii(text), lowerNeedle) != text::npos;
}

}  // namespace

bool IsPostMethod(std::string_view method) {
  constexpr std::string_view kPost = "post";
  // The size test must come first: the three-iterator std::equal reads as many bytes of "post" as
  // `method` has, so a longer method would run past its end. "Post" matches, "POSTS" and an empty
  // method do not.
  return method.size() == kPost.size() &&
         std::equal(method.begin(), method.end(), kPost.begin(),
                    [](char a, char b) { return text::LowerAscii(a) == b; });
}

std::string BuildRequestHeaders(std::string_view url, bool isPost, std::string_view extraHeaders,
                                std::string_view postData) {
  // The caller's lines go in first, and each default below is added only if its name is absent, so
  // a caller can override it. Extra headers must end in CR LF, or the next line would be glued to
  // their last one.
  std::string block(extraHeaders);
  if (!ContainsIgnoringCase(block, "accept: ")) block += kAcceptLine;
  if (!ContainsIgnoringCase(block, "referer: ")) {
    block += "Referer: ";
    block += url;
    block += "\r\n";
  }
  if (!ContainsIgnoringCase(block, "accept-language: ")) block += kAcceptLanguageLine;
  // A POST without data gets neither line here; the libcurl client also keeps curl from adding its
  // own.
  if (isPost && !postData.empty()) {
    block += "Content-Type: application/x-www-form-urlencoded\r\n";
    block += "Content-Length: " + std::to_string(postData.size()) + "\r\n";
  }
  return block;
}

// The end time is fixed once, so all redirect hops draw on the same allowance. With a zero
// deadline it is simply the present moment, which is why both readers test `limits_.deadline`
// before using it.
Budget::Budget(const FetchLimits& limits)
    : limits_(limits), deadline_(std::chrono::steady_clock::now() + limits.deadline) {}

std::string Budget::Spent() const {
  // Tested before the clock, so a request both stopped and overdue reports the stop.
  if (limits_.stop.stop_requested()) return kStopped;
  if (limits_.deadline.count() > 0 && std::chrono::steady_clock::now() >= deadline_) {
    return TimedOut(limits_.deadline);
  }
  return {};
}

std::optional<std::chrono::milliseconds> Budget::Left() const {
  if (limits_.deadline.count() <= 0) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline_ - std::chrono::steady_clock::now());
  // The cast cuts toward zero, so 0.4 ms left becomes 0, which curl would take as no time-out at
  // all; an overdue budget would even be negative. Both become 1 ms.
  return std::max(left, std::chrono::milliseconds(1));
}

std::string BodyTooLarge(std::size_t maxBodyBytes) {
  return "the page is larger than the limit of " + std::to_string(maxBodyBytes) + " bytes";
}

std::string TimedOut(std::chrono::milliseconds deadline) {
  char seconds[32];
  // %g drops trailing zeros: 18000 ms reads "18", 1500 ms reads "1.5".
  std::snprintf(seconds, sizeof seconds, "%g", static_cast<double>(deadline.count()) / 1000.0);
  return std::string("timed out after ") + seconds + " s";
}

std::string NoBody(std::string_view headers) {
  // "HTTP/1.1 404 Not Found": the three digits behind the first blank.
  const std::size_t blank = headers.find(' ');
  const std::string_view code =
      blank == std::string_view::npos ? std::string_view() : headers.substr(blank + 1, 3);
  const bool digits = code.size() == 3 && code.find_first_not_of("0123456789") == std::string_view::npos;
  // Headers without a readable status count as an empty answer, as does a 204; a 404 gives "HTTP
  // 404".
  if (!digits || code[0] == '2') return std::string(kEmptyAnswer);
  return "HTTP " + std::string(code);
}

Bytes WebRequestBytes(std::string_view url, std::string_view method,
                      const std::optional<std::string>& proxy, std::string_view extraHeaders,
                      std::string_view postData, std::string* responseHeaders) {
  try {
    Exchanged exchanged = Fetch(url, IsPostMethod(method), proxy, extraHeaders, postData, {});
    if (responseHeaders != nullptr) *responseHeaders = std::move(exchanged.headers);
    return std::move(exchanged.body);
  } catch (...) {
    return {};
  }
}

std::string WebRequest(std::string_view url, std::string_view method,
                       const std::optional<std::string>& proxy, std::string_view extraHeaders,
                       std::string_view postData, std::string* responseHeaders) {
  try {
    const Bytes body = WebRequestBytes(url, method, proxy, extraHeaders, postData, responseHeaders);
    return std::string(body.begin(), std::find(body.begin(), body.end(), 0));
  } catch (...) {
    return {};
  }
}

}  // namespace detail

// The empty method is not "post", so this goes out as a GET.
Bytes WebRequestBytes(std::string_view url) { return detail::WebRequestBytes(url, {}); }

std::string WebRequest(std::string_view url) { return detail::WebRequest(url, {}); }

Fetched WebRequestWithin(std::string_view url, const FetchLimits& limits) {
  Fetched fetched;
  try {
    detail::Exchanged exchanged = detail::Fetch(url, false, std::nullopt, {}, {}, limits);
    fetched = {std::move(exchanged.body), std::move(exchanged.error)};
    if (fetched.body.empty() && fetched.error.empty()) fetched.error = detail::NoBody(exchanged.headers);
  } catch (const std::bad_alloc&) {
    fetched = {{}, "out of memory"};
  }
  return fetched;
}

}  // namespace eq::web
