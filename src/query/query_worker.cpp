// One tracking query, run on a worker thread of its own.
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "query/query.h"
#include "web/web.h"

namespace eq::query {
namespace {

constexpr std::string_view kDomesticPostCode = "youzhengguonei";
constexpr std::string_view kProgressText =
    "\xD5\xFD\xD4\xDA\xB2\xE9\xD1\xAF\xA3\xA1\xC7\xEB\xC9\xD4\xBA\xF2\xA3\xA1";  // 正在查询！请稍候！

// 0 to 9999. Each thread has its own generator, so runs on parallel threads never share one.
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

QueryWorker::QueryWorker(QueryControls& controls, std::string trackingHost)
    : controls_(controls), trackingHost_(std::move(trackingHost)) {}

void QueryWorker::Run() {
  try {
    controls_.SetQueryButtonEnabled(false);
    controls_.SetResultText(kProgressText);
    const int index = controls_.SelectedCourierIndex();
    const std::string courier = controls_.CourierText(index);
    const std::string number = RemoveTrailingSpaces(controls_.NumberText());
    const std::string code = CourierCode(courier);
    const int randomPart = DrawRandomPart();
    std::string captchaCode;
    if (code == kDomesticPostCode) captchaCode = controls_.CaptchaText();
    const std::string url = BuildQueryUrl(trackingHost_, randomPart, code, number, captchaCode);
    const std::string page = web::UrlDecode(web::WebRequest(url));
    controls_.SetResultText(Extract(page));
  } catch (...) {
    // Out of memory, most likely: the user still gets an answer instead of the progress text.
    try {
      controls_.SetResultText(Extract({}));
    } catch (...) {
    }
  }
  // The button comes back after every outcome; nothing else guards against a second query.
  try {
    controls_.SetQueryButtonEnabled(true);
  } catch (...) {
  }
}

}  // namespace eq::query
