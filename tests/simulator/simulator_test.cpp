// The simulator's site pages, captcha sessions, rate limit, request log and faults, checked
// over plain sockets as a client would see them.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <arpa/inet.h>
#include <netinet/in.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <stb/stb_image.h>

#include "query/courier_words.h"
#include "support/simulator_process.h"

namespace eq::testing {
namespace {

using namespace std::string_literals;

const std::string kSub = "%B2%E9%D1%AF";  // 查询 in GBK
const std::string kSubRaw = "\xB2\xE9\xD1\xAF";

std::string Query(const std::string& id, const std::string& postid, const std::string& extra = "",
                  const std::string& fromWeb = "null") {
  return "/wap_result.jsp?rand=4821&id=" + id + "&fromWeb=" + fromWeb + "&postid=" + postid +
         extra + "&sub=" + kSub;
}

bool Has(const std::string& text, const std::string& needle) {
  return text.find(needle) != std::string::npos;
}

// The page kind as the tool tells it, markers tried in the tool's order.
std::string KindOf(const std::string& page) {
  if (Has(page, "查询结果如下所示")) return "result";
  if (Has(page, "请您正确填写快递单号")) return "bad-input";
  if (Has(page, "此单号无记录")) return "no-record";
  if (Has(page, "单号不正确")) return "wrong-number";
  if (Has(page, "您的IP地址被禁止访问")) return "blocked";
  if (Has(page, "验证码错误")) return "wrong-captcha";
  return "unknown";
}

std::string StatusLine(const std::string& response) {
  return response.substr(0, response.find("\r\n"));
}

std::string HeaderValue(const std::string& response, const std::string& name) {
  const std::size_t at = response.find("\r\n" + name + ": ");
  if (at == std::string::npos || at > response.find("\r\n\r\n")) return {};
  const std::size_t start = at + name.size() + 4;
  return response.substr(start, response.find("\r\n", start) - start);
}

std::string SessionOf(const std::string& response) {
  const std::string cookie = HeaderValue(response, "Set-Cookie");  // "JSESSIONID=X; Path=/"
  if (cookie.rfind("JSESSIONID=", 0) != 0) return {};
  return cookie.substr(11, cookie.find(';') - 11);
}

std::string GetWith(SimulatorProcess& sim, const std::string& target,
                    const std::string& headers = "") {
  return sim.Exchange("GET " + target + " HTTP/1.1\r\nHost: " + sim.host() + "\r\n" + headers +
                      "\r\n");
}

const std::string kCaptchaPath = "/images?id=11&type=youzhengguonei&random=99999";

// A connection left open by the test, for the faults that hold on to it.
class OpenConnection {
 public:
  OpenConnection(int port, const std::string& request) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 send(fd_, request.data(), request.size(), MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(request.size());
  }
  ~OpenConnection() { close(fd_); }
  bool connected() const { return connected_; }
  void StopSending() { shutdown(fd_, SHUT_WR); }

