// The request routine below web.h: every parameter it knows (a POST, a proxy, header lines of
// the caller's, the response headers) and the header block both HTTP clients send. The program
// asks only what web.h offers; the conformance, header and fuzz tests reach the rest here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "web/web.h"

namespace eq::web::detail {

// The request header block: `extraHeaders`, then the default Accept, Referer and
// Accept-Language lines unless already present (ASCII case ignored), then Content-Type and
// Content-Length for a POST with data.
std::string BuildRequestHeaders(std::string_view url, bool isPost, std::string_view extraHeaders,
                                std::string_view postData);

// "POST" in any letter case selects a POST; everything else a GET.
bool IsPostMethod(std::string_view method);

// WebRequest and WebRequestBytes with every parameter: `method` as IsPostMethod reads it; a
// present `proxy` (even empty) names an HTTP proxy, none means a direct connection;
// `extraHeaders` go first in the header block; `postData` is a POST's body; `responseHeaders`,
// when given, receives the raw response header block. Empty on any failure.
std::string WebRequest(std::string_view url, std::string_view method,
                       const std::optional<std::string>& proxy = std::nullopt,
                       std::string_view extraHeaders = {}, std::string_view postData = {},
                       std::string* responseHeaders = nullptr);

Bytes WebRequestBytes(std::string_view url, std::string_view method,
                      const std::optional<std::string>& proxy = std::nullopt,
                      std::string_view extraHeaders = {}, std::string_view postData = {},
                      std::string* responseHeaders = nullptr);

}  // namespace eq::web::detail
