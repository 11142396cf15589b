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

// Splits "F-NAME-[N-]REST"; false when the postid carries no known fault.
struct Fault {
  std::string name;
  long long amount = 0;
  std::string rest;
};

bool ParseFault(const std::string& postid, Fault& fault) {
  if (postid.rfind("F-", 0) != 0) return false;
  const std::size_t dash = postid.find('-', 2);
  fault.name = postid.substr(2, dash == std::string::npos ? std::string::npos : dash - 2);
  std::string rest = dash == std::string::npos ? std::string() : postid.substr(dash + 1);
  if (fault.name == "DELAY" || fault.name == "LARGE") {
    const std::size_t d = rest.find('-');
    if (!ParseNumber(rest.substr(0, d), fault.name == "DELAY" ? 600000 : 1024, fault.amount))
      return false;
    rest = d == std::string::npos ? std::string() : rest.substr(d + 1);
  }
  fault.rest = rest;
  static const char* kKnown[] = {"DELAY", "STALL", "CLOSE",   "NUL",     "512",    "REDIRECT",
                                 "500",   "CHUNKED", "LARGE", "BADUTF8", "PERCENT", "NEVER",
                                 "EMPTY"};
  for (const char* known : kKnown) {
    if (fault.name == known) return true;
  }
  return false;
}

