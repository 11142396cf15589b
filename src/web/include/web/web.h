// Web access: URL splitting, page decoding and the one routine all network traffic goes through.
// Texts are GBK bytes in std::string; nothing here throws (beyond std::bad_alloc) or logs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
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

// The request header block: `extraHeaders`, then the default Accept, Referer and
// Accept-Language lines unless already present (ASCII case ignored), then Content-Type and
// Content-Length for a POST with data. Shared by both HTTP clients.
std::string BuildRequestHeaders(std::string_view url, bool isPost, std::string_view extraHeaders,
                                std::string_view postData);

// "POST" in any letter case selects a POST; everything else a GET.
bool IsPostMethod(std::string_view method);

// Fetches one URL over HTTP/1.1 and returns the body: up to its first NUL (WebRequest) or whole
// (WebRequestBytes); empty on any failure. Parameters left out mean: a GET, a direct connection,
// no extra headers, no body, no response headers wanted. A present `proxy` (even empty) names an
// HTTP proxy. `responseHeaders`, when given, receives the raw response header block.
std::string WebRequest(std::string_view url, std::string_view method = {},
                       const std::optional<std::string>& proxy = std::nullopt,
                       std::string_view extraHeaders = {}, std::string_view postData = {},
                       std::string* responseHeaders = nullptr);

Bytes WebRequestBytes(std::string_view url, std::string_view method = {},
                      const std::optional<std::string>& proxy = std::nullopt,
                      std::string_view extraHeaders = {}, std::string_view postData = {},
                      std::string* responseHeaders = nullptr);

// What a caller that is no window may bound a request by. Zero means no bound, as for the
// window, whose requests end only by the client's own time-outs.
struct FetchLimits {
  std::chrono::milliseconds deadline{0};  // the whole request, redirects and body included
  std::size_t maxBodyBytes = 0;           // a longer body fails the request
  std::stop_token stop;                   // a stop request ends the request, as "stopped"
};

// A GET as WebRequestBytes makes it, within `limits`. `error` receives why the request failed
// or stopped (the HTTP client's own words: connection refused, host not found, timed out, a
// body over the limit; "empty answer", or "HTTP 404" and the like, when no body came); it stays
// empty when the answer came whole. A body broken off keeps the part that arrived, as it does
// without limits.
Bytes WebRequestBytes(std::string_view url, const FetchLimits& limits, std::string& error);

}  // namespace eq::web
