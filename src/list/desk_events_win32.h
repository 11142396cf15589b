// The worker's and the writer's side of the window: what they tell is posted to the window's
// thread through the shell's queue; a captcha code is the one thing a worker waits for.
// Also the store's opening, on a thread of its own, told the same way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "captcha/captcha.h"
#include "list/desk_worker.h"
#include "list/desk_writer.h"
#include "list/rows.h"
#include "parcels/store.h"
#include "win/ui_queue.h"

namespace eq::list {

// One captcha for the window to ask, and its answer; shared by the worker's thread, which
// waits for the answer, and the window's, which shows the dialog.
struct CaptchaAsk {
  enum class Reply { None, Code, Another, Cancel };
  parcels::Parcel parcel;
  captcha::Picture picture;
  Reply reply = Reply::None;
  std::string code;
};

// What the window does with what the worker and the writer tell; every call on its thread.
class DeskListener {
 public:
  virtual ~DeskListener() = default;
  virtual void Noticed(std::int64_t id, const Notice& notice) = 0;
  virtual void Recorded(const parcels::Parcel& parcel) = 0;
  virtual void Busy(bool busy) = 0;
  virtual void StoreFailed(const std::string& why) = 0;
  virtual void WaitsForCode(std::int64_t id) = 0;
  virtual void AskCaptcha(std::shared_ptr<CaptchaAsk> ask) = 0;
  virtual void Wrote(const WriteDone& done) = 0;
  // Read by the worker's thread: whether a captcha may be asked now.
  virtual bool Shown() const = 0;
};

class WindowEvents : public DeskEvents {
 public:
  WindowEvents(win::UiQueue& queue, DeskListener& listener, std::string host)
      : queue_(queue), listener_(listener), host_(std::move(host)) {}

  parcels::CaptchaAnswer CaptchaCode(const parcels::Parcel& parcel) override;
  void Changed(const parcels::Change& change) override;
  void Recorded(const parcels::Parcel& parcel) override;
  void Busy(bool busy) override;
  void StoreFailed(const std::string& why) override;
  void Wrote(const WriteDone& done) override;

  // The window's answer to `ask`.
  void Answer(CaptchaAsk& ask, CaptchaAsk::Reply reply, std::string code);
  // The program ends: a wait for an answer, and an image download, end too.
  void Close();
  // The host of the captcha images from now on (设置).
  void SetHost(std::string host);

 private:
  void Post(std::function<void(DeskListener&)> call);

  win::UiQueue& queue_;
  DeskListener& listener_;
  std::mutex mutex_;
  std::string host_;
  std::condition_variable answered_;
  std::stop_source closing_;
};

// The store opened (which reads the whole file) and its rows read on a thread of their own,
// while the window is built and shown; `done` runs on the window's thread once it is over.
class Opening {
 public:
  struct Result {
    std::optional<parcels::Store> store;  // none: refused, and `why` says why
    std::vector<parcels::Parcel> rows;    // in the default order
    std::int64_t dataVersion = -1;        // -1 when the rows could not be read
    std::string why;
  };

  explicit Opening(win::UiQueue& queue) : queue_(queue) {}
  // On the opening thread.
  void Run(const std::string& path);
  // The window's thread: what to do once the store is open (or refused).
  void WhenDone(std::function<void()> done) { done_ = std::move(done); }
  // What the thread found; none before it is done, and none again after it was taken.
  std::optional<Result> Take();
  // Why the store was refused; empty when it was not, or not yet.
  std::string Refusal();

 private:
  win::UiQueue& queue_;
  std::function<void()> done_;  // the window's thread only
  std::mutex mutex_;
  std::optional<Result> result_;
  std::string refusal_;
};

}  // namespace eq::list
