// The request routine on WinINet: every call opens its own internet handle, connection and
// request, reads the whole answer and closes all three again.
#include <windows.h>
#include <wininet.h>

#include <string>
#include <string_view>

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

// Keeps the thread's windows answering while the request blocks it. A quit message stays
// queued for the thread's own message loop.
void ProcessPendingMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message != WM_QUIT) {
    if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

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

}  // namespace

namespace detail {

Bytes Fetch(std::string_view url, bool isPost, const std::optional<std::string>& proxy,
            std::string_view extraHeaders, std::string_view postData,
            std::string* responseHeaders) {
  InternetHandle internet;
  if (proxy) {
    const std::string proxyList = "http=" + *proxy;
    internet = InternetHandle(
        InternetOpenA(detail::kUserAgent, INTERNET_OPEN_TYPE_PROXY, proxyList.c_str(), "", 0));
  } else {
    internet = InternetHandle(InternetOpenA(detail::kUserAgent, INTERNET_OPEN_TYPE_DIRECT, "", "", 0));
  }
  if (!internet) return {};

  const UrlParts parts = SplitUrl(url);
  const InternetHandle connection(InternetConnectA(
      internet.get(), parts.host.c_str(), static_cast<INTERNET_PORT>(parts.port), "", "",
      INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection) return {};

  const InternetHandle request(HttpOpenRequestA(connection.get(), isPost ? "POST" : "GET",
                                                parts.path.c_str(), "HTTP/1.1", nullptr,
                                                nullptr, INTERNET_FLAG_RELOAD, 0));
  if (!request) return {};

  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT,
                       INTERNET_OPTION_SEND_TIMEOUT}) {
    DWORD timeout = kTimeoutMs;
    InternetSetOptionA(request.get(), option, &timeout, sizeof timeout);
  }

  std::string headers = BuildRequestHeaders(url, isPost, extraHeaders, postData);
  std::string body = isPost ? std::string(postData) : std::string();
  // A failed send shows up as a read that delivers nothing.
  HttpSendRequestA(request.get(), headers.data(), static_cast<DWORD>(headers.size()),
                   body.empty() ? nullptr : body.data(), static_cast<DWORD>(body.size()));

  Bytes received;
  for (DWORD delivered = 1; delivered > 0;) {
    ProcessPendingMessages();
    unsigned char chunk[kChunkSize];
    delivered = 0;
    if (!InternetReadFile(request.get(), chunk, kChunkSize, &delivered)) break;
    received.insert(received.end(), chunk, chunk + delivered);
  }

  if (responseHeaders != nullptr) *responseHeaders = RawResponseHeaders(request.get());
  return received;
}

}  // namespace detail
}  // namespace eq::web
