// The platform's HTTP exchange behind WebRequestBytes: WinINet on Windows, libcurl elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace eq::web::detail {

// What both clients send as User-Agent.
inline constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// One request as WebRequestBytes describes it; may throw std::bad_alloc, nothing else.
Bytes Fetch(std::string_view url, bool isPost, const std::optional<std::string>& proxy,
            std::string_view extraHeaders, std::string_view postData,
            std::string* responseHeaders);

}  // namespace eq::web::detail