std::string InsertAfterBody(std::string page, std::string_view insert) {
  const std::size_t body = page.find("<body>");
  const std::size_t at = body == std::string::npos ? 0 : body + 6;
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
    if (pair.rfind("JSESSIONID=", 0) == 0) return std::string(pair.substr(11));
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
  if (request.path.rfind("/__test/", 0) == 0) {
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

void Site::ServeResultFor(int fd, const Request& request, const std::string& postid) {
  Fault fault;
  if (!ParseFault(postid, fault)) {
    SendAll(fd, Response(200, kHtml, PageFor(request, postid)));
    return;
  }
  const std::string& f = fault.name;
  if (f == "DELAY") {
    std::this_thread::sleep_for(std::chrono::milliseconds(fault.amount));
    ServeResultFor(fd, request, fault.rest);
    return;
  }
  if (f == "NEVER") {
    WaitForPeerClose(fd, 120);
    return;
  }
  if (f == "REDIRECT") {
    SendAll(fd, Response(302, kHtml, "<html><body><p>Moved</p></body></html>\r\n",
                         "Location: /wap_result.jsp?" + QueryWithPostid(request, fault.rest) +
                             "\r\n"));
    return;
  }
  if (f == "PERCENT") {
    SendAll(fd, Response(200, kHtml, std::string(1000, '%') + "%E5%9%4%"));
    return;
  }
  if (f == "EMPTY") {
    SendAll(fd, Response(200, kHtml, ""));
    return;
  }
  const std::string page = PageFor(request, fault.rest);
  if (f == "STALL" || f == "CLOSE") {
    SendAll(fd, ResponseHead(200, kHtml, "") + "Content-Length: " + std::to_string(page.size()) +
                    "\r\n\r\n" + page.substr(0, page.size() / 2));
    if (f == "STALL") WaitForPeerClose(fd, 60);
  } else if (f == "NUL") {
    SendAll(fd, Response(200, kHtml, InsertAfterBody(page, std::string_view("\0", 1))));
  } else if (f == "512") {
    std::string body = PageFor(request, fault.rest, Layout::kCompact);
    if (body.size() < 512) {
      body = InsertBeforeBodyEnd(body, std::string(512 - body.size(), ' '));
    }
    body.resize(512);
    SendAll(fd, Response(200, kHtml, body));
  } else if (f == "500") {
    SendAll(fd, Response(500, kHtml, page));
  } else if (f == "CHUNKED") {
    SendChunked(fd, kHtml, page);
  } else if (f == "LARGE") {
    const std::size_t target = static_cast<std::size_t>(fault.amount) * 1024 * 1024;
    std::string padding;
    const std::string line = "<!-- padding padding padding padding padding padding padding -->\r\n";
    while (page.size() + padding.size() + line.size() <= target) padding += line;
    if (page.size() + padding.size() < target) {
      padding += std::string(target - page.size() - padding.size(), ' ');
    }
    SendAll(fd, Response(200, kHtml, InsertBeforeBodyEnd(page, padding)));
  } else if (f == "BADUTF8") {
    SendAll(fd, Response(200, kHtml,
                         InsertAfterBody(page, "\r\n<p>\xFF\xFE \xE5\x80 \xC0\xAF %FF%E5%80</p>")));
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

void Site::ServeTestHook(int fd, const Request& request) {
  const std::string hook = request.path.substr(8);
  auto ok = [&](std::string_view body) { SendAll(fd, Response(200, kText, body)); };
  auto bad = [&](std::string_view why) { SendAll(fd, Response(400, kText, why)); };

  if (hook == "log") {
    std::string copy;
    {
      std::lock_guard lock(mutex_);
      if (request.Arg("clear") == "1") log_.clear();
      copy = log_;
    }
    ok(copy);
  } else if (hook == "captcha") {
    std::string code;
    {
      std::lock_guard lock(mutex_);
      if (request.Has("session")) {
        const auto it = sessionCodes_.find(request.Arg("session"));
        if (it != sessionCodes_.end()) code = it->second;
      } else {
        code = lastCode_;
      }
    }
    ok(code);
  } else if (hook == "image-format") {
    const auto format = ParseImageFormat(request.Arg("f"));
    if (!format) return bad("unknown format\n");
    {
      std::lock_guard lock(mutex_);
      imageFormat_ = *format;
    }
    ok("ok\n");
  } else if (hook == "image-delay") {
    const int ms = std::atoi(request.Arg("ms").c_str());
    if (ms < 0 || ms > 60000) return bad("ms out of range\n");
    {
      std::lock_guard lock(mutex_);
      nextImageDelayMs_ = ms;
    }
    ok("ok\n");
  } else if (hook == "shutdown") {
    ok("bye\n");
    CloseGracefully(fd);
    std::fflush(stdout);
    _exit(0);
  } else if (hook == "echo") {
    ok(request.Raw());
  } else if (hook == "bytes") {
    long long n = 0;
    if (!ParseNumber(request.Arg("n"), 1LL << 30, n)) return bad("n?\n");
    SendAll(fd, ResponseHead(200, "application/octet-stream", "") + "Content-Length: " +
                    std::to_string(n) + "\r\n\r\n");
    SendPatternBytes(fd, static_cast<std::size_t>(n));
  } else if (hook == "nul") {
    SendAll(fd, Response(200, "application/octet-stream", std::string_view("abc\0def", 7)));
  } else if (hook == "redirect") {
    const std::string to = request.Has("to") ? request.Arg("to") : "/__test/echo";
    if (!FitsInHeader(to)) return bad("to?\n");
    SendAll(fd, Response(302, kText, "redirect\n", "Location: " + to + "\r\n"));
  } else if (hook == "status") {
    long long code = 0;
    if (!ParseNumber(request.Arg("code"), 999, code) || code < 100) return bad("code?\n");
    const int status = static_cast<int>(code);
    if (status == 204 || status == 304 || status < 200) {
      SendAll(fd, ResponseHead(status, "", "") + "\r\n");
    } else {
      SendAll(fd, Response(status, kText, "status " + std::to_string(status) + "\n"));
    }
  } else if (hook == "setcookie") {
    const std::string name = request.Arg("name");
    if (name.empty() || !FitsInHeader(name) || !FitsInHeader(request.Arg("value")))
      return bad("name?\n");
    SendAll(fd, Response(200, kText, "ok\n",
                         "Set-Cookie: " + name + "=" + request.Arg("value") + "; Path=/\r\n"));
  } else if (hook == "cookies") {
    ok(request.Header("Cookie"));
  } else if (hook == "stall") {
    WaitForPeerClose(fd, 60);
  } else if (hook == "close-mid-body") {
    SendAll(fd, ResponseHead(200, kText, "") + "Content-Length: 1000\r\n\r\n" +
                    std::string(100, 'x'));
  } else if (hook == "chunked") {
    std::string body = "abc" + std::string(1000, 'x') + "def";
    SendChunked(fd, kText, body);
  } else if (hook == "large") {
    long long mb = 0;
    if (!ParseNumber(request.Arg("mb"), 1024, mb)) return bad("mb?\n");
    SendAll(fd, ResponseHead(200, "application/octet-stream", "") + "Content-Length: " +
                    std::to_string(mb * 1024 * 1024) + "\r\n\r\n");
    SendPatternBytes(fd, static_cast<std::size_t>(mb) * 1024 * 1024);
  } else if (hook == "headers") {
    long long n = 0;
    if (!ParseNumber(request.Arg("n"), 100000, n)) return bad("n?\n");
    std::string extra;
    for (long long i = 0; i < n; ++i) {
      extra += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'h') + "\r\n";
    }
    SendAll(fd, Response(200, kText, "ok\n", extra));
  } else {
    SendAll(fd, Response(404, kText, "no such hook\n"));
  }
}

}  // namespace sim
