#include "desk_events_win32.h"

#include <chrono>
#include <utility>

#include "query/query.h"

namespace eq::list {

using parcels::Parcel;

void WindowEvents::Post(std::function<void(DeskListener&)> call) {
  queue_.Post([this, call = std::move(call)] { call(listener_); });
}

void WindowEvents::Changed(const parcels::Change& change) {
  Post([id = change.parcel.id, notice = NoticeOf(change.parcel, change.newLines)](DeskListener& to) {
    to.Noticed(id, notice);
  });
}

void WindowEvents::Recorded(const Parcel& parcel) {
  Post([parcel](DeskListener& to) { to.Recorded(parcel); });
}

void WindowEvents::Busy(bool busy) {
  Post([busy](DeskListener& to) { to.Busy(busy); });
}

void WindowEvents::StoreFailed(const std::string& why) {
  Post([why](DeskListener& to) { to.StoreFailed(why); });
}

void WindowEvents::Wrote(const WriteDone& done) {
  Post([done](DeskListener& to) { to.Wrote(done); });
}

void WindowEvents::SetHost(std::string host) {
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
}

parcels::CaptchaAnswer WindowEvents::CaptchaCode(const Parcel& parcel) {
  const parcels::CaptchaAnswer unanswered{parcels::CaptchaAnswer::Kind::Unanswered, {}};
  // Asked only while the window is shown; hidden, the parcel waits and its row says so.
  const auto waits = [&] {
    if (!closing_.stop_requested()) Post([id = parcel.id](DeskListener& to) { to.WaitsForCode(id); });
    return unanswered;
  };
  if (!listener_.Shown()) return waits();
  for (;;) {
    web::FetchLimits limits;
    limits.deadline = std::chrono::seconds(60);
    limits.maxBodyBytes = 1024 * 1024;
    limits.stop = closing_.get_token();
    std::string host;
    {
      std::lock_guard lock(mutex_);
      host = host_;
    }
    // Downloaded and decoded here, as the window does it, so the dialog only shows it.
    const query::CaptchaImage image = query::DownloadCaptcha(host, limits);
    if (closing_.stop_requested()) return unanswered;
    captcha::Picture picture = image.error.empty() ? captcha::PictureFromBytes(image.bytes) : captcha::Picture();
    if (!picture) return {parcels::CaptchaAnswer::Kind::NoImage, {}};
    auto ask = std::make_shared<CaptchaAsk>();
    ask->parcel = parcel;
    ask->picture = std::move(picture);
    // Posted: if the window is gone, the task and the ask go with the queue, and Close ends
    // the wait.
    Post([ask](DeskListener& to) { to.AskCaptcha(ask); });
    CaptchaAsk::Reply reply;
    std::string code;
    {
      std::unique_lock lock(mutex_);
      answered_.wait(lock, [&] { return ask->reply != CaptchaAsk::Reply::None || closing_.stop_requested(); });
      reply = ask->reply;
      code = ask->code;
    }
    if (reply == CaptchaAsk::Reply::Code) return {parcels::CaptchaAnswer::Kind::Code, code};
    if (reply != CaptchaAsk::Reply::Another) return waits();
  }
}

void WindowEvents::Answer(CaptchaAsk& ask, CaptchaAsk::Reply reply, std::string code) {
  std::lock_guard lock(mutex_);
  ask.reply = reply;
  ask.code = std::move(code);
  answered_.notify_all();
}

void WindowEvents::Close() {
  std::lock_guard lock(mutex_);
  closing_.request_stop();
  answered_.notify_all();
}

void Opening::Run(const std::string& path) {
  Result result;
  try {
    if (path.empty()) throw parcels::StoreError("no place for the parcel list: LOCALAPPDATA is not set");
    result.store.emplace(parcels::Store::Open(path));
    result.store->SetBusyTimeout(std::chrono::milliseconds(2000));
  } catch (const std::exception& error) {
    result.store.reset();
    result.why = error.what();
  }
  if (result.store) {
    try {
      result.store->Snapshot([&] {
        result.dataVersion = result.store->DataVersion();
        result.store->ForEachParcel(true, [&](const Parcel& parcel) { result.rows.push_back(parcel); });
      });
      SortRows(result.rows, SortOrder{}, RowFacts{});
    } catch (const std::exception& error) {
      // Opened but busy: the window says so, and its poll reads again.
      result.rows.clear();
      result.dataVersion = -1;
      result.why = error.what();
    }
  }
  {
    std::lock_guard lock(mutex_);
    result_.emplace(std::move(result));
  }
  queue_.Post([this] {
    if (done_) done_();
  });
}

std::optional<Opening::Result> Opening::Take() {
  std::lock_guard lock(mutex_);
  std::optional<Result> taken = std::move(result_);
  result_.reset();
  if (taken && !taken->store) refusal_ = taken->why;
  return taken;
}

std::string Opening::Refusal() {
  std::lock_guard lock(mutex_);
  if (result_ && !result_->store) return result_->why;
  return refusal_;
}

}  // namespace eq::list
