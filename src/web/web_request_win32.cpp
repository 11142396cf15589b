// The request routine on WinINet: every call opens its own internet handle, connection and
// request, reads the whole answer and closes all three again.
#include <windows.h>
#include <wininet.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "base/message_pump_win32.h"
#include "base/unique_handle.h"
#include "http_client.h"
#include "web/web.h"

namespace eq::web {
namespace {

constexpr DWORD kTimeoutMs = 18000;
constexpr DWORD kChunkSize = 512;
constexpr DWORD kHeaderBufferSize = 1024;

struct InternetTraits : NullHandleTraits<HINTERNET> {
  static bool Release(Handle handle) { return InternetCloseHandle(handle) != FALSE; }
  static constexpr resources::Kind kKind = resources::Kind::InternetHandle;
};
using InternetHandle = UniqueHandle<InternetTraits>;

// The raw header block; a block too large for the first buffer is fetched again at the size
// WinINet asks for rather than handed back cut or empty.
std::string RawResponseHeaders(HINTERNET request) {
  std::string buffer(kHeaderBufferSize, '\0');
  DWORD size = kHeaderBufferSize;
  if (!HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return {};
    buffer.assign(size, '\0');
    if (!HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &size, nullptr)) {
      return {};
    }
  }
  buffer.resize(size);
  return buffer;
}

// WinINet's error in words, the common cases named first.
std::string ErrorText(DWORD code) {
  const std::string number = "WinINet error " + std::to_string(code);
  switch (code) {
    case ERROR_INTERNET_TIMEOUT: return "timed out (" + number + ")";
    case ERROR_INTERNET_NAME_NOT_RESOLVED: return "host not found (" + number + ")";
    case ERROR_INTERNET_CANNOT_CONNECT: return "could not connect (" + number + ")";
    case ERROR_INTERNET_CONNECTION_ABORTED: return "connection aborted (" + number + ")";
    case ERROR_INTERNET_CONNECTION_RESET: return "connection reset (" + number + ")";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE: return "invalid server response (" + number + ")";
    default: return number;
  }
}

void SetTimeouts(HINTERNET request, DWORD milliseconds) {
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                       INTERNET_OPTION_SEND_TIMEOUT}) {
    DWORD timeout = milliseconds;
    InternetSetOptionA(request, option, &timeout, sizeof timeout);
  }
}

// A body announced up to this size is given its room at once, so a large page is never copied
// while it grows.
constexpr DWORD kMaxReserve = DWORD{1536} << 20;

void ReserveAnnounced(HINTERNET request, Bytes& received, std::size_t maxBody) {
  DWORD length = 0;
  DWORD size = sizeof length;
  if (!HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size,
                      nullptr) ||
      length == 0 || length > kMaxReserve || (maxBody != 0 && length > maxBody)) {
    return;
  }
  try {
    received.reserve(length);
  } catch (...) {
    // The body still grows as it comes.
  }
}

}  // namespace

namespace detail {

Exchanged Fetch(std::string_view url, bool isPost, const std::optional<std::string>& proxy,
                std::string_view extraHeaders, std::string_view postData,
                const FetchLimits& limits) {
  Exchanged out;
  const Budget budget(limits);
  // The client's own time-out, cut to what is left before the deadline.
  const auto timeoutNow = [&]() -> DWORD {
    const auto left = budget.Left();
    return left && left->count() < kTimeoutMs ? static_cast<DWORD>(left->count()) : kTimeoutMs;
  };

  InternetHandle internet;
  if (proxy) {
    const std::string proxyList = "http=" + *proxy;
    internet = InternetHandle(
        InternetOpenA(detail::kUserAgent, INTERNET_OPEN_TYPE_PROXY, proxyList.c_str(), "", 0));
  } else {
    internet = InternetHandle(InternetOpenA(detail::kUserAgent, INTERNET_OPEN_TYPE_DIRECT, "", "", 0));
  }
  if (!internet) {
    out.error = ErrorText(GetLastError());
    return out;
  }

  const UrlParts parts = SplitUrl(url);
  const InternetHandle connection(InternetConnectA(
      internet.get(), parts.host.c_str(), static_cast<INTERNET_PORT>(parts.port), "", "",
      INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) {
    out.error = ErrorText(GetLastError());
    return out;
  }

  const InternetHandle request(HttpOpenRequestA(connection.get(), isPost ? "POST" : "GET",
                                                parts.path.c_str(), "HTTP/1.1", nullptr,
                                                nullptr, INTERNET_FLAG_RELOAD, 0));
  if (!request) {
    out.error = ErrorText(GetLastError());
    return out;
  }

  SetTimeouts(request.get(), timeoutNow());

  std::string headers = BuildRequestHeaders(url, isPost, extraHeaders, postData);
  std::string body = isPost ? std::string(postData) : std::string();
  out.error = budget.Spent();
  if (!out.error.empty()) return out;
  // A failed send shows up as a read that delivers nothing.
  if (!HttpSendRequestA(request.get(), headers.data(), static_cast<DWORD>(headers.size()),
                        body.empty() ? nullptr : body.data(), static_cast<DWORD>(body.size()))) {
    out.error = ErrorText(GetLastError());
  }

  Bytes received;
  if (out.error.empty()) ReserveAnnounced(request.get(), received, limits.maxBodyBytes);
  for (DWORD delivered = 1; delivered > 0;) {
    // The thread's windows keep answering while the request blocks it.
    DispatchPendingMessages();
    if (std::string spent = budget.Spent(); !spent.empty()) {
      out.error = std::move(spent);
      break;
    }
    unsigned char chunk[kChunkSize];
    DWORD wanted = kChunkSize;
    if (budget.Left()) {
      // A read waits for a whole chunk; asking only for what has come keeps a server that
      // trickles from holding the request past its deadline.
      SetTimeouts(request.get(), timeoutNow());
      DWORD available = 0;
      if (!InternetQueryDataAvailable(request.get(), &available, 0, 0)) {
        if (out.error.empty()) out.error = ErrorText(GetLastError());
        break;
      }
      if (available == 0) break;
      if (available < wanted) wanted = available;
    }
    delivered = 0;
    if (!InternetReadFile(request.get(), chunk, wanted, &delivered)) {
      if (out.error.empty()) out.error = ErrorText(GetLastError());
      break;
    }
    if (limits.maxBodyBytes != 0 && received.size() + delivered > limits.maxBodyBytes) {
      out.error = BodyTooLarge(limits.maxBodyBytes);
      return out;  // the part that came is no page to read
    }
    received.insert(received.end(), chunk, chunk + delivered);
  }

  out.headers = RawResponseHeaders(request.get());
  out.body = std::move(received);
  return out;
}

}  // namespace detail
}  // namespace eq::web
