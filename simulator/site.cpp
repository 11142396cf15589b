#include "site.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <utility>

#include "pages.h"
#include "text/gbk_text.h"

namespace sim {
namespace {

constexpr std::string_view kHtml = "text/html; charset=utf-8";
constexpr std::string_view kText = "text/plain; charset=utf-8";
constexpr std::string_view kSubGbk = "\xB2\xE9\xD1\xAF";  // 查询
constexpr std::string_view kTestHookPrefix = "/__test/";
constexpr std::string_view kFaultPrefix = "F-";

bool ParseNumber(std::string_view text, long long max, long long& value) {
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= max;
}

std::string NewSessionId() {
  thread_local std::mt19937_64 rng{std::random_device{}()};
  static const char kHex[] = "0123456789ABCDEF";
  std::string id;
  for (int i = 0; i < 32; ++i) id += kHex[rng() % 16];
  return id;
}

void SendPatternBytes(int fd, std::size_t count) {
  std::string chunk;
  for (std::size_t i = 0; i < 64 * 1024; ++i) chunk += static_cast<char>('a' + i % 26);
  std::size_t sent = 0;
  while (sent < count) {
    // chunk length is a multiple of 26, so the pattern runs on across chunks
    const std::size_t n = std::min(count - sent, std::size_t{64 * 1024 - (64 * 1024) % 26});
    if (!SendAll(fd, std::string_view(chunk).substr(0, n))) return;
    sent += n;
  }
}

// Decoded values put into a response header must not end it or start another.
bool FitsInHeader(std::string_view value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// A query is broken when a key is missing or a value is not what the site's own form sends.
bool IsWellFormedQuery(const Request& r) {
  for (const char* key : {"rand", "id", "fromWeb", "postid", "sub"}) {
    if (!r.Has(key)) return false;
  }
  long long rand = 0;
  if (!ParseNumber(r.Arg("rand"), 9999, rand)) return false;
  if (r.Arg("sub") != kSubGbk) return false;
  const std::string id = r.Arg("id");
  if (!IsKnownCourier(id)) return false;
  if (id == "youzhengguonei") return r.Arg("fromWeb").empty() && r.Has("valicode");
  return r.Arg("fromWeb") == "null";
}

// Same query with postid replaced, every value escaped.
std::string QueryWithPostid(const Request& r, const std::string& postid) {
  std::string out;
  std::string_view raw = r.rawQuery;
  while (!raw.empty()) {
    const std::size_t amp = raw.find('&');
    const std::string_view pair = raw.substr(0, amp);
    const std::size_t eq = pair.find('=');
    const std::string key = PercentDecode(pair.substr(0, eq));
    const std::string value =
        eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1));
    if (!out.empty()) out += '&';
    out += eq::text::PercentEncode(key) + "=" +
           eq::text::PercentEncode(key == "postid" ? postid : value);
    if (amp == std::string_view::npos) break;
    raw.remove_prefix(amp + 1);
  }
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

void SendChunked(int fd, std::string_view contentType, std::string_view body) {
  std::string out = ResponseHead(200, contentType, "Transfer-Encoding: chunked\r\n") + "\r\n";
  // Uneven pieces, so chunk edges fall anywhere, also inside a character.
  const std::size_t sizes[] = {1, 7, 100, 511, 513, 1000};
  std::size_t at = 0;
  for (std::size_t i = 0; at < body.size(); ++i) {
    const std::size_t n = std::min(sizes[i % 6], body.size() - at);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size;
    out += body.substr(at, n);
    out += "\r\n";
    at += n;
  }
  out += "0\r\n\r\n";
  SendAll(fd, out);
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
  if (request.path.substr(0, kTestHookPrefix.size()) == kTestHookPrefix) {
    ServeTestHook(fd, request);
  } else {
    Log(request);
    if (request.path == "/wap_result.jsp") {
      ServeResult(fd, request, client);
    } else if (request.path == "/images") {
      ServeCaptcha(fd, request);
    } else {
      SendAll(fd, Response(404, kHtml, "<html><body><p>404 Not Found</p></body></html>\r\n"));
    }
  }
  CloseGracefully(fd);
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
  return PageForNumber(number, layout);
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
      if (!ParseNumber(rest.substr(0, d), row.maxAmount, fault.amount)) return nullptr;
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
  {
    std::lock_guard lock(mutex_);
    sessionCodes_[session] = code;
    lastCode_ = code;
    format = imageFormat_;
    delayMs = std::exchange(nextImageDelayMs_, 0);
  }
  if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
  SendAll(fd, Response(200, ContentTypeOf(format), DrawCaptcha(code, format),
                       setCookie + "Cache-Control: no-cache\r\n"));
}

struct Site::HookRow {
  std::string_view name;
  void (*serve)(Site& site, int fd, const Request& request);
};

namespace {

void Ok(int fd, std::string_view body) { SendAll(fd, Response(200, kText, body)); }
void Bad(int fd, std::string_view why) { SendAll(fd, Response(400, kText, why)); }

}  // namespace

const Site::HookRow Site::kHooks[] = {
    {"log",
     [](Site& site, int fd, const Request& request) {
       std::string copy;
       {
         std::lock_guard lock(site.mutex_);
         if (request.Arg("clear") == "1") site.log_.clear();
         copy = site.log_;
       }
       Ok(fd, copy);
     }},
    {"captcha",
     [](Site& site, int fd, const Request& request) {
       std::string code;
       {
         std::lock_guard lock(site.mutex_);
         if (request.Has("session")) {
           const auto it = site.sessionCodes_.find(request.Arg("session"));
           if (it != site.sessionCodes_.end()) code = it->second;
         } else {
           code = site.lastCode_;
         }
       }
       Ok(fd, code);
     }},
    {"image-format",
     [](Site& site, int fd, const Request& request) {
       const auto format = ParseImageFormat(request.Arg("f"));
       if (!format) return Bad(fd, "unknown format\n");
       {
         std::lock_guard lock(site.mutex_);
         site.imageFormat_ = *format;
       }
       Ok(fd, "ok\n");
     }},
    {"image-delay",
     [](Site& site, int fd, const Request& request) {
       const int ms = std::atoi(request.Arg("ms").c_str());
       if (ms < 0 || ms > 60000) return Bad(fd, "ms out of range\n");
       {
         std::lock_guard lock(site.mutex_);
         site.nextImageDelayMs_ = ms;
       }
       Ok(fd, "ok\n");
     }},
    {"shutdown",
     [](Site&, int fd, const Request&) {
       Ok(fd, "bye\n");
       CloseGracefully(fd);
       std::fflush(stdout);
       _exit(0);
     }},
    {"echo", [](Site&, int fd, const Request& request) { Ok(fd, request.Raw()); }},
    {"bytes",
     [](Site&, int fd, const Request& request) {
       long long n = 0;
       if (!ParseNumber(request.Arg("n"), 1LL << 30, n)) return Bad(fd, "n?\n");
       SendAll(fd, ResponseHead(200, "application/octet-stream", "") + "Content-Length: " +
                       std::to_string(n) + "\r\n\r\n");
       SendPatternBytes(fd, static_cast<std::size_t>(n));
     }},
    {"nul",
     [](Site&, int fd, const Request&) {
       SendAll(fd, Response(200, "application/octet-stream", std::string_view("abc\0def", 7)));
     }},
    {"redirect",
     [](Site&, int fd, const Request& request) {
       const std::string to = request.Has("to") ? request.Arg("to") : "/__test/echo";
       if (!FitsInHeader(to)) return Bad(fd, "to?\n");
       SendAll(fd, Response(302, kText, "redirect\n", "Location: " + to + "\r\n"));
     }},
    {"status",
     [](Site&, int fd, const Request& request) {
       long long code = 0;
       if (!ParseNumber(request.Arg("code"), 999, code) || code < 100) return Bad(fd, "code?\n");
       const int status = static_cast<int>(code);
       if (status == 204 || status == 304 || status < 200) {
         SendAll(fd, ResponseHead(status, "", "") + "\r\n");
       } else {
         SendAll(fd, Response(status, kText, "status " + std::to_string(status) + "\n"));
       }
     }},
    {"setcookie",
     [](Site&, int fd, const Request& request) {
       const std::string name = request.Arg("name");
       if (name.empty() || !FitsInHeader(name) || !FitsInHeader(request.Arg("value"))) {
         return Bad(fd, "name?\n");
       }
       SendAll(fd, Response(200, kText, "ok\n",
                            "Set-Cookie: " + name + "=" + request.Arg("value") + "; Path=/\r\n"));
     }},
    {"cookies", [](Site&, int fd, const Request& request) { Ok(fd, request.Header("Cookie")); }},
    {"stall", [](Site&, int fd, const Request&) { WaitForPeerClose(fd, 60); }},
    {"close-mid-body",
     [](Site&, int fd, const Request&) {
       SendAll(fd, ResponseHead(200, kText, "") + "Content-Length: 1000\r\n\r\n" +
                       std::string(100, 'x'));
     }},
    {"chunked",
     [](Site&, int fd, const Request&) {
       std::string body = "abc" + std::string(1000, 'x') + "def";
       SendChunked(fd, kText, body);
     }},
    {"large",
     [](Site&, int fd, const Request& request) {
       long long mb = 0;
       if (!ParseNumber(request.Arg("mb"), 1024, mb)) return Bad(fd, "mb?\n");
       SendAll(fd, ResponseHead(200, "application/octet-stream", "") + "Content-Length: " +
                       std::to_string(mb * 1024 * 1024) + "\r\n\r\n");
       SendPatternBytes(fd, static_cast<std::size_t>(mb) * 1024 * 1024);
     }},
    {"headers",
     [](Site&, int fd, const Request& request) {
       long long n = 0;
       if (!ParseNumber(request.Arg("n"), 100000, n)) return Bad(fd, "n?\n");
       std::string extra;
       for (long long i = 0; i < n; ++i) {
         extra += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'h') + "\r\n";
       }
       SendAll(fd, Response(200, kText, "ok\n", extra));
     }},
};

void Site::ServeTestHook(int fd, const Request& request) {
  const std::string hook = request.path.substr(kTestHookPrefix.size());
  for (const HookRow& row : kHooks) {
    if (hook == row.name) return row.serve(*this, fd, request);
  }
  SendAll(fd, Response(404, kText, "no such hook\n"));
}

}  // namespace sim
