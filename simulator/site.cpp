#include "site.h"

#include <chrono>
#include <cstddef>
#include <random>
#include <string_view>
#include <thread>
#include <utility>

#include "pages.h"
#include "text/gbk_text.h"

namespace sim {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kSubGbk = "\xB2\xE9\xD1\xAF";  // 查询
constexpr std::string_view kFaultPrefix = "F-";

std::string NewSessionId() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < 32; ++i) id += kHex[rng() % 16];
  return id;
}

// A query is broken when a key is missing or a value is not what the site's own form sends.
bool IsWellFormedQuery(const Request& r) {
  for (const char* key : {"rand", "id", "fromWeb", "postid", "sub"}) {
    if (!r.Has(key)) return false;
  }
  long long rand = 0;
  if (!ParseDecimal(r.Arg("rand"), 9999, rand)) return false;
  if (r.Arg("sub") != kSubGbk) return false;
  const std::string id = r.Arg("id");
  if (!IsKnownCourier(id)) return false;
  if (id == "youzhengguonei") return r.Arg("fromWeb").empty() && r.Has("valicode");
  return r.Arg("fromWeb") == "null";
}

// Same query with postid replaced, every value escaped.
std::string QueryWithPostid(const Request& r, const std::string& postid) {
  std::string out;
  ForEachQueryPair(r.rawQuery, [&](const std::string& key, const std::string& value) {
    if (!out.empty()) out += '&';
    out += eq::text::PercentEncode(key) + "=" +
           eq::text::PercentEncode(key == "postid" ? postid : value);
  });
  return out;
}

std::string InsertAfterBody(std::string page, std::string_view insert) {
  constexpr std::string_view kBodyTag = "<body>";
  const std::size_t body = page.find(kBodyTag);
  const std::size_t at = body == std::string::npos ? 0 : body + kBodyTag.size();
  page.insert(at, insert);
  return page;
}

std::string InsertBeforeBodyEnd(std::string page, std::string_view insert) {
  const std::size_t end = page.rfind("</body>");
  page.insert(end == std::string::npos ? page.size() : end, insert);
  return page;
}

}  // namespace

std::string SessionFromCookie(const std::string& cookieHeader) {
  std::string_view rest = cookieHeader;
  while (!rest.empty()) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == ';')) rest.remove_prefix(1);
    const std::size_t end = rest.find(';');
    const std::string_view pair = rest.substr(0, end);
    constexpr std::string_view kSessionKey = "JSESSIONID=";
    if (pair.substr(0, kSessionKey.size()) == kSessionKey) return std::string(pair.substr(kSessionKey.size()));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return {};
}

Site::Site(SiteOptions options) : options_(options), imageFormat_(options.imageFormat) {}

void Site::Log(const Request& request) {
  std::lock_guard lock(mutex_);
  log_ += request.head;
  if (!request.body.empty()) log_ += request.body + "\r\n\r\n";
}

bool Site::CountQueryAndCheckBlocked(const std::string& client) {
  std::lock_guard lock(mutex_);
  const auto now = Clock::now();
  ClientRecord& record = clients_[client];
  if (now < record.blockedUntil) return true;
  record.queries.push_back(now);
  while (!record.queries.empty() &&
         now - record.queries.front() >= std::chrono::seconds(options_.blockWindow)) {
    record.queries.pop_front();
  }
  if (static_cast<long long>(record.queries.size()) > options_.blockLimit) {
    record.blockedUntil = now + std::chrono::seconds(options_.blockSeconds);
    record.queries.clear();
    return true;
  }
  return false;
}

void Site::Serve(int fd, const Request& request, const std::string& client) {
  Log(request);
  if (request.path == "/wap_result.jsp") {
    ServeResult(fd, request, client);
  } else if (request.path == "/images") {
    ServeCaptcha(fd, request);
  } else {
    SendAll(fd, Response(404, kHtml, "<html><body><p>404 Not Found</p></body></html>\r\n"));
  }
}

std::string Site::RequestLog(bool clear) {
  std::lock_guard lock(mutex_);
  if (clear) log_.clear();
  return log_;
}

std::string Site::CaptchaCode(const std::string* session) {
  std::lock_guard lock(mutex_);
  if (session == nullptr) return lastCode_;
  const auto it = sessionCodes_.find(*session);
  return it == sessionCodes_.end() ? std::string() : it->second;
}

void Site::SetImageFormat(ImageFormat format) {
  std::lock_guard lock(mutex_);
  imageFormat_ = format;
}

void Site::HoldNextImage(int ms) {
  std::lock_guard lock(mutex_);
  nextImageDelayMs_ = ms;
}

void Site::TrickleNextImage(int bytesPerSecond) {
  std::lock_guard lock(mutex_);
  nextImageBytesPerSecond_ = bytesPerSecond;
}