  // Reads what arrives until `quietMs` pass without data; false when the server closed.
  bool ReadUntilQuiet(std::string& received, int quietMs) {
    char buffer[8192];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, quietMs) <= 0) return true;
      const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      received.append(buffer, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class SimulatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new SimulatorProcess(); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(sim_->running()); }
  static SimulatorProcess* sim_;
};
SimulatorProcess* SimulatorTest::sim_ = nullptr;

TEST_F(SimulatorTest, EachFormAndNumberGivesItsPageKind) {
  struct Case {
    std::string target;
    std::string kind;
  };
  const std::string base = "/wap_result.jsp?rand=4821&id=yuantong&fromWeb=null";
  const std::vector<Case> cases = {
      {Query("yuantong", "1234567890"), "result"},
      {Query("ems", "9876543210"), "result"},
      {Query("zhongtong", "5550001111"), "result"},
      {Query("shunfeng", "0000000000"), "no-record"},
      {Query("shunfeng", "555"), "no-record"},  // any other number
      {Query("yunda", "123"), "wrong-number"},
      {Query("yunda", "CHANGED"), "unknown"},
      {Query("yunda", ""), "bad-input"},
      {Query("yunda", "%31%32%33"), "wrong-number"},  // values are percent-decoded
      {base + "&postid=1234567890&sub=" + kSubRaw, "result"},  // sub as raw GBK bytes
      {base + "&postid=1234567890&sub=%b2%e9%d1%af", "result"},  // lower-case escapes
      {Query("nosuchcourier", "1234567890"), "bad-input"},
      {Query("yuantong", "1234567890", "", ""), "bad-input"},       // fromWeb empty
      {Query("youzhengguonei", "1234567890", "&valicode=X"), "bad-input"},  // fromWeb null
      {Query("youzhengguonei", "1234567890", "", ""), "bad-input"},  // no valicode key
      {base + "&postid=1234567890", "bad-input"},                    // no sub
      {base + "&postid=1234567890&sub=%E6%9F%A5%E8%AF%A2", "bad-input"},  // sub in UTF-8
      {"/wap_result.jsp?id=yuantong&fromWeb=null&postid=1234567890&sub=" + kSub, "bad-input"},
      {"/wap_result.jsp?rand=x&id=yuantong&fromWeb=null&postid=1234567890&sub=" + kSub,
       "bad-input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string response = GetWith(*sim_, c.target);
    EXPECT_EQ(StatusLine(response), "HTTP/1.1 200 OK");
    EXPECT_EQ(HeaderValue(response, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(KindOf(ResponseBody(response)), c.kind);
  }
}

TEST_F(SimulatorTest, ResultBlockIsOneLineOfParagraphsAsTheSiteWritesIt) {
  const std::string page = sim_->Get(Query("yuantong", "1234567890"));
  const std::string start = "<p><strong>查询结果如下所示：</strong></p>";
  const std::size_t begin = page.find(start);
  const std::size_t end = page.find("<p>收藏本站</p>");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string block = page.substr(begin + start.size(), end - begin - start.size());
  EXPECT_EQ(block.find('\n'), std::string::npos);
  EXPECT_EQ(block.rfind("<p>2013-01-28 16:20&middot;上海市浦东新区公司 已收件</p>", 0), 0u);
  EXPECT_TRUE(Has(block, "<br />"));
  EXPECT_TRUE(Has(page, "\r\n"));  // other lines end in CR LF

  // The other result writes part of its text as percent escapes.
  EXPECT_TRUE(Has(sim_->Get(Query("ems", "9876543210")),
                  "&middot;%E5%B9%BF%E5%B7%9E%E5%B8%82 已揽收</p>"));
}

TEST_F(SimulatorTest, HintsOfNoRecordAndWrongNumberHoldALinkBeforeTheHintEnd) {
  const std::string hintEnd = ">></a></p><p>还没有解决问题？";
  const std::string noRecord = sim_->Get(Query("ems", "0000000000"));
  EXPECT_TRUE(Has(noRecord, "此单号无记录，请核对快递公司和单号后再试。</p><p>如仍有疑问请查看"
                            "<a href='http://wap.example.com/help.jsp'>常见问题" + hintEnd));
  const std::string wrongNumber = sim_->Get(Query("ems", "123"));
  EXPECT_TRUE(Has(wrongNumber, "单号不正确,请检查后重新输入。"
                               "<a href='http://wap.example.com/rule.jsp'>单号规则" + hintEnd));
}

TEST_F(SimulatorTest, DomesticPostAnswersOnlyTheCodeOfItsSessionsLastImage) {
  const std::string first = GetWith(*sim_, kCaptchaPath);
  const std::string session = SessionOf(first);
  ASSERT_EQ(session.size(), 32u);
  EXPECT_EQ(HeaderValue(first, "Content-Type"), "image/bmp");
  EXPECT_EQ(ResponseBody(first).substr(0, 2), "BM");
  const std::string code = sim_->CaptchaCode(session);
  ASSERT_EQ(code.size(), 4u);
  EXPECT_EQ(sim_->CaptchaCode(), code);
  const std::string cookie = "Cookie: JSESSIONID=" + session + "\r\n";

  auto kind = [&](const std::string& valicode, const std::string& headers) {
    return KindOf(ResponseBody(
        GetWith(*sim_, Query("youzhengguonei", "1234567890", "&valicode=" + valicode, ""), headers)));
  };
  EXPECT_EQ(kind(code, cookie), "result");
  EXPECT_EQ(kind(code, cookie), "result");  // still valid until the next image
  EXPECT_EQ(kind(code, "Cookie: other=1;  JSESSIONID=" + session + "\r\n"), "result");
  EXPECT_EQ(kind(code, ""), "wrong-captcha");
  EXPECT_EQ(kind(code, "Cookie: JSESSIONID=SOMEONEELSE\r\n"), "wrong-captcha");
  EXPECT_EQ(kind("", cookie), "wrong-captcha");
  EXPECT_EQ(KindOf(ResponseBody(GetWith(
                *sim_, Query("youzhengguonei", "123", "&valicode=" + code, ""), cookie))),
            "wrong-number");

  // A session that has its cookie gets no new one, and its next image replaces the code.
  std::string next;
  for (int i = 0; i < 5 && (next.empty() || next == code); ++i) {
    const std::string again = GetWith(*sim_, kCaptchaPath, cookie);
    EXPECT_EQ(HeaderValue(again, "Set-Cookie"), "");
    next = sim_->CaptchaCode(session);
  }
  ASSERT_NE(next, code);
  EXPECT_EQ(kind(code, cookie), "wrong-captcha");
  EXPECT_EQ(kind(next, cookie), "result");
  EXPECT_EQ(sim_->CaptchaCode("NOSUCHSESSION"), "");
}

// A number of one courier: its record under that courier, "no record" under each of the others
// (domestic post asked with its captcha right), and its faults' REST the same.
TEST_F(SimulatorTest, ANumberOfOneCourierHasItsRecordUnderThatCourierOnly) {
  const std::string session = SessionOf(GetWith(*sim_, kCaptchaPath));
  const std::string cookie = "Cookie: JSESSIONID=" + session + "\r\n";
  const std::string code = sim_->CaptchaCode(session);
  auto page = [&](const std::string& courier, const std::string& postid) {
    if (courier != "youzhengguonei") return sim_->Get(Query(courier, postid));
    return ResponseBody(GetWith(*sim_, Query(courier, postid, "&valicode=" + code, ""), cookie));
  };
  struct Parcel {
    std::string number, courier, sample;
  };
  for (const Parcel& parcel : {Parcel{"75100000000001", "zhongtong", "1234567890"},
                               Parcel{"433000000000002", "shentong", "9876543210"},
                               Parcel{"400000000003", "shentong", "1234567890"},
                               Parcel{"400000000006", "tiantian", "5550001111"}}) {
    for (const query::CourierWords& words : query::kCourierWords) {
      const std::string courier(words.code);
      const std::string got = page(courier, parcel.number);
      if (courier == parcel.courier) {
        EXPECT_EQ(got, sim_->Get(Query(courier, parcel.sample))) << parcel.number;
      } else {
        EXPECT_EQ(KindOf(got), "no-record") << parcel.number << " under " << courier;
      }
    }
  }
  // Domestic post is asked like the others once its captcha is right; the captcha comes first.
  EXPECT_EQ(KindOf(ResponseBody(GetWith(*sim_, Query("youzhengguonei", "75100000000001",
                                                     "&valicode=", ""), cookie))),
            "wrong-captcha");
  // The samples keep their record under every courier, other numbers have none anywhere.
  EXPECT_EQ(KindOf(sim_->Get(Query("tiantian", "1234567890"))), "result");
  EXPECT_EQ(KindOf(sim_->Get(Query("zhongtong", "75100000000002"))), "no-record");
  // A fault's REST: the same rule under the query's courier.
  EXPECT_EQ(sim_->Get(Query("zhongtong", "F-DELAY-10-75100000000001")),
            sim_->Get(Query("zhongtong", "1234567890")));
  EXPECT_EQ(KindOf(sim_->Get(Query("yunda", "F-DELAY-10-75100000000001"))), "no-record");
  EXPECT_EQ(KindOf(sim_->Get(Query("shentong", "F-CHUNKED-400000000003"))), "result");
}

TEST(SimulatorHelpTest, ListsTheNumbersOfOneCourier) {
  FILE* help = popen(EQ_SIMULATOR_BINARY " --help", "r");
  ASSERT_NE(help, nullptr);
  std::string text;
  char buffer[512];
  while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, help)) text.append(buffer, n);
  EXPECT_EQ(pclose(help), 0);
  EXPECT_TRUE(Has(text, "usage: tracking_simulator")) << text;
  for (const char* row : {"75100000000001   zhongtong  the record of 1234567890",
                          "433000000000002  shentong   the record of 9876543210",
                          "400000000003     shentong   the record of 1234567890",
                          "400000000006     tiantian   the record of 5550001111"}) {
    EXPECT_TRUE(Has(text, row)) << row;
  }
}

TEST_F(SimulatorTest, CaptchaImagesDecodeInEveryFormatAndFaultFormatsDoNot) {
  struct Case {
    const char* format;
    const char* contentType;
    const char* magic;
  };
  const Case cases[] = {
      {"gif", "image/gif", "GIF89a"},
      {"jpeg", "image/jpeg", "\xFF\xD8\xFF"},
      {"bmp", "image/bmp", "BM"},
  };
  std::vector<std::vector<unsigned char>> drawn;  // same code in every good format
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    ASSERT_EQ(sim_->Get(std::string("/__test/image-format?f=") + c.format), "ok\n");
    const std::string response = GetWith(*sim_, kCaptchaPath);
    EXPECT_EQ(HeaderValue(response, "Content-Type"), c.contentType);
    const std::string image = ResponseBody(response);
    EXPECT_EQ(image.rfind(c.magic, 0), 0u);
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(image.data()),
                              static_cast<int>(image.size()), &width, &height, &channels, 1);
    ASSERT_NE(pixels, nullptr);
    {
      EXPECT_EQ(width, 60);
      EXPECT_EQ(height, 22);
      int ink = 0;
      for (int i = 0; i < width * height; ++i) ink += pixels[i] < 128;
      EXPECT_GT(ink, 4 * 20);  // four glyphs' worth of dark pixels on light paper
      EXPECT_LT(ink, width * height / 2);
      stbi_image_free(pixels);
    }
  }
  EXPECT_EQ(sim_->Get("/__test/image-format?f=png"), "unknown format\n");
}

