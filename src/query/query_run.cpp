// The one query routine behind the window's worker and the command line.
#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "base/bytes.h"
#include "query/query.h"
#include "web/web.h"

namespace eq::query {
namespace {

// 0 to 9999. Each thread has its own generator, so parallel queries never share one.
int DrawRandomPart() {
  thread_local std::mt19937 generator = [] {
    std::random_device device;
    std::seed_seq seed{
        device(), static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()),
        static_cast<unsigned>(std::hash<std::thread::id>{}(std::this_thread::get_id()))};
    return std::mt19937(seed);
  }();
  return static_cast<int>(generator() % 10000);
}

}  // namespace

std::string CaptchaUrl(std::string_view trackingHost) {
  std::string url = "http://";
  url += trackingHost;
  url += "/images?id=11&type=youzhengguonei&random=99999";
  return url;
}

QueryAnswer RunQuery(const QueryInput& input) {
  QueryAnswer answer;
  const std::string number = RemoveTrailingSpaces(input.number);
  answer.url = BuildQueryUrl(input.host, DrawRandomPart(), input.courierCode, number,
                             IsDomesticPost(input.courierCode) ? input.captchaCode : "");
  std::string page;
  {
    // The body as text up to its first NUL, decoded into one buffer of its own; the body goes
    // before the page is read.
    const Bytes body = web::WebRequestBytes(answer.url, input.limits, answer.error);
    const auto* text = reinterpret_cast<const char*>(body.data());
    const std::string_view received(text, std::find(body.begin(), body.end(), 0) - body.begin());
    if (received.empty()) return answer;  // NoAnswer
    page = input.pageCodePage == PageCodePage::Ansi ? web::UrlDecode(received)
                                                    : web::UrlDecodeToGbk(received);
  }
  answer.outcome = Recognise(std::move(page));
  return answer;
}

}  // namespace eq::query