std::string Site::PageFor(const Request& request, const std::string& number, Layout layout) {
  if (request.Arg("id") == "youzhengguonei" && !number.empty()) {
    const std::string session = SessionFromCookie(request.Header("Cookie"));
    std::lock_guard lock(mutex_);
    const auto it = sessionCodes_.find(session);
    if (session.empty() || it == sessionCodes_.end() || it->second != request.Arg("valicode")) {
      return WrongCaptchaPage(layout);
    }
  }
  return PageForNumberOf(request.Arg("id"), number, layout);
}

void Site::ServeResult(int fd, const Request& request, const std::string& client) {
  if (CountQueryAndCheckBlocked(client)) {
    SendAll(fd, Response(200, kHtml, BlockedPage()));
    return;
  }
  if (!IsWellFormedQuery(request)) {
    SendAll(fd, Response(200, kHtml, BadInputPage()));
    return;
  }
  ServeResultFor(fd, request, request.Arg("postid"));
}

struct Site::Fault {
  std::string name;
  long long amount = 0;  // N, for a fault that takes one
  std::string rest;      // the number the page is for
};

struct Site::FaultRow {
  std::string_view name;
  long long maxAmount;  // the largest N of a fault that takes one; 0 for one that takes none
  void (*serve)(Site& site, int fd, const Request& request, const Fault& fault);
};

namespace {

// The first half of a page whose length is announced whole.
void SendHalf(int fd, const std::string& page) {
  SendAll(fd, ResponseHead(200, kHtml, "") + "Content-Length: " + std::to_string(page.size()) +
                  "\r\n\r\n" + page.substr(0, page.size() / 2));
}

// F-GROW: a parcel that moves. The n-th query of one courier and whole postid shows the first
// n paragraphs of REST's result, as a tracking page gains lines over the days.
std::string GrownPage(std::string page, const std::string& key) {
  static std::mutex mutex;
  static std::map<std::string, int> queries;
  int paragraphs;
  {
    std::lock_guard lock(mutex);
    paragraphs = ++queries[key];
  }
  const std::string heading = "<p><strong>查询结果如下所示：</strong></p>";
  const std::size_t start = page.find(heading);
  const std::size_t end = page.find("<p>收藏本站</p>");
  if (start == std::string::npos || end == std::string::npos) return page;
  std::size_t cut = start + heading.size();
  for (int i = 0; i < paragraphs; ++i) {
    const std::size_t close = page.find("</p>", cut);
    if (close == std::string::npos || close >= end) break;
    cut = close + 4;
  }
  return page.erase(cut, end - cut);
}

}  // namespace

const Site::FaultRow Site::kFaults[] = {
    {"DELAY", 600000,
     [](Site& site, int fd, const Request& request, const Fault& fault) {
       std::this_thread::sleep_for(std::chrono::milliseconds(fault.amount));
       site.ServeResultFor(fd, request, fault.rest);
     }},
    {"STALL", 0,
     [](Site& site, int fd, const Request& request, const Fault& fault) {
       SendHalf(fd, site.PageFor(request, fault.rest));
       WaitForPeerClose(fd, 60);
     }},
    {"CLOSE", 0,
     [](Site& site, int fd, const Request& request, const Fault& fault) {
       SendHalf(fd, site.PageFor(request, fault.rest));
     }},
    {"NUL", 0,
     [](Site& site, int fd, const Request& request, const Fault& fault) {
       SendAll(fd, Response(200, kHtml,
                            InsertAfterBody(site.PageFor(request, fault.rest), std::string_view("\0", 1))));
     }},
    {"512", 0,
     [](Site& site, int fd, const Request& request, const Fault& fault) {
       std::string body = site.PageFor(request, fault.rest, Layout::kCompact);
       if (body.size() < 512) body = InsertBeforeBodyEnd(body, std::string(512 - body.size(), ' '));
       body.resize(512);
       SendAll(fd, Response(200, kHtml, body));
     }},
    {"REDIRECT", 0,
     [](Site&, int fd, const Request& request, const Fault& fault) {
       SendAll(fd, Response(302, kHtml, "<html><body><p>Moved</p></body></html>\r\n",
                            "Location: /wap_result.jsp?" + QueryWithPostid(request, fault.rest) +
                                "\r\n"));
     }},
    {"500", 0,
     [](Site& site, int fd, const Request& request, const Fault& fault) {
       SendAll(fd, Response(500, kHtml, site.PageFor(request, fault.rest)));
     }},
    {"CHUNKED", 0,
     [](Site& site, int fd, const Request& request, const Fault& fault) {
       SendChunked(fd, kHtml, site.PageFor(request, fault.rest));
     }},
    {"LARGE", 1024,
     [](Site& site, int fd, const Request& request, const Fault& fault) {
       const std::string page = site.PageFor(request, fault.rest);
       const std::size_t target = static_cast<std::size_t>(fault.amount) * 1024 * 1024;
       std::string padding;
       const std::string line = "<!-- padding padding padding padding padding padding padding -->\r\n";
       while (page.size() + padding.size() + line.size() <= target) padding += line;
       if (page.size() + padding.size() < target) {
         padding += std::string(target - page.size() - padding.size(), ' ');
       }
       SendAll(fd, Response(200, kHtml, InsertBeforeBodyEnd(page, padding)));
     }},
    {"BADUTF8", 0,
     [](Site& site, int fd, const Request& request, const Fault& fault) {
       SendAll(fd, Response(200, kHtml,
                            InsertAfterBody(site.PageFor(request, fault.rest),
                                            "\r\n<p>\xFF\xFE \xE5\x80 \xC0\xAF %FF%E5%80</p>")));
     }},
    {"PERCENT", 0,
     [](Site&, int fd, const Request&, const Fault&) {
       SendAll(fd, Response(200, kHtml, std::string(1000, '%') + "%E5%9%4%"));
     }},
    {"NEVER", 0, [](Site&, int fd, const Request&, const Fault&) { WaitForPeerClose(fd, 120); }},
    {"EMPTY", 0,
     [](Site&, int fd, const Request&, const Fault&) { SendAll(fd, Response(200, kHtml, "")); }},
    {"404", 0,
     [](Site&, int fd, const Request&, const Fault&) { SendAll(fd, Response(404, kHtml, "")); }},
    {"GROW", 0,
     [](Site& site, int fd, const Request& request, const Fault& fault) {
       const std::string key = request.Arg("id") + "/" + request.Arg("postid");
       SendAll(fd, Response(200, kHtml, GrownPage(site.PageFor(request, fault.rest), key)));
     }},
};

