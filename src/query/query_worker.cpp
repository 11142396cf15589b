// One tracking query, run on a worker thread of its own.
#include <string>
#include <string_view>
#include <utility>

#include "query/query.h"

namespace eq::query {
namespace {

constexpr std::string_view kProgressText =
    "\xD5\xFD\xD4\xDA\xB2\xE9\xD1\xAF\xA3\xA1\xC7\xEB\xC9\xD4\xBA\xF2\xA3\xA1";  // 正在查询！请稍候！

}  // namespace

QueryWorker::QueryWorker(QueryControls& controls, std::string trackingHost)
    : controls_(controls), trackingHost_(std::move(trackingHost)) {}

void QueryWorker::Run() {
  try {
    controls_.SetQueryButtonEnabled(false);
    controls_.SetResultText(kProgressText);
    QueryInput input;
    input.host = trackingHost_;
    input.pageCodePage = PageCodePage::Ansi;  // the window reads its pages in the system's
    const int index = controls_.SelectedCourierIndex();
    const std::string courier = controls_.CourierText(index);
    input.number = controls_.NumberText();
    input.courierCode = CourierCode(courier);
    // The captcha field is read for domestic post only.
    if (IsDomesticPost(input.courierCode)) input.captchaCode = controls_.CaptchaText();
    controls_.SetResultText(DisplayText(RunQuery(input).outcome));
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
