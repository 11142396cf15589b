// A write to a reader that stopped reading, given up once a stop has come. Giving up holds for
// the rest of the process, so each test runs in a child of its own (a death test's).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/blocked_write.h"
#include "platform/console.h"
#include "platform/write_all_posix.h"

namespace eq::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the stop's thread does once a stop has come.
class Ticking {
 public:
  Ticking()
      : thread_([](std::stop_token stop) {
          while (!stop.stop_requested()) {
            GiveUpBlockedWrites();
            std::this_thread::sleep_for(150ms);
          }
        }) {}

 private:
  std::jthread thread_;
};

// Reads the pipe until its end, `chunk` bytes after each `pause`.
class Reader {
 public:
  Reader(int fd, std::size_t chunk, std::chrono::milliseconds pause)
      : thread_([this, fd, chunk, pause] {
          std::string buffer(chunk, '\0');
          for (;;) {
            std::this_thread::sleep_for(pause);
            const ssize_t got = ::read(fd, buffer.data(), chunk);
            if (got <= 0) break;
            read_ += static_cast<std::size_t>(got);
          }
        }) {}
  std::size_t Join() {
    thread_.join();
    return read_;
  }

 private:
  std::atomic<std::size_t> read_{0};
  std::jthread thread_;
};

struct Pipe {
  Pipe() {
    if (::pipe(fds) != 0) std::abort();
  }
  int fds[2];
};

// Ends the child: 0 when `ok`, else says why.
[[noreturn]] void End(bool ok, const std::string& why) {
  if (!ok) std::fprintf(stderr, "%s\n", why.c_str());
  std::_Exit(ok ? 0 : 1);
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

const std::string kMegabyte(1 << 20, 'x');

TEST(BlockedWrite, AReaderThatStoppedReadingIsGivenUp) {
  EXPECT_EXIT(
      {
        PrepareToGiveUpWrites();
        Pipe pipe;
        std::atomic<int> result{-1};
        std::jthread writer([&] {
          result = static_cast<int>(WriteAll(pipe.fds[1], kMegabyte.data(), kMegabyte.size()));
        });
        std::this_thread::sleep_for(300ms);
        if (result != -1) End(false, "the write did not wait for the reader");
        const Clock::time_point stopped = Clock::now();
        Ticking ticking;
        while (result == -1 && Since(stopped) < 5) std::this_thread::sleep_for(10ms);
        End(result == static_cast<int>(Written::GivenUp) && Since(stopped) < 1,
            "result " + std::to_string(result) + " after " + std::to_string(Since(stopped)) + " s");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BlockedWrite, AReaderThatKeepsUpGetsEverythingAfterAStop) {
  EXPECT_EXIT(
      {
        PrepareToGiveUpWrites();
        Pipe pipe;
        Reader reader(pipe.fds[0], 65536, 0ms);
        Ticking ticking;
        Written result = Written::All;
        for (int i = 0; i < 8 && result == Written::All; ++i) {
          result = WriteAll(pipe.fds[1], kMegabyte.data(), kMegabyte.size());
        }
        ::close(pipe.fds[1]);
        const std::size_t read = reader.Join();
        End(result == Written::All && read == 8 * kMegabyte.size(), "read " + std::to_string(read));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BlockedWrite, OneThatTricklesIsGivenUpASecondAfterTheStop) {
  EXPECT_EXIT(
      {
        PrepareToGiveUpWrites();
        Pipe pipe;
        Reader reader(pipe.fds[0], 512, 10ms);  // a megabyte would take half a minute
        const Clock::time_point stopped = Clock::now();
        Ticking ticking;
        const Written result = WriteAll(pipe.fds[1], kMegabyte.data(), kMegabyte.size());
        const double took = Since(stopped);
        ::close(pipe.fds[1]);
        reader.Join();
        End(result == Written::GivenUp && took > 0.9 && took < 2.5,
            "given up: " + std::to_string(result == Written::GivenUp) + " after " +
                std::to_string(took) + " s");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BlockedWrite, BeforeAStopAnInterruptedWriteGoesOn) {
  EXPECT_EXIT(
      {
        PrepareToGiveUpWrites();
        Pipe pipe;
        Reader reader(pipe.fds[0], 65536, 20ms);
        const pthread_t self = pthread_self();
        std::atomic<bool> done{false};
        std::jthread interrupter([&] {
          while (!done) {
            pthread_kill(self, SIGURG);
            std::this_thread::sleep_for(5ms);
          }
        });
        const Written result = WriteAll(pipe.fds[1], kMegabyte.data(), kMegabyte.size());
        done = true;
        interrupter.join();
        ::close(pipe.fds[1]);
        const std::size_t read = reader.Join();
        End(result == Written::All && read == kMegabyte.size(), "read " + std::to_string(read));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BlockedWrite, AStreamGivenUpTakesNothingMoreAndIsAnOutputFailure) {
  EXPECT_EXIT(
      {
        PrepareToGiveUpWrites();
        Pipe pipe;
        ::dup2(pipe.fds[1], STDOUT_FILENO);
        {
          Ticking ticking;
          WriteText(Stream::Out, kMegabyte);
        }
        const std::optional<std::string> failure = WriteFailure();
        if (failure != "stopped while the output was blocked") End(false, failure.value_or("none"));
        // Emptied, the pipe would take the rest; none of it comes.
        ::fcntl(pipe.fds[0], F_SETFL, O_NONBLOCK);
        std::string buffer(65536, '\0');
        while (::read(pipe.fds[0], buffer.data(), buffer.size()) > 0) {
        }
        WriteText(Stream::Out, "after");
        End(::read(pipe.fds[0], buffer.data(), buffer.size()) < 0, "more came after the cut");
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace eq::cli
#endif
