// The simulated tracking site: its pages, captcha sessions, rate limit and faults, and the few
// controls the test hooks (test_hooks.h) read and set.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "captcha_image.h"
#include "http.h"
#include "pages.h"

namespace sim {

struct SiteOptions {
  int blockLimit = 1000;   // more queries than this within blockWindow seconds block a client
  int blockWindow = 60;
  int blockSeconds = 60;
  ImageFormat imageFormat = ImageFormat::kBmp;
};

class Site {
 public:
  explicit Site(SiteOptions options);

  // Logs and answers one request of the site on `fd`. `client` is the peer's address.
  void Serve(int fd, const Request& request, const std::string& client);

  // For the test hooks. The log holds every request served, as received; `clear` empties it.
  std::string RequestLog(bool clear);
  // The code of the session's last image, or with no session of the last image of all; empty
  // when there is none.
  std::string CaptchaCode(const std::string* session);
  void SetImageFormat(ImageFormat format);
  // The next image only: held back `ms` before it is sent, or sent `bytesPerSecond` at a time.
  void HoldNextImage(int ms);
  void TrickleNextImage(int bytesPerSecond);

 private:
  using Clock = std::chrono::steady_clock;
  struct ClientRecord {
    std::deque<Clock::time_point> queries;
    Clock::time_point blockedUntil{};
  };

  void Log(const Request& request);
  bool CountQueryAndCheckBlocked(const std::string& client);
  void ServeResult(int fd, const Request& request, const std::string& client);
  void ServeResultFor(int fd, const Request& request, const std::string& postid);
  void ServeCaptcha(int fd, const Request& request);
  std::string PageFor(const Request& request, const std::string& number,
                      Layout layout = Layout::kFull);

  // The faults a postid can name ("F-NAME-[N-]REST"), each one row of a table with its
  // handler, so nothing is listed without being handled.
  struct Fault;
  struct FaultRow;
  static const FaultRow kFaults[];
  static const FaultRow* ParseFault(const std::string& postid, Fault& fault);

  SiteOptions options_;
  std::mutex mutex_;
  std::string log_;
  std::map<std::string, std::string> sessionCodes_;  // JSESSIONID -> code of its last image
  std::string lastCode_;
  ImageFormat imageFormat_;
  int nextImageDelayMs_ = 0;       // holds back the next image only
  int nextImageBytesPerSecond_ = 0;  // trickles the next image only; 0: sent at once
  std::map<std::string, ClientRecord> clients_;
};

// The JSESSIONID value in a Cookie header, or empty.
std::string SessionFromCookie(const std::string& cookieHeader);

}  // namespace sim
