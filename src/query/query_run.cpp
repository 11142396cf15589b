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
#include "text/codepage.h"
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
    web::Fetched fetched = web::WebRequestWithin(answer.url, input.limits);
    answer.error = std::move(fetched.error);
    const Bytes& body = fetched.body;
    const auto* text = reinterpret_cast<const char*>(body.data());
    const std::string_view received(text, std::find(body.begin(), body.end(), 0) - body.begin());
    if (received.empty()) return answer;  // NoAnswer
    page = input.pageCodePage == PageCodePage::Ansi ? web::UrlDecode(received)
                                                    : web::UrlDecodeToGbk(received);
  }
  answer.outcome = Recognise(std::move(page));
  return answer;
}

Utf8Answer RunQueryInUtf8(const QueryInput& input) {
  QueryInput gbk = input;
  gbk.number = text::Utf8ToGbk(input.number);
  gbk.captchaCode = text::Utf8ToGbk(input.captchaCode);
  gbk.pageCodePage = PageCodePage::Gbk;
  QueryAnswer answer = RunQuery(gbk);
  Utf8Answer utf8;
  utf8.url = std::move(answer.url);
  utf8.error = std::move(answer.error);
  utf8.displayText = text::GbkToUtf8(DisplayText(answer.outcome));
  Outcome& outcome = utf8.outcome;
  outcome.kind = answer.outcome.kind;
  outcome.endsWithLineBreak = answer.outcome.endsWithLineBreak;
  for (const std::string& line : answer.outcome.lines) outcome.lines.push_back(text::GbkToUtf8(line));
  outcome.hint = text::GbkToUtf8(answer.outcome.hint);
  outcome.page = text::GbkToUtf8(answer.outcome.page);
  return utf8;
}

}  // namespace eq::query
