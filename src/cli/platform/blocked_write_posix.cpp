// A write held up in write(2) returns when a signal with a handler installed without SA_RESTART
// reaches its thread: with the count written so far, or EINTR when none. Polling for POLLOUT
// first would not do: a terminal's write blocks until all of it is taken even after POLLOUT,
// and making standard output non-blocking would change it for every process that shares it.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <mutex>
#include <vector>

#include "blocked_write.h"
#include "write_all_posix.h"

namespace eq::cli {
namespace {

// Ignored by default, so a stray one harms nothing.
constexpr int kInterrupt = SIGURG;

extern "C" void Interrupted(int) {}

// Never destroyed: the stop's thread may use it while the process ends.
struct Writers {
  std::mutex mutex;
  std::vector<pthread_t> threads;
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

}  // namespace

void PrepareToGiveUpWrites() {
  struct sigaction action {};  // no SA_RESTART among its flags: the write returns
  action.sa_handler = Interrupted;
  sigemptyset(&action.sa_mask);
  ::sigaction(kInterrupt, &action, nullptr);
}

void GiveUpBlockedWrites() {
  detail::StartGivingUp();
  Writers& writers = TheWriters();
  std::lock_guard lock(writers.mutex);
  for (const pthread_t thread : writers.threads) pthread_kill(thread, kInterrupt);
}

Written WriteAll(int fd, const void* data, std::size_t size) {
  Writing writing;
  const auto* bytes = static_cast<const char*>(data);
  detail::WriteClock::time_point lastProgress = detail::WriteClock::now();
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno != EINTR) return Written::Refused;
    const bool progressed = written > 0;
    if (progressed) {
      bytes += written;
      size -= static_cast<std::size_t>(written);
      lastProgress = detail::WriteClock::now();
    }
    if (size > 0 && detail::GivingUp(lastProgress, progressed)) return Written::GivenUp;
  }
  return Written::All;
}

}  // namespace eq::cli
