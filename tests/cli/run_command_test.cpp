#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "platform/run_command.h"

namespace eq::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FakeStop : public parcels::Stop {
 public:
  bool Requested() override { return requested_; }
  bool WaitFor(std::chrono::milliseconds duration) override {
    std::this_thread::sleep_for(duration);
    return requested_;
  }
  void Request() { requested_ = true; }

 private:
  std::atomic<bool> requested_{false};
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

#ifdef _WIN32
// Seconds of waiting that cmd can do.
std::string Sleep(int seconds) { return "ping -n " + std::to_string(seconds + 1) + " 127.0.0.1 >nul"; }
std::string Record(const std::string& text, const std::string& path) {
  return "echo " + text + ">" + path;
}
#else
std::string Sleep(int seconds) { return "sleep " + std::to_string(seconds); }
std::string Record(const std::string& text, const std::string& path) {
  return "echo " + text + " > " + path;
}
#endif

class RunCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "eq-run-command-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::remove(path_.c_str());
  }
  void TearDown() override {
    std::remove(path_.c_str());
#ifndef _WIN32
    // Every command's shell was reaped.
    int status = 0;
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
#endif
  }

  // Runs it with `bounds`; the seconds it took in `took`.
  CommandEnd Run(const std::string& command, const CommandBounds& bounds, double& took) {
    const Clock::time_point started = Clock::now();
    const CommandEnd end = RunCommand(command, {{"EQ_TEXT", "a b & c"}}, bounds);
    took = std::chrono::duration<double>(Clock::now() - started).count();
    return end;
  }

  std::string path_;
};

TEST_F(RunCommandTest, TheExitStatusComesBack) {
#ifdef _WIN32
  const std::vector<std::pair<std::string, int>> cases = {
      {"exit 0", 0}, {"exit 3", 3}, {"if \"!EQ_TEXT!\"==\"a b & c\" (exit 5) else (exit 1)", 5}};
#else
  const std::vector<std::pair<std::string, int>> cases = {
      {"exit 0", 0}, {"exit 3", 3}, {"test \"$EQ_TEXT\" = 'a b & c' && exit 5", 5},
      {"kill -TERM $$", 128 + 15}};
#endif
  for (const auto& [command, status] : cases) {
    SCOPED_TRACE(command);
    double took = 0;
    const CommandEnd end = Run(command, {}, took);
    EXPECT_EQ(end.how, CommandEnd::How::Exited);
    EXPECT_EQ(end.status, status);
  }
}

TEST_F(RunCommandTest, OverItsTimeLimitItIsEnded) {
  CommandBounds bounds;
  bounds.timeLimit = 300ms;
  bounds.grace = 10s;
  double took = 0;
  const CommandEnd end = Run(Sleep(30) + " && " + Record("finished", path_), bounds, took);
  EXPECT_EQ(end.how, CommandEnd::How::TimedOut);
  EXPECT_GE(took, 0.3);
  EXPECT_LT(took, 4);  // on the first signal, long before the grace is over
  EXPECT_EQ(ReadFile(path_), "");
}

TEST_F(RunCommandTest, AStopEndsItAndNothingStartsAfterOne) {
  FakeStop stop;
  CommandBounds bounds;
  bounds.stop = &stop;
  bounds.grace = 10s;
  double took = 0;
  {
    std::jthread stopper([&] {
      std::this_thread::sleep_for(300ms);
      stop.Request();
    });
    const CommandEnd end = Run(Sleep(30) + " && " + Record("finished", path_), bounds, took);
    EXPECT_EQ(end.how, CommandEnd::How::Stopped);
  }
  EXPECT_GE(took, 0.3);
  EXPECT_LT(took, 4);
  EXPECT_EQ(ReadFile(path_), "");

  const CommandEnd end = Run(Record("ran", path_), bounds, took);
  EXPECT_EQ(end.how, CommandEnd::How::NotRun);
  EXPECT_EQ(ReadFile(path_), "");
}

TEST_F(RunCommandTest, WhatItLeavesInTheBackgroundOutlivesIt) {
#ifdef _WIN32
  const std::string command = "start \"\" /b cmd /c \"" + Sleep(1) + " & " + Record("done", path_) + "\"";
#else
  const std::string command = "(" + Sleep(1) + "; " + Record("done", path_) + ") &";
#endif
  double took = 0;
  EXPECT_EQ(Run(command, {}, took).how, CommandEnd::How::Exited);
  for (int i = 0; i < 100 && ReadFile(path_).empty(); ++i) std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ReadFile(path_).substr(0, 4), "done");
}

#ifndef _WIN32
TEST_F(RunCommandTest, TheSignalReachesWhatTheShellStarted) {
  // The background sleep writes its pid and ends with SIGTERM; the shell waits for it.
  FakeStop stop;
  CommandBounds bounds;
  bounds.stop = &stop;
  bounds.grace = 10s;
  double took = 0;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.Request();
  });
  const CommandEnd end =
      Run("trap 'echo TERM >> " + path_ + "; exit 0' TERM; sleep 30 & wait", bounds, took);
  EXPECT_EQ(end.how, CommandEnd::How::Stopped);
  EXPECT_LT(took, 4);  // long before the grace is over
  EXPECT_EQ(ReadFile(path_), "TERM\n");
}

// Whether a process runs; a zombie (an orphan that init has yet to reap) does not.
bool Running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  return line.substr(line.rfind(')') + 2, 1) != "Z";
}

