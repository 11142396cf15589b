// Web access: URL splitting, page decoding and the one routine all network traffic goes through.
// Texts are GBK bytes in std::string; nothing here throws (beyond std::bad_alloc) or logs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <stop_token>
#include <string_view>

#include "base/bytes.h"

namespace eq::web {

struct UrlParts {
  std::string host;          // ASCII letters in lower case
  std::int32_t port = 80;    // 80 when the URL names none
  std::string path = "/";    // from the "/" behind the server part, query and "#" part included
};

// Cuts an absolute http URL (scheme optional) into server, port and request target. Total.
UrlParts SplitUrl(std::string_view url);

// Resolves %XX escapes, then converts the UTF-8 result to the ANSI code page (GBK) with
// text::Utf8ToAnsi: the window's decoding. Beside `text` it holds one page-sized buffer,
// converted in place.
std::string UrlDecode(std::string_view text);
// The same into GBK named (text::Utf8ToGbk), whatever the system's code page.
std::string UrlDecodeToGbk(std::string_view text);

// Fetches one URL with a GET over a direct connection and returns the body: up to its first NUL
// (WebRequest) or whole (WebRequestBytes); empty on any failure. The client's own time-outs
// bound it, nothing else: the window's request.
std::string WebRequest(std::string_view url);
Bytes WebRequestBytes(std::string_view url);

// What a caller that is no window may bound a request by. Zero means no bound, as for the
// window, whose requests end only by the client's own time-outs.
struct FetchLimits {
  std::chrono::milliseconds deadline{0};  // the whole request, redirects and body included
  std::size_t maxBodyBytes = 0;           // a longer body fails the request
  std::stop_token stop;                   // a stop request ends the request, as "stopped"
};

// What a bounded request brought: the body, and why the request failed or stopped (the HTTP
// client's own words: connection refused, host not found, timed out, a body over the limit;
// "empty answer", or "HTTP 404" and the like, when no body came). `error` is empty when the
// answer came whole. A body broken off keeps the part that arrived, as it does without limits.
struct Fetched {
  Bytes body;
  std::string error;
};

// A GET as WebRequestBytes makes it, within `limits`.
Fetched WebRequestWithin(std::string_view url, const FetchLimits& limits);

// What `error` says of a whole answer with no body and a success status.
inline constexpr std::string_view kEmptyAnswer = "empty answer";

}  // namespace eq::web