TEST_F(SimulatorTest, FaultImageFormatsGiveBrokenPictures) {
  const std::string whole = sim_->Get(kCaptchaPath);
  ASSERT_EQ(sim_->Get("/__test/image-format?f=truncated"), "ok\n");
  const std::string truncated = sim_->Get(kCaptchaPath);
  EXPECT_EQ(truncated.size(), whole.size() / 2);
  EXPECT_EQ(truncated.substr(0, 6), whole.substr(0, 6));  // the head still claims the whole size

  ASSERT_EQ(sim_->Get("/__test/image-format?f=huge"), "ok\n");
  const std::string huge = sim_->Get(kCaptchaPath);
  EXPECT_EQ(huge.substr(18, 8), "\x30\x75\0\0\x30\x75\0\0"s);  // 30000 x 30000
  EXPECT_LT(huge.size(), 1000u);

  ASSERT_EQ(sim_->Get("/__test/image-format?f=garbage"), "ok\n");
  const std::string garbage = sim_->Get(kCaptchaPath);
  int width = 0, height = 0, channels = 0;
  EXPECT_EQ(stbi_load_from_memory(reinterpret_cast<const unsigned char*>(garbage.data()),
                                  static_cast<int>(garbage.size()), &width, &height, &channels, 1),
            nullptr);
  EXPECT_EQ(sim_->CaptchaCode().size(), 4u);  // a code is remembered all the same

  ASSERT_EQ(sim_->Get("/__test/image-format?f=bmp"), "ok\n");
}

