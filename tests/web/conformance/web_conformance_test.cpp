// The same cases run against the libcurl client natively and the WinINet client under Wine,
// both talking to the simulator over loopback. Where the two platforms legitimately differ
// (Host, Connection, cache lines, where User-Agent sits) only the routine's own lines are checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "gbk_literal.h"
#include "support/simulator_process.h"
#include "web/detail.h"
#include "web/web.h"

namespace {

using eq::Bytes;
using eq::testing::Gbk;
using eq::testing::SimulatorProcess;
// The URL alone is the program's own request; the other parameters come through the seam.
using eq::web::Fetched;
using eq::web::WebRequest;
using eq::web::WebRequestBytes;
using eq::web::WebRequestWithin;
using eq::web::detail::WebRequest;

const std::string kAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
const std::string kAgent = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
const std::string kForm = "Content-Type: application/x-www-form-urlencoded";

std::string Lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// A request as the simulator's echo saw it.
struct SeenRequest {
  std::string requestLine;
  std::vector<std::string> headers;
  std::string body;

  explicit SeenRequest(std::string_view raw) {
    std::size_t pos = 0;
    bool first = true;
    while (pos < raw.size()) {
      const std::size_t end = raw.find("\r\n", pos);
      if (end == std::string_view::npos) break;
      const std::string line(raw.substr(pos, end - pos));
      pos = end + 2;
      if (first) {
        requestLine = line;
        first = false;
      } else if (line.empty()) {
        body = std::string(raw.substr(pos));
        return;
      } else {
        headers.push_back(line);
      }
    }
  }