TEST_F(RunCommandTest, WhatIgnoresTheSignalIsKilledAfterTheGrace) {
  const std::vector<std::string> commands = {
      // The shell and its sleep alike.
      "trap '' TERM; echo $$ > " + path_ + "; sleep 30",
      // The shell ends; a child of its that ignores the signal stays.
      "sh -c 'trap \"\" TERM; echo $$ > " + path_ + "; exec sleep 30' & wait",
  };
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    CommandBounds bounds;
    bounds.timeLimit = 300ms;
    bounds.grace = 500ms;
    double took = 0;
    const CommandEnd end = Run(command, bounds, took);
    EXPECT_EQ(end.how, CommandEnd::How::TimedOut);
    EXPECT_GE(took, 0.8);
    EXPECT_LT(took, 3);
    const int pid = std::atoi(ReadFile(path_).c_str());
    ASSERT_GT(pid, 0);
    // SIGKILL takes a moment to land.
    for (int i = 0; i < 100 && Running(pid); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(Running(pid));
  }
}
#endif

// The test process's standard streams while it lives: an input that never ends (a pipe whose
// writing end stays open here), output and errors into the files at `out` and `err`.
class StandardStreams {
 public:
#ifdef _WIN32
  StandardStreams(const std::string& out, const std::string& err) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    CreatePipe(&read_, &write_, &inherited, 0);
    out_ = CreateFileA(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr);
    err_ = CreateFileA(err.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS, 0, nullptr);
    for (int i = 0; i < 3; ++i) SetStdHandle(kStreams[i], std::array<HANDLE, 3>{read_, out_, err_}[i]);
  }
  ~StandardStreams() {
    for (int i = 0; i < 3; ++i) SetStdHandle(kStreams[i], saved_[i]);
    for (const HANDLE handle : {read_, write_, out_, err_}) CloseHandle(handle);
  }

 private:
  static constexpr DWORD kStreams[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE saved_[3] = {GetStdHandle(kStreams[0]), GetStdHandle(kStreams[1]), GetStdHandle(kStreams[2])};
  HANDLE read_ = nullptr, write_ = nullptr, out_ = nullptr, err_ = nullptr;
#else
  StandardStreams(const std::string& out, const std::string& err) {
    std::fflush(stdout);
    std::fflush(stderr);
    EXPECT_EQ(::pipe2(pipe_, O_CLOEXEC), 0);
    ::dup2(pipe_[0], 0);
    for (const auto& [path, fd] : {std::pair{&out, 1}, std::pair{&err, 2}}) {
      const int file = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ::dup2(file, fd);
      ::close(file);
    }
  }
  ~StandardStreams() {
    for (int fd = 0; fd < 3; ++fd) {
      ::dup2(saved_[fd], fd);
      ::close(saved_[fd]);
    }
    for (const int fd : pipe_) ::close(fd);
  }

 private:
  int saved_[3] = {::dup(0), ::dup(1), ::dup(2)};
  int pipe_[2] = {-1, -1};
#endif
};

TEST_F(RunCommandTest, ItReadsNothingAndWritesWhereTheWatchDoes) {
#ifdef _WIN32
  const std::string command = "set /p line=& echo written& echo warned>&2";
#else
  const std::string command = "cat >/dev/null; echo written; echo warned >&2";
#endif
  CommandBounds bounds;
  bounds.timeLimit = 10s;
  bounds.grace = 1s;
  const std::string out = path_ + "-out", err = path_ + "-err";
  CommandEnd end;
  double took = 0;
  {
    const StandardStreams streams(out, err);
    end = Run(command, bounds, took);
  }
  // At the end of its input at once, rather than waiting for it until the time-out.
  EXPECT_EQ(end.how, CommandEnd::How::Exited);
  EXPECT_EQ(ReadFile(out).substr(0, 7), "written");
  EXPECT_EQ(ReadFile(err).substr(0, 6), "warned");
  std::remove(out.c_str());
  std::remove(err.c_str());
}

#ifndef _WIN32
// Which of `signals` a process ignores, by the SigIgn mask of its /proc status.
std::vector<int> Ignored(const std::string& status, const std::vector<int>& signals) {
  const std::size_t at = status.find("SigIgn:");
  const unsigned long long mask = at == std::string::npos ? 0 : std::stoull(status.substr(at + 7), nullptr, 16);
  std::vector<int> ignored;
  for (const int signal : signals) {
    if (mask >> (signal - 1) & 1) ignored.push_back(signal);
  }
  return ignored;
}

TEST_F(RunCommandTest, ItGetsTheSignalsWithTheirDefaultActionsWhateverTheWatchHas) {
  // A watch started in the background of a shell script ignores SIGINT; its command must not.
  const std::vector<int> signals = {SIGINT, SIGTERM, SIGPIPE};
  std::vector<struct sigaction> saved(signals.size());
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (std::size_t i = 0; i < signals.size(); ++i) ::sigaction(signals[i], &ignore, &saved[i]);
  double took = 0;
  const CommandEnd end = Run("cat /proc/$$/status > " + path_, {}, took);
  for (std::size_t i = 0; i < signals.size(); ++i) ::sigaction(signals[i], &saved[i], nullptr);
  EXPECT_EQ(end.how, CommandEnd::How::Exited);
  EXPECT_EQ(Ignored(ReadFile(path_), signals), std::vector<int>{});
}
#endif

}  // namespace
}  // namespace eq::cli
