// The request routine on libcurl, with the profile of the Windows client: its agent string and
// header block, a direct connection unless a proxy is named, 18 s time-outs, redirects followed,
// and one cookie store shared by every call of the process.
#include <curl/curl.h>

#include <array>
#include <cerrno>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "base/unique_handle.h"
#include "http_client.h"
#include "text/gbk_text.h"
#include "web/web.h"

namespace eq::web {
namespace {

constexpr long kConnectTimeoutMs = 18000;
constexpr long kStallSeconds = 18;
constexpr long kMaxRedirects = 30;

// Cookies set by one answer must reach later calls, from any thread, for the life of the
// process; the share is never cleaned up, since detached workers may still use it at exit.
class CookieShare {
 public:
  static CURLSH* Get() {
    static CookieShare* share = new CookieShare;
    return share->handle_;
  }

 private:
  CookieShare() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    handle_ = curl_share_init();
    if (handle_ == nullptr) return;
    curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &Lock);
    curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &Unlock);
    curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  }

  static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<CookieShare*>(self)->locks_[Index(data)].lock();
  }
  static void Unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CookieShare*>(self)->locks_[Index(data)].unlock();
  }
  static std::size_t Index(curl_lock_data data) {
    const auto index = static_cast<std::size_t>(data);
    return index < CURL_LOCK_DATA_LAST ? index : 0;
  }

  CURLSH* handle_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
};

struct EasyTraits : NullHandleTraits<CURL*> {
  static bool Release(Handle easy) {
    curl_easy_cleanup(easy);
    return true;
  }
};
struct HeaderListTraits : NullHandleTraits<curl_slist*> {
  static bool Release(Handle list) {
    curl_slist_free_all(list);
    return true;
  }
};
using EasyHandle = UniqueHandle<EasyTraits>;
using HeaderList = UniqueHandle<HeaderListTraits>;

// Appends one line; false when curl could not allocate it.
bool Append(HeaderList& list, const char* line) {
  curl_slist* grown = curl_slist_append(list.get(), line);
  if (grown == nullptr) return false;
  list.release();  // the same list, now headed by `grown`
  list = HeaderList(grown);
  return true;
}

// The block's CR LF separated lines, then empty "Name:" entries that keep curl from adding
// lines of its own (its Accept, Expect, and for a bodiless POST its Content-Type and
// Content-Length), so only what the block says goes out. An empty entry is never sent itself.
bool FillHeaderList(HeaderList& list, std::string_view block, bool bodilessPost) {
  while (!block.empty()) {
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    if (!line.empty() && !Append(list, std::string(line).c_str())) return false;
    if (end == std::string_view::npos) break;
    block.remove_prefix(end + 2);
  }
  constexpr const char* suppressed[] = {"Accept:", "Expect:", "Content-Type:", "Content-Length:"};
  const std::size_t count = bodilessPost ? 4 : 2;
  for (std::size_t i = 0; i < count; ++i) {
    if (!Append(list, suppressed[i])) return false;
  }
  return true;
}

// A body announced up to this size is given its room at once, so a large page is never
// copied while it grows.
constexpr curl_off_t kMaxReserve = curl_off_t{1536} << 20;

struct Transfer {
  CURL* easy = nullptr;
  Bytes body;
  std::string* headers = nullptr;
  std::size_t maxBody = 0;  // 0: no limit
  std::stop_token stop;
  bool outOfMemory = false;
  bool tooLarge = false;
};

// Called about once a second even while nothing arrives, so a stop ends a request that waits.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer->maxBody != 0 && transfer->body.size() + length > transfer->maxBody) {
    transfer->tooLarge = true;
    return 0;
  }
  if (transfer->body.empty()) {
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > 0 && announced <= kMaxReserve &&
        (transfer->maxBody == 0 || static_cast<std::size_t>(announced) <= transfer->maxBody)) {
      try {
        transfer->body.reserve(static_cast<std::size_t>(announced));
      } catch (...) {
        // The body still grows as it comes.
      }
    }
  }
  try {
    transfer->body.insert(transfer->body.end(), data, data + length);
    return length;
  } catch (...) {
    transfer->outOfMemory = true;
    return 0;
  }
}

// Called for the header lines of every answer, redirects included: a status line starts the
// block afresh, so what stays is the block of the final answer.
std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  try {
    if (line.substr(0, 5) == "HTTP/") transfer->headers->clear();
    transfer->headers->append(line);
    return size * count;
  } catch (...) {
    transfer->outOfMemory = true;
    return 0;
  }
}

std::string ServerUrl(const UrlParts& parts) {
  // Port 0 and the low 16 bits mirror how the Windows client hands the port over.
  const auto port = static_cast<std::uint16_t>(parts.port);
  return "http://" + parts.host + ":" + std::to_string(port == 0 ? 80 : port);
}

// The path goes out as given, GBK bytes raw, except for blanks and control bytes, which would
// break the request line; they travel as %XX, as WinINet sends a blank.
std::string RequestTarget(std::string_view path) {
  return text::PercentEncode(path, [](unsigned char byte) { return byte > 0x20 && byte != 0x7F; });
}

bool IsRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One easy handle carries the whole exchange, redirects included. The first request names its
// target itself, because curl would percent-encode the GBK bytes and blanks of a path that the
// routine must hand over unchanged; redirect targets come from the server and go through curl.
class Exchange {
 public:
  Exchange(CURL* easy, const std::optional<std::string>& proxy) : easy_(easy) {
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(easy_, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, detail::kUserAgent);
    // An empty proxy text also keeps curl from reading the proxy environment variables.
    curl_easy_setopt(easy_, CURLOPT_PROXY, proxy ? proxy->c_str() : "");
    curl_easy_setopt(easy_, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(easy_, CURLOPT_NOPROXY, "");
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &transfer_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &transfer_);
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    transfer_.headers = &headers_;
    transfer_.easy = easy_;
  }

