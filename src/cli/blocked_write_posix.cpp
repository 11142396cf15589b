// A write held up in write(2) returns when a signal with a handler installed without SA_RESTART
// reaches its thread: with the count written so far, or EINTR when none. Polling for POLLOUT
// first would not do: a terminal's write blocks until all of it is taken even after POLLOUT,
// and making standard output non-blocking would change it for every process that shares it.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

#include "blocked_write.h"
#include "write_all_posix.h"

namespace eq::cli {
namespace {

using Clock = std::chrono::steady_clock;

// Ignored by default, so a stray one harms nothing.
constexpr int kInterrupt = SIGURG;
// A write that got nowhere for this long once giving up began is given up.
constexpr auto kNoProgress = std::chrono::milliseconds(100);
// ... and one that still trickles, this long after.
constexpr auto kLongest = std::chrono::seconds(1);

extern "C" void Interrupted(int) {}

// Never destroyed: the stop's thread may use it while the process ends.
struct Writers {
  std::mutex mutex;
  std::vector<pthread_t> threads;
  std::atomic<Clock::rep> givingUpSince{0};  // 0 until GiveUpBlockedWrites
};

Writers& TheWriters() {
  static Writers* writers = new Writers;
  return *writers;
}

// The thread is in the list while it writes, so that a stop can interrupt it.
class Writing {
 public:
  Writing() {
    std::lock_guard lock(TheWriters().mutex);
    TheWriters().threads.push_back(pthread_self());
  }
  ~Writing() {
    Writers& writers = TheWriters();
    std::lock_guard lock(writers.mutex);
    const auto self = std::find_if(writers.threads.begin(), writers.threads.end(),
                                   [](pthread_t thread) { return pthread_equal(thread, pthread_self()); });
    writers.threads.erase(self);
  }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;
};

bool GivingUp(Clock::time_point lastProgress, bool progressed) {
  const Clock::rep since = TheWriters().givingUpSince.load();
  if (since == 0) return false;
  const Clock::time_point now = Clock::now();
  if (now - Clock::time_point(Clock::duration(since)) >= kLongest) return true;
  return !progressed && now - lastProgress >= kNoProgress;
}

}  // namespace

void PrepareToGiveUpWrites() {
  struct sigaction action {};
  action.sa_handler = Interrupted;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the write returns
  ::sigaction(kInterrupt, &action, nullptr);
}

void GiveUpBlockedWrites() {
  Writers& writers = TheWriters();
  Clock::rep none = 0;
  writers.givingUpSince.compare_exchange_strong(none, Clock::now().time_since_epoch().count());
  std::lock_guard lock(writers.mutex);
  for (const pthread_t thread : writers.threads) pthread_kill(thread, kInterrupt);
}

Written WriteAll(int fd, const void* data, std::size_t size) {
  Writing writing;
  const auto* bytes = static_cast<const char*>(data);
  Clock::time_point lastProgress = Clock::now();
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno != EINTR) return Written::Refused;
    const bool progressed = written > 0;
    if (progressed) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
      lastProgress = Clock::now();
    }
    if (size > 0 && GivingUp(lastProgress, progressed)) return Written::GivenUp;
  }
  return Written::All;
}

}  // namespace eq::cli
