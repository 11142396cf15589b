/*
 * Reads one HTTP request from a socket, takes it apart, and builds and sends answers. ReadRequest
 * collects bytes until the head is complete, has ParseHead fill the Request, and then reads the
 * body by its Content-Length. Queries are split while still escaped and decoded piece by piece.
 * Answers are put together as strings and go out through SendAll, after which CloseGracefully ends
 * the connection. Nothing is shared between calls, so threads can work on different sockets at the
 * same time.
 */
#include "http.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "text/gbk_text.h"

namespace sim {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && eq::text::LowerAscii(a) == eq::text::LowerAscii(b);
}

// The result is a view into the argument, so it is valid only as long as that text lives.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Position just past the empty line that ends the head ("\r\n\r\n", or a bare "\n\n").
std::size_t EndOfHead(const std::string& data) {
  // An end split over two reads is found because the caller passes all the data again each time.
  // In "GET / HTTP/1.1\r\n\r\n" the first line feed is at 15, so the result is 18, the full
  // length.
  for (std::size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] != '\n') continue;
    if (data[i + 1] == '\n') return i + 2;
    if (data[i + 1] == '\r' && i + 2 < data.size() && data[i + 2] == '\n') return i + 3;
  }
  return std::string::npos;
}

// Expects a fresh Request, since headers are appended. On false, fields parsed so far stay filled.
bool ParseHead(Request& req) {
  std::vector<std::string_view> lines;
  // The lines are views into req.head, which must not change until parsing is done; what is kept
  // is copied into strings.
  std::string_view rest = req.head;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // A head of nothing but empty lines has no request line.
  if (lines.empty()) return false;

  const std::string_view requestLine = lines[0];
  const std::size_t sp1 = requestLine.find(' ');
  if (sp1 == std::string_view::npos || sp1 == 0) return false;
  const std::size_t sp2 = requestLine.find(' ', sp1 + 1);
  // Two spaces in a row would make an empty target, so they are refused.
  if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return false;
  req.method = std::string(requestLine.substr(0, sp1));
  req.target = std::string(requestLine.substr(sp1 + 1, sp2 - sp1 - 1));
  constexpr std::string_view kVersionPrefix = "HTTP/1.";  // then one digit
  const std::string_view version = requestLine.substr(sp2 + 1);
  if (version.substr(0, kVersionPrefix.size()) != kVersionPrefix ||
      version.size() != kVersionPrefix.size() + 1) {
    return false;
  }
  for (char c : req.method) {
    if (!std::isupper(static_cast<unsigned char>(c))) return false;
  }

  std::string_view target = req.target;
  constexpr std::string_view kScheme = "http://";
  if (target.substr(0, kScheme.size()) == kScheme) {  // absolute form, as sent to a proxy
    const std::size_t slash = target.find('/', kScheme.size());
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  if (target.empty() || target.front() != '/') return false;
  const std::size_t q = target.find('?');
  req.path = std::string(target.substr(0, q));
  req.rawQuery = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
  // A fragment is cut before decoding, so an escaped %23 inside a value survives.
  const std::size_t hash = req.rawQuery.find('#');
  if (hash != std::string::npos) req.rawQuery.resize(hash);
  req.query = ParseQuery(req.rawQuery);

  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t colon = lines[i].find(':');
    // A line without a colon, such as a folded continuation line, makes the whole request bad.
    if (colon == std::string_view::npos || colon == 0) return false;
    req.headers.emplace_back(std::string(lines[i].substr(0, colon)),
                             std::string(Trim(lines[i].substr(colon + 1))));
  }
  return true;
}

}  // namespace

std::string Request::Header(std::string_view name) const {
  std::string joined;
  for (const auto& [n, v] : headers) {
    if (!EqualsIgnoreCase(n, name)) continue;
    // No separator is added while the result is still empty, so leading empty values leave no
    // trace.
    if (!joined.empty()) joined += "; ";
    joined += v;
  }
  return joined;
}

std::string Request::Arg(const std::string& key) const {
  const auto it = query.find(key);
  // An absent key and an empty value look the same here; Has tells them apart.
  return it == query.end() ? std::string() : it->second;
}

