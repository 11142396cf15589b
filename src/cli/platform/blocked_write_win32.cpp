// Windows: a write held up in WriteFile or WriteConsoleW is cancelled with CancelSynchronousIo
// from the control handler's thread. Where the system cannot cancel it (Wine cannot), a write
// held up well after the stop ends the process, with the status of a failed output: nothing
// else would end it, and a process killed at any point loses nothing it had recorded.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/handles_win32.h"
#include "blocked_write.h"
#include "cli/options.h"
#include "write_all_win32.h"

namespace eq::cli {
namespace {

using detail::WriteClock;

// Once giving up has gone on this long, a write held up this long ends the process.
constexpr auto kLastResort = std::chrono::milliseconds(1500);
constexpr auto kHeldUp = std::chrono::milliseconds(300);

struct Writer {
  HANDLE thread;
  WriteClock::time_point since;
};

// Never destroyed: the handler's thread may use it while the process ends.
struct Writers {
  std::mutex mutex;
  std::vector<Writer> list;
};

Writers& TheWriters() {
  static Writers* writers = new Writers;
  return *writers;
}

// The thread is in the list while it writes, so that a stop can cancel its write.
class Writing {
 public:
  Writing() {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), thread_.out(),
                    THREAD_TERMINATE, FALSE, 0);
    std::lock_guard lock(TheWriters().mutex);
    TheWriters().list.push_back({thread_.get(), WriteClock::now()});
  }
  ~Writing() {
    const DWORD error = GetLastError();  // what the write said, for the caller
    {
      Writers& writers = TheWriters();
      std::lock_guard lock(writers.mutex);
      writers.list.erase(std::find_if(writers.list.begin(), writers.list.end(),
                                      [this](const Writer& writer) { return writer.thread == thread_.get(); }));
    }
    thread_.reset();
    SetLastError(error);
  }
  Writing(const Writing&) = delete;
  Writing& operator=(const Writing&) = delete;

 private:
  KernelHandle thread_;
};

// All of `text` through `write`, whose answer is whether its one call went through (GetLastError
// says why not) and how much it took.
template <typename Char, typename Call>
Written WriteWith(std::basic_string_view<Char> text, Call write) {
  Writing writing;
  WriteClock::time_point lastProgress = WriteClock::now();
  while (!text.empty()) {
    DWORD written = 0;
    const bool ok = write(text, written);
    if (ok && written == 0) return Written::Refused;
    if (!ok && GetLastError() != ERROR_OPERATION_ABORTED) return Written::Refused;
    if (ok) {
      text.remove_prefix(written);
      lastProgress = WriteClock::now();
    }
    if (!text.empty() && detail::GivingUp(lastProgress, ok)) return Written::GivenUp;
  }
  return Written::All;
}

}  // namespace

void PrepareToGiveUpWrites() {}

void GiveUpBlockedWrites() {
  detail::StartGivingUp();
  static const WriteClock::time_point first = WriteClock::now();
  Writers& writers = TheWriters();
  std::lock_guard lock(writers.mutex);
  const WriteClock::time_point now = WriteClock::now();
  for (const Writer& writer : writers.list) {
    CancelSynchronousIo(writer.thread);
    if (now - first >= kLastResort && now - writer.since >= kHeldUp) {
      TerminateProcess(GetCurrentProcess(), kExitOutput);
    }
  }
}

Written WriteAll(HANDLE handle, std::string_view bytes) {
  return WriteWith(bytes, [handle](std::string_view rest, DWORD& written) {
    return WriteFile(handle, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) != FALSE;
  });
}

Written WriteAll(HANDLE console, std::wstring_view text) {
  return WriteWith(text, [console](std::wstring_view rest, DWORD& written) {
    return WriteConsoleW(console, rest.data(), static_cast<DWORD>(rest.size()), &written, nullptr) !=
           FALSE;
  });
}

}  // namespace eq::cli