  // Every header line whose name is `name`, ASCII case ignored.
  std::vector<std::string> Named(std::string_view name) const {
    std::vector<std::string> found;
    const std::string prefix = Lower(name) + ":";
    for (const std::string& line : headers) {
      if (Lower(line).rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
  }

  // The lines that the routine itself writes, in the order they went out.
  std::vector<std::string> OwnLines() const {
    std::vector<std::string> own;
    for (const std::string& line : headers) {
      const std::string lowered = Lower(line);
      for (const char* name : {"accept:", "referer:", "accept-language:", "content-type:",
                               "content-length:", "x-"}) {
        if (lowered.rfind(name, 0) == 0) {
          own.push_back(line);
          break;
        }
      }
    }
    return own;
  }
};

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

class WebConformance : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { simulator_ = std::make_unique<SimulatorProcess>(); }
  static void TearDownTestSuite() { simulator_.reset(); }

  void SetUp() override { ASSERT_TRUE(simulator_->running()); }

  static std::string Url(std::string_view target) {
    return "http://" + simulator_->host() + std::string(target);
  }

  static inline std::unique_ptr<SimulatorProcess> simulator_;
};

TEST_F(WebConformance, UrlAloneSendsAPlainGetWithTheThreeDefaultLines) {
  const std::string url = Url("/__test/echo?id=11&postid=1234567890");
  const SeenRequest seen(WebRequest(url));

  EXPECT_EQ(seen.requestLine, "GET /__test/echo?id=11&postid=1234567890 HTTP/1.1");
  EXPECT_EQ(seen.OwnLines(), (std::vector<std::string>{kAccept, "Referer: " + url,
                                                       "Accept-Language: zh-cn"}));
  EXPECT_EQ(seen.Named("User-Agent"), std::vector<std::string>{kAgent});
  EXPECT_EQ(seen.Named("Host").size(), 1u);
  EXPECT_EQ(seen.body, "");
}

TEST_F(WebConformance, NamedProxyIsAskedForTheWholeUrl) {
  // The simulator answers absolute-form requests as a proxy would pass them on.
  const std::string url = "http://proxied.example:8123/__test/echo?x=1";
  const SeenRequest seen(WebRequest(url, {}, simulator_->host()));
  EXPECT_EQ(seen.requestLine, "GET " + url + " HTTP/1.1");
  EXPECT_EQ(seen.Named("Referer"), std::vector<std::string>{"Referer: " + url});
}

TEST_F(WebConformance, GbkBytesInThePathGoOutRaw) {
  const std::string target = "/__test/echo?sub=" + Gbk("查询") + "&postid=" + Gbk("圆通");
  const SeenRequest seen(WebRequest(Url(target)));
  EXPECT_EQ(seen.requestLine, "GET " + target + " HTTP/1.1");
  EXPECT_EQ(seen.Named("Referer"), std::vector<std::string>{"Referer: " + Url(target)});
}

TEST_F(WebConformance, OnlyPostInAnyLetterCaseMakesAPost) {
  const struct {
    const char* method;
    const char* verb;
  } cases[] = {{"POST", "POST"}, {"post", "POST"}, {"pOsT", "POST"},
               {"get", "GET"},   {"PUT", "GET"},   {"", "GET"}};
  for (const auto& c : cases) {
    const SeenRequest seen(WebRequest(Url("/__test/echo"), c.method, std::nullopt, {}, "k=v"));
    EXPECT_EQ(seen.requestLine, std::string(c.verb) + " /__test/echo HTTP/1.1") << c.method;
    EXPECT_EQ(seen.body, std::string(c.verb) == "POST" ? "k=v" : "") << c.method;
  }
}

TEST_F(WebConformance, PostWithDataCarriesFormLinesAndTheBodyByteForByte) {
  const std::string url = Url("/__test/echo");
  const std::string data = "postid=" + Gbk("查询") + "&a=%41+b";
  const SeenRequest seen(WebRequest(url, "POST", std::nullopt, {}, data));

  EXPECT_EQ(seen.requestLine, "POST /__test/echo HTTP/1.1");
  EXPECT_EQ(seen.OwnLines(),
            (std::vector<std::string>{kAccept, "Referer: " + url, "Accept-Language: zh-cn", kForm,
                                      "Content-Length: " + std::to_string(data.size())}));
  EXPECT_EQ(seen.body, data);
  EXPECT_TRUE(seen.Named("Expect").empty());
}

TEST_F(WebConformance, PostWithoutDataHasNoFormLinesAndNoBody) {
  const SeenRequest seen(WebRequest(Url("/__test/echo"), "POST"));
  EXPECT_EQ(seen.requestLine, "POST /__test/echo HTTP/1.1");
  EXPECT_TRUE(seen.Named("Content-Type").empty());
  // A platform may announce the empty body; the routine adds no length of its own.
  for (const std::string& line : seen.Named("Content-Length")) EXPECT_EQ(line, "Content-Length: 0");
  EXPECT_EQ(seen.body, "");
}

TEST_F(WebConformance, ExtraHeadersComeFirstAndTheirAcceptReplacesTheDefault) {
  const std::string url = Url("/__test/echo");
  const SeenRequest seen(
      WebRequest(url, {}, std::nullopt, "X-First: 1\r\naCCEPT: text/plain\r\n"));
  EXPECT_EQ(seen.OwnLines(), (std::vector<std::string>{"X-First: 1", "aCCEPT: text/plain",
                                                       "Referer: " + url,
                                                       "Accept-Language: zh-cn"}));
}

TEST_F(WebConformance, BodyOfAnyLengthArrivesWhole) {
  for (int size : {0, 1, 511, 512, 513, 1024, 100000}) {
    const Bytes body = WebRequestBytes(Url("/__test/bytes?n=" + std::to_string(size)));
    EXPECT_EQ(body.size(), static_cast<std::size_t>(size)) << size;
  }
  const std::string large = Url("/__test/large?mb=3");
  EXPECT_EQ(AsText(WebRequestBytes(large)), simulator_->Get("/__test/large?mb=3"));
}

TEST_F(WebConformance, ChunkedBodyIsJoined) {
  const std::string expected = simulator_->Get("/__test/chunked");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(WebRequest(Url("/__test/chunked")), expected);
}

TEST_F(WebConformance, TextStopsAtNulButBytesDoNot) {
  EXPECT_EQ(WebRequest(Url("/__test/nul")), "abc");
  EXPECT_EQ(AsText(WebRequestBytes(Url("/__test/nul"))), std::string("abc\0def", 7));
}

TEST_F(WebConformance, ErrorStatusStillReturnsItsBody) {
  const std::string expected = simulator_->Get("/__test/status?code=500");
  ASSERT_FALSE(expected.empty());
  std::string headers;
  EXPECT_EQ(WebRequest(Url("/__test/status?code=500"), {}, std::nullopt, {}, {}, &headers),
            expected);
  EXPECT_EQ(headers.rfind("HTTP/1.1 500", 0), 0u) << headers;
}

TEST_F(WebConformance, RedirectIsFollowed) {
  std::string headers;
  const SeenRequest seen(WebRequest(Url("/__test/redirect?to=/__test/echo%3Fhop%3D2"), {},
                                    std::nullopt, {}, {}, &headers));
  EXPECT_EQ(seen.requestLine.rfind("GET /__test/echo", 0), 0u) << seen.requestLine;
  EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
}

// As WinINet does, a POST answered by 302 goes on as a GET without its body or form lines.
TEST_F(WebConformance, RedirectedPostGoesOnAsGet) {
  const SeenRequest seen(
      WebRequest(Url("/__test/redirect?to=/__test/echo"), "POST", std::nullopt, {}, "a=1"));
  EXPECT_EQ(seen.requestLine, "GET /__test/echo HTTP/1.1");
  EXPECT_TRUE(seen.Named("Content-Type").empty());
  EXPECT_TRUE(seen.Named("Content-Length").empty());
  EXPECT_EQ(seen.body, "");
}

TEST_F(WebConformance, ResponseHeadersHoldTheRawBlock) {
  for (int lines : {1, 100}) {
    std::string headers = "untouched";
    WebRequest(Url("/__test/headers?n=" + std::to_string(lines)), {}, std::nullopt, {}, {},
               &headers);
    EXPECT_EQ(headers.rfind("HTTP/1.1 200", 0), 0u) << headers;
    const std::size_t end = headers.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos) << headers;
    // The block is whole: exactly one blank line, at its end, and at least `lines` lines.
    EXPECT_EQ(end + 4, headers.size());
    EXPECT_GE(std::count(headers.begin(), headers.end(), '\n'), lines + 1);
  }
}

TEST_F(WebConformance, CookiesLastAcrossCallsAndThreads) {
  WebRequest(Url("/__test/setcookie?name=eqMain&value=m1"));
  std::string seenByThread;
  std::thread([&] {
    seenByThread = WebRequest(Url("/__test/cookies"));
    WebRequest(Url("/__test/setcookie?name=eqThread&value=t1"));
  }).join();
  const std::string seenByMain = WebRequest(Url("/__test/cookies"));

  EXPECT_NE(seenByThread.find("eqMain=m1"), std::string::npos) << seenByThread;
  EXPECT_NE(seenByMain.find("eqMain=m1"), std::string::npos) << seenByMain;
  EXPECT_NE(seenByMain.find("eqThread=t1"), std::string::npos) << seenByMain;
}

TEST_F(WebConformance, ConnectionClosedMidBodyKeepsWhatArrived) {
  EXPECT_EQ(WebRequestBytes(Url("/__test/close-mid-body")).size(), 100u);
}

TEST_F(WebConformance, UnreachableServerGivesEmptyResults) {
  // Nothing listens on port 1 of the loopback address.
  std::string headers = "untouched";
  EXPECT_EQ(WebRequest("http://127.0.0.1:1/", {}, std::nullopt, {}, {}, &headers), "");
  EXPECT_TRUE(WebRequestBytes("http://127.0.0.1:1/x").empty());
  // No answer, so no status line; WinINet may still hand back a bare CR LF.
  EXPECT_EQ(headers.find("untouched"), std::string::npos);
  EXPECT_EQ(headers.find("HTTP/"), std::string::npos) << headers;
}

// The program's own limited form: why it failed, or nothing when the answer came whole.
TEST_F(WebConformance, LimitedRequestSaysWhyOrNothing) {
  using std::chrono::milliseconds;
  const struct {
    const char* target;
    eq::web::FetchLimits limits;
    std::size_t size;     // of the body handed back
    std::string error;    // the start of it
  } cases[] = {
      {"/__test/bytes?n=1000", {milliseconds(0), 1000, {}}, 1000, ""},
      {"/__test/bytes?n=1001", {milliseconds(0), 1000, {}}, 0,
       "the page is larger than the limit of 1000 bytes"},
      {"/__test/status?code=404", {}, 11, ""},  // an error page is still a page
      {"/__test/bytes?n=0", {}, 0, "empty answer"},
      {"/__test/status?code=204", {}, 0, "empty answer"},
      {"/__test/status?code=304", {}, 0, "HTTP 304"},
      {"/__test/stall", {milliseconds(300), 0, {}}, 0, "timed out"},
      {"/__test/redirect?to=/__test/nul", {milliseconds(30000), 100, {}}, 7, ""},
  };
  for (const auto& c : cases) {
    const Fetched fetched = WebRequestWithin(Url(c.target), c.limits);
    EXPECT_EQ(fetched.body.size(), c.size) << c.target;
    EXPECT_EQ(fetched.error.substr(0, c.error.size()), c.error) << c.target;
    EXPECT_EQ(fetched.error.empty(), c.error.empty()) << c.target << ": " << fetched.error;
  }
}

// The one slow case: a server that never answers is given up on by the 18 s time-outs, long
// before the simulator itself would close the connection after 60 s.
TEST_F(WebConformance, SilentServerIsGivenUpOn) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WebRequestBytes(Url("/__test/stall")).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(50));
}

}  // namespace
