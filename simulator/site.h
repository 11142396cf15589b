// The simulated tracking site: its pages, captcha sessions, rate limit, faults and test hooks.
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

  // Answers one request on `fd` and closes it. `client` is the peer's address.
  void Serve(int fd, const Request& request, const std::string& client);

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
  void ServeTestHook(int fd, const Request& request);
  std::string PageFor(const Request& request, const std::string& number,
                      Layout layout = Layout::kFull);

  // The faults a postid can name ("F-NAME-[N-]REST") and the hooks under /__test/, each one
  // row of a table with its handler, so nothing is listed without being handled.
  struct Fault;
  struct FaultRow;
  struct HookRow;
  static const FaultRow kFaults[];
  static const HookRow kHooks[];
  static const FaultRow* ParseFault(const std::string& postid, Fault& fault);

  SiteOptions options_;
  std::mutex mutex_;
  std::string log_;
  std::map<std::string, std::string> sessionCodes_;  // JSESSIONID -> code of its last image
  std::string lastCode_;
  ImageFormat imageFormat_;
  int nextImageDelayMs_ = 0;  // test hook: holds back the next image only
  std::map<std::string, ClientRecord> clients_;
};

// The JSESSIONID value in a Cookie header, or empty.
std::string SessionFromCookie(const std::string& cookieHeader);

}  // namespace sim
