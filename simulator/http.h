// Minimal HTTP/1.1 server side: one request per connection, Connection: close answers.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

struct Request {
  std::string head;    // request line and header lines exactly as received, empty line included
  std::string body;
  std::string method;
  std::string target;  // as on the request line
  std::string path;    // target without the query, percent escapes left alone
  std::string rawQuery;
  std::vector<std::pair<std::string, std::string>> headers;  // names and values as received
  std::map<std::string, std::string> query;                  // decoded; the first of a key wins

  // Values of every header of that name (ASCII case ignored) joined by "; "; empty when absent.
  std::string Header(std::string_view name) const;
  bool Has(const std::string& key) const { return query.count(key) != 0; }
  std::string Arg(const std::string& key) const;
  std::string Raw() const { return head + body; }
};

enum class ReadStatus { kOk, kClosed, kBad };

// Reads one request from the socket. The head is limited to kMaxHead bytes and a body to
// kMaxBody; anything larger or malformed is kBad (to be answered 400).
inline constexpr std::size_t kMaxHead = 16 * 1024;
inline constexpr std::size_t kMaxBody = 8 * 1024 * 1024;
ReadStatus ReadRequest(int fd, Request& out);

std::string PercentDecode(std::string_view text);

// Calls visit(key, value) for each "key=value" pair of a raw query, in order, both
// percent-decoded; empty pairs are passed over, a pair without "=" has the empty value.
void ForEachQueryPair(std::string_view rawQuery,
                      const std::function<void(const std::string&, const std::string&)>& visit);
// The decoded pairs; the first of a key wins.
std::map<std::string, std::string> ParseQuery(std::string_view rawQuery);

// A decimal number of at most 12 digits, no sign, up to `max`.
bool ParseDecimal(std::string_view text, long long max, long long& value);

std::string_view ReasonPhrase(int status);
// Status line and headers (Content-Length from the body, Connection: close), then the body.
std::string Response(int status, std::string_view contentType, std::string_view body,
                     std::string_view extraHeaders = {});
std::string ResponseHead(int status, std::string_view contentType, std::string_view extraHeaders);

bool SendAll(int fd, std::string_view data);
// Status 200 with `body` in chunked coding, in uneven pieces.
void SendChunked(int fd, std::string_view contentType, std::string_view body);
// Waits until the peer closes its side or `seconds` pass.
void WaitForPeerClose(int fd, int seconds);
// Ends the connection politely: no more sending, then a short drain so the peer gets a FIN
// rather than a reset.
void CloseGracefully(int fd);

}  // namespace sim