ReadStatus ReadRequest(int fd, Request& out) {
  std::string data;
  char buffer[4096];
  std::size_t headEnd = std::string::npos;
  while (headEnd == std::string::npos) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    // An end, an error or a timeout before the first byte counts as closed, so no answer is owed.
    // After a partial head it is a bad request.
    if (n <= 0) return data.empty() ? ReadStatus::kClosed : ReadStatus::kBad;
    data.append(buffer, static_cast<std::size_t>(n));
    headEnd = EndOfHead(data);
    // Stops a peer that never ends its head from growing the buffer without limit.
    if (headEnd == std::string::npos && data.size() > kMaxHead) return ReadStatus::kBad;
  }
  // The end may turn up in the very read that crossed the limit, which the check in the loop does
  // not cover.
  if (headEnd > kMaxHead) return ReadStatus::kBad;
  out.head = data.substr(0, headEnd);
  if (!ParseHead(out)) return ReadStatus::kBad;

  // The body is measured by Content-Length alone, so a transfer coding cannot be read.
  if (!out.Header("Transfer-Encoding").empty()) return ReadStatus::kBad;
  std::size_t length = 0;
  const std::string lengthText = out.Header("Content-Length");
  if (!lengthText.empty()) {
    // Nine digits stay below 10^9, so the sum cannot overflow before it is compared with kMaxBody.
    // Repeated headers arrive joined as "5; 5" and fail the digit check.
    if (lengthText.size() > 9) return ReadStatus::kBad;
    for (char c : lengthText) {
      if (c < '0' || c > '9') return ReadStatus::kBad;
      length = length * 10 + static_cast<std::size_t>(c - '0');
    }
    if (length > kMaxBody) return ReadStatus::kBad;
  }
  // The last read of the head may already hold part or all of the body.
  out.body = data.substr(headEnd);
  while (out.body.size() < length) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ReadStatus::kBad;
    out.body.append(buffer, static_cast<std::size_t>(n));
  }
  out.body.resize(length);  // a pipelined request behind it is not served
  return ReadStatus::kOk;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape without two hex digits stays as it is: "%4" and "%zz" pass unchanged, while "%41"
    // gives 4 * 16 + 1 = 65, "A". The text is read once, so "%2541" becomes "%41" and no more. A
    // plus sign is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

void ForEachQueryPair(std::string_view rawQuery,
                      const std::function<void(const std::string&, const std::string&)>& visit) {
  while (!rawQuery.empty()) {
    const std::size_t amp = rawQuery.find('&');
    const std::string_view pair = rawQuery.substr(0, amp);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      // Splitting comes before decoding, so %26 and %3D can stand inside a key or value. Only the
      // first "=" divides: "a=b=c" gives "a" and "b=c".
      visit(PercentDecode(pair.substr(0, eq)),
            eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1)));
    }
    if (amp == std::string_view::npos) break;
    rawQuery.remove_prefix(amp + 1);
  }
}

std::map<std::string, std::string> ParseQuery(std::string_view rawQuery) {
  std::map<std::string, std::string> query;
  ForEachQueryPair(rawQuery, [&](const std::string& key, const std::string& value) {
    // emplace does nothing when the key exists, which is how the first value wins.
    query.emplace(key, value);
  });
  return query;
}

// Twelve digits fit a long long with room to spare. On false the value may still have been
// changed: "12x" leaves 12 in it, so callers must look at the result first.
bool ParseDecimal(std::string_view text, long long max, long long& value) {
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value <= max;
}

std::string_view ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Leaves out the empty line that ends the head, so callers can add more headers. The extra headers
// must be whole lines, each ending in "\r\n".
std::string ResponseHead(int status, std::string_view contentType, std::string_view extraHeaders) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + std::string(ReasonPhrase(status)) +
                     "\r\nServer: tracking-simulator\r\n";
  if (!contentType.empty()) head += "Content-Type: " + std::string(contentType) + "\r\n";
  head += extraHeaders;
  head += "Connection: close\r\n";
  return head;
}

std::string Response(int status, std::string_view contentType, std::string_view body,
                     std::string_view extraHeaders) {
  return ResponseHead(status, contentType, extraHeaders) +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer into
    // an error instead of a SIGPIPE. On false, some bytes may already be out.
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void SendChunked(int fd, std::string_view contentType, std::string_view body) {
  std::string out = ResponseHead(200, contentType, "Transfer-Encoding: chunked\r\n") + "\r\n";
  // Uneven pieces, so chunk edges fall anywhere, also inside a character.
  const std::size_t sizes[] = {1, 7, 100, 511, 513, 1000};
  std::size_t at = 0;
  for (std::size_t i = 0; at < body.size(); ++i) {
    // At least one byte is left here, so a piece is never empty; a zero size would end the body
    // early. A body of 10 bytes is cut into 1, 7 and 2.
    const std::size_t n = std::min(sizes[i % 6], body.size() - at);
    char size[32];
    // Chunk sizes are written in hex: 100 goes out as "64" and 1000 as "3e8".
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size;
    out += body.substr(at, n);
    out += "\r\n";
    at += n;
  }
  out += "0\r\n\r\n";
  SendAll(fd, out);
}

void WaitForPeerClose(int fd, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  char buffer[1024];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waits in short slices so the deadline is noticed within about 200 ms even if the peer stays
    // silent.
    const int r = poll(&p, 1, 200);
    if (r < 0 && errno != EINTR) return;
    if (r > 0) {
      // Whatever the peer sends is thrown away; only its end of stream or a real error stops the
      // wait early. The socket stays open for the caller.
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) return;
    }
  }
}

// Takes over the descriptor and closes it, so the caller must not use it again.
void CloseGracefully(int fd) {
  shutdown(fd, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  char buffer[1024];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    // Closing with unread input can make TCP send a reset, which may cost the peer an answer it
    // has not read yet. The drain stops at the peer's end of stream, or after about two seconds.
    if (recv(fd, buffer, sizeof buffer, 0) <= 0) break;
  }
  close(fd);
}

}  // namespace sim