  void SetMaxBody(std::size_t maxBody) { transfer_.maxBody = maxBody; }
  void SetStop(std::stop_token stop) {
    if (!stop.stop_possible()) return;
    transfer_.stop = std::move(stop);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, &transfer_);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  }
  // 0 leaves the transfer to the client's own time-outs.
  void SetTimeout(long milliseconds) { curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, milliseconds); }

  bool SetHeaders(std::string_view block, bool bodilessPost) {
    HeaderList list;
    if (!FillHeaderList(list, block, bodilessPost)) return false;
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, list.get());
    list_ = std::move(list);
    return true;
  }

  void SetPost(std::string_view postData) {
    curl_easy_setopt(easy_, CURLOPT_POST, 1L);
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postData.size()));
    curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, postData.empty() ? "" : postData.data());
  }
  void SetGet() { curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L); }

  // `requestTarget` null lets curl derive the target from `url`.
  void SetTarget(const std::string& url, const std::string* requestTarget) {
    url_ = url;
    curl_easy_setopt(easy_, CURLOPT_URL, url_.c_str());
    curl_easy_setopt(easy_, CURLOPT_REQUEST_TARGET,
                     requestTarget != nullptr ? requestTarget->c_str() : nullptr);
  }

  // One request and its answer; the outcome is not examined: a refused or timed-out request
  // delivered nothing, and an answer broken off midway keeps what arrived. Returns the
  // location to follow, empty when this answer is the final one.
  std::string Perform() {
    transfer_.body.clear();
    errorText_[0] = '\0';
    result_ = curl_easy_perform(easy_);
    long status = 0;
    char* location = nullptr;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location);
    lastStatus_ = status;
    return IsRedirect(status) && location != nullptr ? std::string(location) : std::string();
  }

  long lastStatus() const { return lastStatus_; }
  bool outOfMemory() const { return transfer_.outOfMemory; }
  bool tooLarge() const { return transfer_.tooLarge; }

  // Why the last request failed, in curl's words with the common cases named first; empty when
  // it went through.
  std::string Error() const {
    if (result_ == CURLE_OK) return {};
    if (transfer_.tooLarge) return detail::BodyTooLarge(transfer_.maxBody);
    if (result_ == CURLE_ABORTED_BY_CALLBACK) return detail::kStopped;
    const std::string detail = errorText_[0] != '\0' ? errorText_ : curl_easy_strerror(result_);
    long osError = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osError);
    switch (result_) {
      case CURLE_OPERATION_TIMEDOUT: return "timed out (" + detail + ")";
      case CURLE_COULDNT_RESOLVE_HOST: return "host not found (" + detail + ")";
      case CURLE_COULDNT_CONNECT:
        return (osError == ECONNREFUSED ? "connection refused (" : "could not connect (") + detail + ")";
      default: return detail;
    }
  }
  Bytes TakeBody() { return std::move(transfer_.body); }
  std::string TakeHeaders() { return std::move(headers_); }

 private:
  CURL* easy_;
  Transfer transfer_;
  std::string headers_;
  HeaderList list_;
  std::string url_;
  long lastStatus_ = 0;
  CURLcode result_ = CURLE_OK;
  char errorText_[CURL_ERROR_SIZE] = {};
};

}  // namespace

namespace detail {

Exchanged Fetch(std::string_view url, bool isPost, const std::optional<std::string>& proxy,
                std::string_view extraHeaders, std::string_view postData,
                const FetchLimits& limits) {
  Exchanged out;
  const Budget budget(limits);
  CURLSH* share = CookieShare::Get();
  EasyHandle easy(curl_easy_init());
  if (share == nullptr || !easy) {
    out.error = "the HTTP client could not start";
    return out;
  }
  curl_easy_setopt(easy.get(), CURLOPT_SHARE, share);

  Exchange exchange(easy.get(), proxy);
  exchange.SetMaxBody(limits.maxBodyBytes);
  exchange.SetStop(limits.stop);
  if (!exchange.SetHeaders(BuildRequestHeaders(url, isPost, extraHeaders, postData),
                           isPost && postData.empty())) {
    out.error = "out of memory";
    return out;
  }
  if (isPost) {
    exchange.SetPost(postData);
  } else {
    exchange.SetGet();
  }

  const UrlParts parts = SplitUrl(url);
  const std::string server = ServerUrl(parts);
  // Through a proxy the request line carries the absolute URL.
  const std::string firstTarget = RequestTarget(proxy ? server + parts.path : parts.path);
  exchange.SetTarget(server + "/", &firstTarget);

  for (long hops = 0;; ++hops) {
    out.error = budget.Spent();
    if (!out.error.empty()) return out;
    if (const auto left = budget.Left()) exchange.SetTimeout(static_cast<long>(left->count()));
    const std::string location = exchange.Perform();
    if (exchange.outOfMemory()) {
      out.error = "out of memory";
      return out;
    }
    out.error = exchange.Error();
    if (exchange.tooLarge()) return out;  // the part that came is no page to read
    if (location.empty() || hops == kMaxRedirects) break;
    // As browsers do, a POST answered by 301, 302 or 303 goes on as a GET without its body.
    if (isPost && exchange.lastStatus() != 307 && exchange.lastStatus() != 308) {
      isPost = false;
      if (!exchange.SetHeaders(BuildRequestHeaders(url, false, extraHeaders, {}), false)) {
        return out;
      }
      exchange.SetGet();
    }
    exchange.SetTarget(location, nullptr);
  }
  out.headers = exchange.TakeHeaders();
  out.body = exchange.TakeBody();
  return out;
}

}  // namespace detail
}  // namespace eq::web