const Site::FaultRow* Site::ParseFault(const std::string& postid, Fault& fault) {
  if (postid.substr(0, kFaultPrefix.size()) != kFaultPrefix) return nullptr;
  const std::size_t dash = postid.find('-', kFaultPrefix.size());
  fault.name = postid.substr(kFaultPrefix.size(),
                             dash == std::string::npos ? std::string::npos : dash - kFaultPrefix.size());
  std::string rest = dash == std::string::npos ? std::string() : postid.substr(dash + 1);
  for (const FaultRow& row : kFaults) {
    if (fault.name != row.name) continue;
    if (row.maxAmount > 0) {
      const std::size_t d = rest.find('-');
      if (!ParseDecimal(rest.substr(0, d), row.maxAmount, fault.amount)) return nullptr;
      rest = d == std::string::npos ? std::string() : rest.substr(d + 1);
    }
    fault.rest = rest;
    return &row;
  }
  return nullptr;
}

void Site::ServeResultFor(int fd, const Request& request, const std::string& postid) {
  Fault fault;
  if (const FaultRow* row = ParseFault(postid, fault)) {
    row->serve(*this, fd, request, fault);
  } else {
    SendAll(fd, Response(200, kHtml, PageFor(request, postid)));
  }
}

void Site::ServeCaptcha(int fd, const Request& request) {
  if (request.Arg("id") != "11" || request.Arg("type") != "youzhengguonei") {
    SendAll(fd, Response(404, kHtml, "<html><body><p>404 Not Found</p></body></html>\r\n"));
    return;
  }
  std::string session = SessionFromCookie(request.Header("Cookie"));
  std::string setCookie;
  if (session.empty()) {
    session = NewSessionId();
    setCookie = "Set-Cookie: JSESSIONID=" + session + "; Path=/\r\n";
  }
  const std::string code = NewCaptchaCode();
  ImageFormat format;
  int delayMs = 0;
  int bytesPerSecond = 0;
  {
    std::lock_guard lock(mutex_);
    sessionCodes_[session] = code;
    lastCode_ = code;
    format = imageFormat_;
    delayMs = std::exchange(nextImageDelayMs_, 0);
    bytesPerSecond = std::exchange(nextImageBytesPerSecond_, 0);
  }
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  const std::string image = DrawCaptcha(code, format);
  const std::string head = ResponseHead(200, ContentTypeOf(format),
                                        setCookie + "Cache-Control: no-cache\r\n") +
                           "Content-Length: " + std::to_string(image.size()) + "\r\n\r\n";
  if (bytesPerSecond == 0) {
    SendAll(fd, head + image);
    return;
  }
  // One byte at a time, evenly spread, until the client goes (a send fails) or at most 120 s.
  if (!SendAll(fd, head)) return;
  const auto gap = std::chrono::microseconds(1000000 / bytesPerSecond);
  const auto end = Clock::now() + std::chrono::seconds(120);
  for (std::size_t i = 0; i < image.size() && Clock::now() < end; ++i) {
    std::this_thread::sleep_for(gap);
    if (!SendAll(fd, std::string_view(image).substr(i, 1))) return;
  }
}

}  // namespace sim
