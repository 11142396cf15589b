// When a write held up after a stop is given up; the same on every platform.
#include <atomic>
#include <chrono>

#include "blocked_write.h"

namespace eq::cli::detail {
namespace {

// A write that got nowhere for this long once giving up began is given up ...
constexpr auto kNoProgress = std::chrono::milliseconds(100);
// ... and one that still trickles, this long after it began.
constexpr auto kLongest = std::chrono::seconds(1);

std::atomic<WriteClock::rep> givingUpSince{0};  // 0 until the first call

}  // namespace

void StartGivingUp() {
  WriteClock::rep none = 0;
  givingUpSince.compare_exchange_strong(none, WriteClock::now().time_since_epoch().count());
}

bool GivingUp(WriteClock::time_point lastProgress, bool progressed) {
  const WriteClock::rep since = givingUpSince.load();
  if (since == 0) return false;
  const WriteClock::time_point now = WriteClock::now();
  if (now - WriteClock::time_point(WriteClock::duration(since)) >= kLongest) return true;
  return !progressed && now - lastProgress >= kNoProgress;
}

}  // namespace eq::cli::detail
