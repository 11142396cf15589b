// The desktop list's one background thread: it looks parcels up in refresh rounds, on its own
// connection to the store, when the plan says they are due or the user asks. It reaches the
// window only through DeskEvents, so that the same worker runs against a fake in tests.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parcels/refresh.h"
#include "parcels/store.h"

namespace eq::list {

struct WriteDone;

// Every call comes on the worker's thread (Wrote: on the writer's, desk_writer.h).
class DeskEvents {
 public:
  virtual ~DeskEvents() = default;
  // A domestic-post parcel wants a code. The answer may take as long as the user does; a stop
  // should end the wait (DeskWorker::Stopping says when).
  virtual parcels::CaptchaAnswer CaptchaCode(const parcels::Parcel& parcel) = 0;
  virtual void Changed(const parcels::Change& change) = 0;
  // One parcel's answer is in the store.
  virtual void Recorded(const parcels::Parcel& parcel) = 0;
  // A round began (true) or ended (false).
  virtual void Busy(bool busy) = 0;
  // The worker's store failed; it goes on trying at the next round.
  virtual void StoreFailed(const std::string& why) = 0;
  // What became of a change the window asked the writer for.
  virtual void Wrote(const WriteDone& done) = 0;
};

struct DeskOptions {
  std::string storePath;
  parcels::Lookup lookup;
  query::QueryInput base;  // the host and the limits of every lookup
  int jobs = 4;
  std::chrono::milliseconds retryPause{2000};
  // How long an idle worker sleeps at most before it asks the plan again.
  std::chrono::milliseconds idleLook{60'000};
  // Queries a minute, for every process on the list; none: the pace the list keeps (or the
  // default).
  std::optional<double> pace;
};

class DeskWorker {
 public:
  DeskWorker(DeskOptions options, DeskEvents& events);
  DeskWorker(const DeskWorker&) = delete;
  DeskWorker& operator=(const DeskWorker&) = delete;
  // Stops and joins.
  ~DeskWorker();

  void Start();
  // Every open parcel, at once (立即刷新).
  void RefreshAll();
  // These parcels at once (a new one, one moved to another courier).
  void LookUp(std::int64_t id);
  // The list changed outside: the plan is asked again now.
  void Wake();
  // The tracking site's host from the next round on (设置 gave a new one).
  void SetHost(std::string host);
  // Ends the round under way (its lookups are left, nothing half-recorded) and joins.
  void Stop();
  bool Stopping() const;

 private:
  class Events;
  class StopFlag;
  void Run();
  // Waits until asked or `longest` has passed; false on a stop.
  bool Idle(std::chrono::milliseconds longest);

  DeskOptions options_;
  DeskEvents& events_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool woken_ = false;
  bool all_ = false;
  std::vector<std::int64_t> asked_;
  std::string host_;  // under mutex_; options_.base.host is the one of the round under way
  std::thread thread_;
};

}  // namespace eq::list
