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
            read_.append(buffer, 0, static_cast<std::size_t>(got));
          }
        }) {}
  // What it read, once the pipe's writing end is closed.
  std::string Join() {
    thread_.join();
    return read_;
  }

 private:
  std::string read_;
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

// Bytes that differ from place to place, so that a part written twice or skipped shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23 + i / 4096 % 3);
  return bytes;
}

const std::string kMegabyte = Pattern(1 << 20);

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

TEST(BlockedWrite, AReaderThatKeepsReadingGetsEverythingAfterAStop) {
  EXPECT_EXIT(
      {
        PrepareToGiveUpWrites();
        Pipe pipe;
        Reader reader(pipe.fds[0], 65536, 40ms);
        // Interrupted more often than the stop's thread would, so that the write is cut short
        // both after some bytes and before any.
        std::jthread interrupter([](std::stop_token stop) {
          while (!stop.stop_requested()) {
            GiveUpBlockedWrites();
            std::this_thread::sleep_for(25ms);
          }
        });
        const std::string bytes = Pattern(512 * 1024);
        const Written result = WriteAll(pipe.fds[1], bytes.data(), bytes.size());
        ::close(pipe.fds[1]);
        End(result == Written::All && reader.Join() == bytes, "not all of it, or not as it was");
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
        if (result != Written::GivenUp || took < 0.9 || took > 2.5) {
          End(false, "given up: " + std::to_string(result == Written::GivenUp) + " after " +
                         std::to_string(took) + " s");
        }
        // Long after the stop, a write that goes through is still one that went through.
        Pipe other;
        End(WriteAll(other.fds[1], "stopped\n", 8) == Written::All, "a whole write given up");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BlockedWrite, BeforeAStopAnInterruptedWriteGoesOn) {
  EXPECT_EXIT(
      {
        PrepareToGiveUpWrites();
        Pipe pipe;
        // Pauses longer than a stop would let a write go without progress.
        Reader reader(pipe.fds[0], 65536, 150ms);
        const pthread_t self = pthread_self();
        std::atomic<bool> done{false};
        std::jthread interrupter([&] {
          while (!done) {
            pthread_kill(self, SIGURG);
            std::this_thread::sleep_for(20ms);
          }
        });
        const std::string bytes = Pattern(512 * 1024);
        const Written result = WriteAll(pipe.fds[1], bytes.data(), bytes.size());
        done = true;
        interrupter.join();
        ::close(pipe.fds[1]);
        End(result == Written::All && reader.Join() == bytes, "not all of it, or not as it was");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BlockedWrite, OnlyAThreadInAWriteIsInterrupted) {
  EXPECT_EXIT(
      {
        PrepareToGiveUpWrites();
        Pipe pipe;
        if (WriteAll(pipe.fds[1], "x", 1) != Written::All) End(false, "the first write");
        char byte = 0;
        if (::read(pipe.fds[0], &byte, 1) != 1) End(false, "the first read");
        Ticking ticking;
        // A read of this thread's own, while the stop's thread goes on giving up writes.
        std::jthread late([&] {
          std::this_thread::sleep_for(500ms);
          // Its failure shows as the read below failing.
          [[maybe_unused]] const ssize_t written = ::write(pipe.fds[1], "y", 1);
        });
        End(::read(pipe.fds[0], &byte, 1) == 1 && byte == 'y', "the read was interrupted");
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BlockedWrite, AStreamGivenUpTakesNothingMoreAndIsAnOutputFailure) {
  EXPECT_EXIT(
      {
        PrepareToGiveUpWrites();
        Pipe pipe;
        ::dup2(pipe.fds[1], STDOUT_FILENO);
        Done written;
        {
          Ticking ticking;
          written = WriteText(Stream::Out, kMegabyte);
        }
        if (written.error != "stopped while the output was blocked") End(false, written.error);
        // Emptied, the pipe would take the rest; none of it comes.
        ::fcntl(pipe.fds[0], F_SETFL, O_NONBLOCK);
        std::string buffer(65536, '\0');
        while (::read(pipe.fds[0], buffer.data(), buffer.size()) > 0) {
        }
        if (!WriteText(Stream::Out, "after").failed()) End(false, "a later write went through");
        End(::read(pipe.fds[0], buffer.data(), buffer.size()) < 0, "more came after the cut");
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace eq::cli
#endif
