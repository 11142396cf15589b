// The platform's HTTP exchange behind WebRequestBytes: WinINet on Windows, libcurl elsewhere.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "web/detail.h"
#include "web/web.h"

namespace eq::web::detail {

// What both clients send as User-Agent.
inline constexpr const char* kUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// What one request brought: the body (the part that came, when it broke off), the raw header
// block of the answer, and why the request failed or stopped short; `error` is empty when the
// answer came whole.
struct Exchanged {
  Bytes body;
  std::string headers;
  std::string error;
};

// One request as WebRequestBytes describes it; may throw std::bad_alloc, nothing else.
Exchanged Fetch(std::string_view url, bool isPost, const std::optional<std::string>& proxy,
                std::string_view extraHeaders, std::string_view postData,
                const FetchLimits& limits);

// The bounds of one request as both clients watch them: its stop request, and its deadline
// reckoned from when the request began.
class Budget {
 public:
  explicit Budget(const FetchLimits& limits);
  // Why the request must end now ("stopped", or timed out); empty while it may go on.
  std::string Spent() const;
  // The time left before the deadline, at least 1 ms; none for a request without one.
  std::optional<std::chrono::milliseconds> Left() const;

 private:
  const FetchLimits& limits_;
  std::chrono::steady_clock::time_point deadline_;
};

// The words for a body over the limit and for a request past its deadline, the same from both
// clients.
std::string BodyTooLarge(std::size_t maxBodyBytes);
std::string TimedOut(std::chrono::milliseconds deadline);
inline constexpr const char* kStopped = "stopped";

// Why an answer without a body is no answer: kEmptyAnswer, or its status ("HTTP 404") when
// that was no success. `headers` is the raw header block of the answer.
std::string NoBody(std::string_view headers);

}  // namespace eq::web::detail