TEST_F(SimulatorTest, TheNextImageAloneIsHeldBackOrTrickled) {
  const std::string whole = sim_->Get(kCaptchaPath);
  for (const char* refused : {"bps=0", "bps=1001", "bps=x", ""}) {
    EXPECT_EQ(StatusLine(GetWith(*sim_, std::string("/__test/image-trickle?") + refused)),
              "HTTP/1.1 400 Bad Request")
        << refused;
  }
  EXPECT_EQ(StatusLine(GetWith(*sim_, "/__test/image-delay?ms=60001")), "HTTP/1.1 400 Bad Request");

  // Four bytes a second: the head comes whole at once, the image a byte at a time.
  ASSERT_EQ(sim_->Get("/__test/image-trickle?bps=4"), "ok\n");
  OpenConnection trickled(sim_->port(), "GET " + kCaptchaPath + " HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(trickled.connected());
  std::string received;
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(trickled.ReadUntilQuiet(received, 150));
  const std::size_t bodyStart = received.find("\r\n\r\n");
  ASSERT_NE(bodyStart, std::string::npos) << received;
  EXPECT_EQ(HeaderValue(received, "Content-Length"), std::to_string(whole.size()));
  const std::size_t arrived = received.size() - bodyStart - 4;
  EXPECT_GE(arrived, 1u);
  EXPECT_LE(arrived, 30u);
  EXPECT_EQ(received.substr(bodyStart + 4, 2), "BM");

  // The image behind it goes at once, and whole.
  const std::string next = GetWith(*sim_, kCaptchaPath);
  EXPECT_EQ(ResponseBody(next).size(), whole.size());

  ASSERT_EQ(sim_->Get("/__test/image-delay?ms=300"), "ok\n");
  OpenConnection held(sim_->port(), "GET " + kCaptchaPath + " HTTP/1.1\r\n\r\n");
  std::string nothing;
  EXPECT_TRUE(held.ReadUntilQuiet(nothing, 100));
  EXPECT_EQ(nothing, "");
  EXPECT_EQ(ResponseBody(GetWith(*sim_, kCaptchaPath)).size(), whole.size());
}

TEST_F(SimulatorTest, ATrickledImageArrivesWholeAndTheConnectionThenCloses) {
  // JPEG, the smallest picture, to keep a byte a millisecond short.
  ASSERT_EQ(sim_->Get("/__test/image-format?f=jpeg"), "ok\n");
  ASSERT_EQ(sim_->Get("/__test/image-trickle?bps=1000"), "ok\n");
  OpenConnection trickled(sim_->port(), "GET " + kCaptchaPath + " HTTP/1.1\r\n\r\n");
  std::string received;
  const bool stillOpen = trickled.ReadUntilQuiet(received, 3000);
  EXPECT_EQ(sim_->Get("/__test/image-format?f=bmp"), "ok\n");  // before anything can stop the test
  EXPECT_FALSE(stillOpen);
  const std::size_t bodyStart = received.find("\r\n\r\n");
  ASSERT_NE(bodyStart, std::string::npos);
  const std::string image = received.substr(bodyStart + 4);
  EXPECT_EQ(HeaderValue(received, "Content-Length"), std::to_string(image.size()));
  EXPECT_EQ(image.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(image.substr(image.size() - 2), "\xFF\xD9");
  // The site is still there after the last byte.
  EXPECT_EQ(ResponseBody(GetWith(*sim_, kCaptchaPath)).substr(0, 2), "BM");
  EXPECT_TRUE(sim_->running());
}

TEST_F(SimulatorTest, UnknownPathsAndHooksAreAnswered404) {
  struct Case {
    std::string target;
    std::string body;
  };
  const std::string page = "<html><body><p>404 Not Found</p></body></html>\r\n";
  const std::vector<Case> cases = {
      {"/nowhere", page},
      {"/images?id=12&type=youzhengguonei", page},  // not the site's own image address
      {"/__test/nosuch", "no such hook\n"},
      {"/__test/", "no such hook\n"},
      {"/__test/logs", "no such hook\n"},  // a hook's name is matched whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string response = GetWith(*sim_, c.target);
    EXPECT_EQ(StatusLine(response), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(ResponseBody(response), c.body);
  }
}

TEST_F(SimulatorTest, AbsoluteFormTargetsAreServedByTheirPath) {
  // As a client sends them to a proxy.
  EXPECT_EQ(ResponseBody(sim_->Exchange(
                "GET http://" + sim_->host() + "/__test/cookies?x=1 HTTP/1.1\r\nCookie: a=1\r\n\r\n")),
            "a=1");
  EXPECT_EQ(StatusLine(sim_->Exchange("GET http://" + sim_->host() + " HTTP/1.1\r\n\r\n")),
            "HTTP/1.1 404 Not Found");  // no path is "/"
}

TEST_F(SimulatorTest, LogHoldsEachSiteRequestExactlyAsReceivedButNoHook) {
  sim_->ClearLog();
  const std::string get = "GET " + Query("ems", "123") +
                          " HTTP/1.1\r\nhost: 127.0.0.1\r\nX-Odd:   spaced  \r\n\r\n";
  const std::string post = "POST /wap_result.jsp HTTP/1.1\r\nContent-Length: 5\r\n\r\na=b&c";
  sim_->Exchange(get);
  sim_->Get("/__test/echo");
  sim_->Exchange(post);
  GetWith(*sim_, "/nowhere");  // unknown paths are answered 404 and still logged
  const std::string nowhere = "GET /nowhere HTTP/1.1\r\nHost: " + sim_->host() + "\r\n\r\n";
  EXPECT_EQ(sim_->RequestLog(), get + post + "\r\n\r\n" + nowhere);
  sim_->ClearLog();
  EXPECT_EQ(sim_->RequestLog(), "");
}

TEST_F(SimulatorTest, MalformedRequestsAreAnswered400) {
  const std::vector<std::string> requests = {
      "garbage\r\n\r\n",
      "GET\r\n\r\n",
      " /x HTTP/1.1\r\n\r\n",  // no method
      "GET /x\r\n\r\n",
      "GET /x HTTP/2.0\r\n\r\n",
      "GET noslash HTTP/1.1\r\n\r\n",
      "GET /x HTTP/1.1\r\nno colon here\r\n\r\n",
      "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
      "POST /x HTTP/1.1\r\nContent-Length: 99999999999\r\n\r\n",
      "POST /x HTTP/1.1\r\nContent-Length: 0000000004\r\n\r\nabcd",  // ten digits
      "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
      "GET /x HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n",
      std::string("\0\xFF\r\n\r\n", 6),
  };
  for (const std::string& request : requests) {
    SCOPED_TRACE(request.substr(0, 40));
    EXPECT_EQ(StatusLine(sim_->Exchange(request)), "HTTP/1.1 400 Bad Request");
  }
  EXPECT_TRUE(sim_->running());
}

TEST_F(SimulatorTest, BodiesTooLongOrCutShortAreAnswered400WithoutWaiting) {
  OpenConnection tooLong(sim_->port(), "POST /x HTTP/1.1\r\nContent-Length: 8388609\r\n\r\n");
  OpenConnection cutShort(sim_->port(), "POST /x HTTP/1.1\r\nContent-Length: 10\r\n\r\nabcd");
  cutShort.StopSending();
  for (OpenConnection* connection : {&tooLong, &cutShort}) {
    std::string received;
    EXPECT_FALSE(connection->ReadUntilQuiet(received, 3000));
    EXPECT_EQ(StatusLine(received), "HTTP/1.1 400 Bad Request");
  }
}

TEST_F(SimulatorTest, FaultsShapeHowThePageOfTheRestIsSent) {
  const std::string page = sim_->Get(Query("ems", "1234567890"));
  auto fetch = [&](const std::string& postid) { return GetWith(*sim_, Query("ems", postid)); };

  const std::string cut = fetch("F-CLOSE-1234567890");
  EXPECT_EQ(HeaderValue(cut, "Content-Length"), std::to_string(page.size()));
  EXPECT_EQ(cut.substr(cut.find("\r\n\r\n") + 4), page.substr(0, page.size() / 2));

  const std::string nul = ResponseBody(fetch("F-NUL-1234567890"));
  EXPECT_EQ(nul.size(), page.size() + 1);
  EXPECT_TRUE(Has(nul, std::string("<body>\0", 7)));

  const std::string exact = ResponseBody(fetch("F-512-1234567890"));
  EXPECT_EQ(exact.size(), 512u);
  EXPECT_EQ(KindOf(exact), "result");
  EXPECT_TRUE(Has(exact, "<p>收藏本站</p>"));

  const std::string failed = fetch("F-500-123");
  EXPECT_EQ(StatusLine(failed), "HTTP/1.1 500 Internal Server Error");
  EXPECT_EQ(KindOf(ResponseBody(failed)), "wrong-number");

  const std::string moved = fetch("F-REDIRECT-F-DELAY-10-123");
  EXPECT_EQ(StatusLine(moved), "HTTP/1.1 302 Found");
  const std::string location = HeaderValue(moved, "Location");
  EXPECT_EQ(location, "/wap_result.jsp?rand=4821&id=ems&fromWeb=null&postid=F-DELAY-10-123&sub=" +
                          kSub);
  EXPECT_EQ(KindOf(sim_->Get(location)), "wrong-number");
  // Empty pairs of the query are not carried into the new one.
  const std::string gappy = GetWith(
      *sim_, "/wap_result.jsp?rand=4821&&id=ems&fromWeb=null&postid=F-REDIRECT-123&sub=" + kSub + "&");
  EXPECT_EQ(HeaderValue(gappy, "Location"),
            "/wap_result.jsp?rand=4821&id=ems&fromWeb=null&postid=123&sub=" + kSub);

  const std::string chunked = fetch("F-CHUNKED-1234567890");
  EXPECT_EQ(HeaderValue(chunked, "Transfer-Encoding"), "chunked");
  EXPECT_EQ(HeaderValue(chunked, "Content-Length"), "");
  EXPECT_EQ(ResponseBody(chunked), page);

  const std::string large = sim_->Get(Query("ems", "F-LARGE-2-1234567890"));
  EXPECT_EQ(large.size(), 2u * 1024 * 1024);
  EXPECT_TRUE(large.rfind(page.substr(0, page.rfind("</body>")), 0) == 0);  // padding at the end
  EXPECT_EQ(large.substr(large.size() - 18), "</body>\r\n</html>\r\n");

  EXPECT_TRUE(Has(sim_->Get(Query("ems", "F-BADUTF8-0000000000")), "<body>\r\n<p>\xFF\xFE "));
  EXPECT_EQ(sim_->Get(Query("ems", "F-PERCENT-1")), std::string(1000, '%') + "%E5%9%4%");
  EXPECT_EQ(sim_->Get(Query("ems", "F-EMPTY-1234567890")), "");
  const std::string notFound = GetWith(*sim_, Query("ems", "F-404-1234567890"));
  EXPECT_EQ(StatusLine(notFound), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(ResponseBody(notFound), "");
  EXPECT_EQ(sim_->Get(Query("ems", "F-DELAY-20-1234567890")), page);
  EXPECT_EQ(KindOf(sim_->Get(Query("ems", "F-NOSUCH-1"))), "no-record");
}

TEST_F(SimulatorTest, AGrowingParcelGainsAParagraphAQueryUntilItsPageIsWhole) {
  const std::string page = sim_->Get(Query("yuantong", "1234567890"));
  const std::string grow = Query("yuantong", "F-GROW-1234567890");
  std::size_t last = 0;
  int queries = 0;
  for (std::string grown; grown != page && queries < 50; ++queries) {
    grown = sim_->Get(grow);
    EXPECT_GT(grown.size(), last);
    EXPECT_EQ(grown.substr(grown.find("<p>收藏本站</p>")), page.substr(page.find("<p>收藏本站</p>")));
    last = grown.size();
  }
  EXPECT_GT(queries, 2);
  EXPECT_EQ(sim_->Get(grow), page);  // and stays whole
}

TEST_F(SimulatorTest, StalledAndSilentClientsDoNotHoldUpOthers) {
  OpenConnection stall(sim_->port(), "GET " + Query("ems", "F-STALL-1234567890") +
                                         " HTTP/1.1\r\n\r\n");
  OpenConnection never(sim_->port(), "GET " + Query("ems", "F-NEVER-1234567890") +
                                         " HTTP/1.1\r\n\r\n");
  OpenConnection hook(sim_->port(), "GET /__test/stall HTTP/1.1\r\n\r\n");
  OpenConnection silent(sim_->port(), "GET /wap_res");  // never finishes its request
  ASSERT_TRUE(stall.connected() && never.connected() && hook.connected() && silent.connected());

  std::string half, nothing;
  EXPECT_TRUE(stall.ReadUntilQuiet(half, 300));  // still open after the first half
  EXPECT_TRUE(Has(half, "Content-Length: "));
  EXPECT_FALSE(Has(half, "收藏本站"));
  EXPECT_TRUE(never.ReadUntilQuiet(nothing, 100));
  EXPECT_TRUE(hook.ReadUntilQuiet(nothing, 100));
  EXPECT_EQ(nothing, "");

  EXPECT_EQ(KindOf(sim_->Get(Query("ems", "123"))), "wrong-number");
}

TEST_F(SimulatorTest, ConformanceHooksAnswerAsDocumented) {
  const std::string echoed =
      "POST /__test/echo?a=1 HTTP/1.1\r\nX-Case: MiXeD\r\nContent-Length: 4\r\n\r\nab\0c"s;
  EXPECT_EQ(ResponseBody(sim_->Exchange(echoed)), echoed);
  // Nine digits of length are read, leading zeros and all.
  const std::string padded =
      "POST /__test/echo HTTP/1.1\r\nContent-Length: 000000009\r\n\r\n123456789";
  EXPECT_EQ(ResponseBody(sim_->Exchange(padded)), padded);
  // A body longer than one read of the socket.
  const std::string big = "POST /__test/echo HTTP/1.1\r\nContent-Length: 100000\r\n\r\n" +
                          std::string(100000, 'b');
  EXPECT_EQ(ResponseBody(sim_->Exchange(big)), big);

  const std::string bytes = sim_->Get("/__test/bytes?n=1000");
  ASSERT_EQ(bytes.size(), 1000u);
  EXPECT_EQ(bytes.substr(0, 3), "abc");
  EXPECT_EQ(bytes[999], static_cast<char>('a' + 999 % 26));
  EXPECT_EQ(sim_->Get("/__test/bytes?n=0"), "");
  EXPECT_EQ(sim_->Get("/__test/large?mb=1").size(), 1024u * 1024);
  EXPECT_EQ(sim_->Get("/__test/nul"), std::string("abc\0def", 7));
  EXPECT_EQ(ResponseBody(GetWith(*sim_, "/__test/chunked")), "abc" + std::string(1000, 'x') + "def");

  const std::string redirect = GetWith(*sim_, "/__test/redirect?to=%2F__test%2Fnul");
  EXPECT_EQ(StatusLine(redirect), "HTTP/1.1 302 Found");
  EXPECT_EQ(HeaderValue(redirect, "Location"), "/__test/nul");
  EXPECT_EQ(StatusLine(GetWith(*sim_, "/__test/redirect?to=%2Fa%0D%0AX:%20y")),
            "HTTP/1.1 400 Bad Request");

  const std::string status = GetWith(*sim_, "/__test/status?code=404");
  EXPECT_EQ(StatusLine(status), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(ResponseBody(status), "status 404\n");
  EXPECT_EQ(StatusLine(GetWith(*sim_, "/__test/status?code=204")), "HTTP/1.1 204 No Content");
  EXPECT_EQ(ResponseBody(GetWith(*sim_, "/__test/status?code=200")), "status 200\n");

  const std::string cookie = GetWith(*sim_, "/__test/setcookie?name=k&value=v1");
  EXPECT_EQ(HeaderValue(cookie, "Set-Cookie"), "k=v1; Path=/");
  for (const char* refused : {"name=&value=v", "name=k%0D%0AX:%20y&value=v", "name=k&value=v%0A"}) {
    EXPECT_EQ(StatusLine(GetWith(*sim_, std::string("/__test/setcookie?") + refused)),
              "HTTP/1.1 400 Bad Request")
        << refused;
  }
  EXPECT_EQ(ResponseBody(GetWith(*sim_, "/__test/cookies", "Cookie: a=1\r\nCookie: b=2\r\n")),
            "a=1; b=2");
  EXPECT_EQ(sim_->Get("/__test/cookies"), "");

  const std::string many = GetWith(*sim_, "/__test/headers?n=100");
  EXPECT_TRUE(Has(many, "\r\nX-Filler-99: "));
  EXPECT_GT(many.find("\r\n\r\n"), 100u * 40);
  EXPECT_EQ(ResponseBody(many), "ok\n");

  const std::string cutShort = GetWith(*sim_, "/__test/close-mid-body");
  EXPECT_EQ(HeaderValue(cutShort, "Content-Length"), "1000");
  EXPECT_EQ(cutShort.substr(cutShort.find("\r\n\r\n") + 4), std::string(100, 'x'));
}

TEST_F(SimulatorTest, DecimalArgumentsAreTwelveDigitsAtMostAndUpToTheHooksMaximum) {
  struct Case {
    std::string target;
    std::string statusLine;
    std::string body;
  };
  const std::string refused = "HTTP/1.1 400 Bad Request";
  const std::vector<Case> cases = {
      {"/__test/bytes?n=", refused, "n?\n"},
      {"/__test/bytes?n=000000000009", "HTTP/1.1 200 OK", "abcdefghi"},  // twelve digits
      {"/__test/bytes?n=0000000000009", refused, "n?\n"},                // thirteen
      {"/__test/bytes?n=1:", refused, "n?\n"},  // ':' comes just after '9'
      {"/__test/bytes?n=/", refused, "n?\n"},   // '/' just before '0'
      {"/__test/bytes?n=-1", refused, "n?\n"},
      {"/__test/bytes?n=1073741825", refused, "n?\n"},  // one over 1 GiB
      {"/__test/status?code=999", "HTTP/1.1 999 Status", "status 999\n"},
      {"/__test/status?code=1000", refused, "code?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string response = GetWith(*sim_, c.target);
    EXPECT_EQ(StatusLine(response), c.statusLine);
    EXPECT_EQ(ResponseBody(response), c.body);
  }
}

TEST_F(SimulatorTest, TheBytesHookClosesRightAfterItsLastByte) {
  for (const std::string& n : {"0"s, "30"s}) {
    SCOPED_TRACE(n);
    OpenConnection connection(sim_->port(), "GET /__test/bytes?n=" + n + " HTTP/1.1\r\n\r\n");
    std::string received;
    EXPECT_FALSE(connection.ReadUntilQuiet(received, 3000));  // closed, not just quiet
    EXPECT_EQ(ResponseBody(received), n == "0" ? "" : "abcdefghijklmnopqrstuvwxyzabcd");
  }
}

TEST_F(SimulatorTest, ChunkedAnswerIsFramedExactly) {
  const std::string response = sim_->Exchange("GET /__test/chunked HTTP/1.1\r\n\r\n");
  const std::size_t bodyStart = response.find("\r\n\r\n");
  ASSERT_NE(bodyStart, std::string::npos);
  EXPECT_EQ(HeaderValue(response, "Transfer-Encoding"), "chunked");
  // "abc", 1000 'x', "def" in pieces of 1, 7, 100, 511 and the 387 left; nothing after the
  // last chunk.
  const std::string x(1000, 'x');
  EXPECT_EQ(response.substr(bodyStart + 4),
            "1\r\na\r\n"
            "7\r\nbc" + x.substr(0, 5) + "\r\n"
            "64\r\n" + x.substr(0, 100) + "\r\n"
            "1ff\r\n" + x.substr(0, 511) + "\r\n"
            "183\r\n" + x.substr(0, 384) + "def\r\n"
            "0\r\n\r\n");
}

TEST(SimulatorRateLimit, MoreQueriesThanTheLimitBlockTheClientForAWhile) {
  SimulatorProcess sim({"--block-limit", "3", "--block-window", "60", "--block-seconds", "1"});
  ASSERT_TRUE(sim.running());
  const std::string query = Query("ems", "1234567890");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(KindOf(sim.Get(query)), "result") << i;
  EXPECT_EQ(KindOf(sim.Get(query)), "blocked");
  EXPECT_EQ(KindOf(sim.Get(Query("ems", ""))), "blocked");  // before any other check
  EXPECT_EQ(sim.Get(kCaptchaPath).substr(0, 2), "BM");      // images are not queries
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  EXPECT_EQ(KindOf(sim.Get(query)), "result");
}

TEST(SimulatorProcessOptions, StartsWithTheImageFormatAndShutsDownOnRequest) {
  SimulatorProcess sim({"--image-format", "jpeg"});
  ASSERT_TRUE(sim.running());
  EXPECT_EQ(sim.Get(kCaptchaPath).substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(sim.Get("/__test/shutdown"), "bye\n");
  for (int i = 0; i < 100 && sim.running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(sim.running());
}

}  // namespace
}  // namespace eq::testing
