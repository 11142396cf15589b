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
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "platform/run_command.h"
#include "temp_dir.h"

#ifdef _WIN32
#include "text/system_message_win32.h"
#endif

namespace eq::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The flag is atomic because a stopper thread sets it while RunCommand may be polling it. It is
// never cleared, so one request also covers later runs with the same bounds.
class FakeStop : public parcels::Stop {
 public:
  bool Requested() override { return requested_; }
  // Sleeps the full duration even when the request comes midway, so a waiter learns of it only
  // afterwards.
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

// Sets a variable of this process's own; an empty value removes it.
void SetVariable(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  if (value.empty()) {
    ::unsetenv(name);
  } else {
    ::setenv(name, value.c_str(), 1);
  }
#endif
}

#ifdef _WIN32
// Seconds of waiting that cmd can do.
std::string Sleep(int seconds) { return "ping -n " + std::to_string(seconds + 1) + " 127.0.0.1 >nul"; }
std::string Record(const std::string& text, const std::string& path) {
  return "echo " + text + ">" + path;
}
// Starts `command` in the background and waits for some seconds itself.
std::string Beside(const std::string& command, int seconds) {
  return "start \"\" /b cmd /c \"" + command + "\" & " + Sleep(seconds);
}
#else
std::string Sleep(int seconds) { return "sleep " + std::to_string(seconds); }
std::string Record(const std::string& text, const std::string& path) {
  return "echo " + text + " > " + path;
}
std::string Beside(const std::string& command, int seconds) {
  return "(" + command + ") & " + Sleep(seconds);
}
#endif

class RunCommandTest : public ::testing::Test {
 protected:
  void TearDown() override {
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
    // The value holds spaces and an ampersand, so it arrives whole only if it is never parsed as
    // command text.
    const CommandEnd end = RunCommand(command, {{"EQ_TEXT", "a b & c"}}, bounds);
    took = std::chrono::duration<double>(Clock::now() - started).count();
    return end;
  }

  // The folder of this test alone, and the file its commands write.
  eq::testing::TempDir dir_;
  const std::string path_ = dir_.File("out");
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
    EXPECT_EQ(end.how, CommandEnd::How::Exited) << end.error;
    EXPECT_EQ(end.status, status);
  }
}

TEST_F(RunCommandTest, ItHasThisProcesssEnvironmentWithTheDataPutIn) {
  // A variable of this process's reaches it; one named as one of the data gives way to it; one
  // whose name only begins alike stays.
  const std::vector<std::pair<const char*, std::string>> here = {
      {"EQ_FROM_HERE", "here"}, {"EQ_TEXT", "old"}, {"EQ_TEXT_TOO", "kept"}};
  for (const auto& [name, value] : here) SetVariable(name, value);
#ifdef _WIN32
  const std::string command =
      "if \"!EQ_FROM_HERE!|!EQ_TEXT!|!EQ_TEXT_TOO!\"==\"here|a b & c|kept\" (exit 5) else (exit 1)";
#else
  const std::string command =
      "test \"$EQ_FROM_HERE|$EQ_TEXT|$EQ_TEXT_TOO\" = 'here|a b & c|kept' && exit 5";
#endif
  double took = 0;
  const CommandEnd end = Run(command, {}, took);
  for (const auto& [name, value] : here) SetVariable(name, "");
  EXPECT_EQ(end.how, CommandEnd::How::Exited);
  EXPECT_EQ(end.status, 5);
}

TEST_F(RunCommandTest, OneThatCannotBeStartedSaysWhy) {
#ifdef _WIN32
  // The shell is ComSpec's.
  const std::string shell = std::getenv("ComSpec") != nullptr ? std::getenv("ComSpec") : "";
  _putenv_s("ComSpec", "C:\\windows\\system32\\no-such-shell.exe");
  const CommandEnd end = RunCommand("exit 0", {}, {});
  _putenv_s("ComSpec", shell.c_str());
  EXPECT_EQ(end.how, CommandEnd::How::NotStarted);
  EXPECT_EQ(end.error, text::SystemMessage(2));  // ERROR_FILE_NOT_FOUND
#else
  // Longer than Linux takes for one argument or one variable (128 KiB): exec's own refusal.
  const std::string tooLong(200000, 'x');
  for (const auto& [command, environment] :
       std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>{
           {"exit " + tooLong, {}}, {"exit 0", {{"EQ_NEW_LINES", tooLong}}}}) {
    const CommandEnd end = RunCommand(command, environment, {});
    EXPECT_EQ(end.how, CommandEnd::How::NotStarted);
    EXPECT_EQ(end.error, "Argument list too long");
  }
#endif
  // Nothing to say of one that ran.
  EXPECT_EQ(RunCommand("exit 3", {}, {}).error, "");
}

// What a command that is ended had started in the background, and would write 2 s on.
std::string RecordsLater(const std::string& path) {
#ifdef _WIN32
  return Beside(Sleep(2) + " & " + Record("finished", path), 30);
#else
  return Beside(Sleep(2) + "; " + Record("finished", path), 30);
#endif
}

// Long enough for what RecordsLater started to have written, had it been left running.
void WaitPastItsWrite() { std::this_thread::sleep_for(3s); }

TEST_F(RunCommandTest, OverItsTimeLimitItIsEndedWithWhatItStarted) {
  CommandBounds bounds;
  bounds.timeLimit = 300ms;
  bounds.grace = 10s;
  double took = 0;
  const CommandEnd end = Run(RecordsLater(path_), bounds, took);
  EXPECT_EQ(end.how, CommandEnd::How::TimedOut);
  EXPECT_GE(took, 0.3);
  EXPECT_LT(took, 4);  // on the first signal, long before the grace is over
  WaitPastItsWrite();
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
    const CommandEnd end = Run(RecordsLater(path_), bounds, took);
    EXPECT_EQ(end.how, CommandEnd::How::Stopped);
  }
  EXPECT_GE(took, 0.3);
  EXPECT_LT(took, 4);
  WaitPastItsWrite();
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
// A stop that comes once the command has written `ready`, which it does when it is ready for
// it: a stop before its shell has set a trap would end the shell instead.
class StopOnceReady {
 public:
  StopOnceReady(const std::string& ready, std::chrono::milliseconds grace) {
    bounds.stop = &stop_;
    bounds.grace = grace;
    stopper_ = std::jthread([this, ready] {
      for (int i = 0; i < 3000 && ReadFile(ready).empty(); ++i) std::this_thread::sleep_for(10ms);
      stopped_ = Clock::now();
      stop_.Request();
    });
  }
  // Seconds from the stop to now.
  double SinceStop() {
    if (stopper_.joinable()) stopper_.join();
    return std::chrono::duration<double>(Clock::now() - stopped_).count();
  }

  CommandBounds bounds;

 private:
  FakeStop stop_;
  Clock::time_point stopped_;
  std::jthread stopper_;
};

TEST_F(RunCommandTest, TheSignalReachesWhatTheShellStarted) {
  // The shell's trap records the signal; its child, which says when it runs, ends with it too,
  // or the group would be there until the grace is over.
  const std::string ready = dir_.File("ready");
  StopOnceReady stop(ready, 10s);
  double took = 0;
  const CommandEnd end = Run("trap 'echo TERM >> " + path_ + "; exit 0' TERM; sh -c 'echo $$ > " +
                                 ready + "; exec sleep 30' & wait",
                             stop.bounds, took);
  EXPECT_EQ(end.how, CommandEnd::How::Stopped);
  EXPECT_LT(stop.SinceStop(), 4);  // long before the grace is over
  EXPECT_EQ(ReadFile(path_), "TERM\n");
}

TEST_F(RunCommandTest, ItGetsTheSignalsAtTheirDefaults) {
  // This process ignores them and this thread blocks them, as a watch's threads do; the command
  // ends by each, as a program started from a shell does.
  const std::vector<std::pair<std::string, int>> cases = {
      {"kill -INT $$", 128 + SIGINT}, {"kill -TERM $$", 128 + SIGTERM}, {"kill -PIPE $$", 128 + SIGPIPE}};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old[3];
  sigset_t blocked, before;
  sigemptyset(&blocked);
  const int numbers[] = {SIGINT, SIGTERM, SIGPIPE};
  for (int i = 0; i < 3; ++i) {
    ::sigaction(numbers[i], &ignore, &old[i]);
    sigaddset(&blocked, numbers[i]);
  }
  ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
  for (const auto& [command, status] : cases) {
    SCOPED_TRACE(command);
    double took = 0;
    const CommandEnd end = Run(command, {}, took);
    EXPECT_EQ(end.how, CommandEnd::How::Exited);
    EXPECT_EQ(end.status, status);
  }
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  for (int i = 0; i < 3; ++i) ::sigaction(numbers[i], &old[i], nullptr);
}

TEST_F(RunCommandTest, WhereTheSystemReapsTheShellItStillEnds) {
  // SIGCHLD ignored, as a parent may hand it down: the system reaps the shell, and how it ended
  // is lost. One that ignores the stop's signal is still killed after the grace.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old {};
  ::sigaction(SIGCHLD, &ignore, &old);
  double took = 0;
  const CommandEnd exited = Run("exit 3", {}, took);
  EXPECT_EQ(exited.how, CommandEnd::How::Exited);
  EXPECT_EQ(exited.status, 0);

  StopOnceReady stop(path_, 300ms);
  const CommandEnd stopped = Run("trap '' TERM; echo $$ > " + path_ + "; sleep 30", stop.bounds, took);
  stop.SinceStop();
  ::sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(stopped.how, CommandEnd::How::Stopped);
}

TEST_F(RunCommandTest, AnEndedChildThatWaitsForItsReaperHoldsNoStopUp) {
  // This process stands in for an init that is slow to reap: the shell's orphans come to it,
  // and it reaps them only at the end.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string ready = dir_.File("ready");
  StopOnceReady stop(ready, 10s);
  double took = 0;
  const CommandEnd end = Run("sh -c 'echo $$ > " + ready + "; exec sleep 30' & wait", stop.bounds, took);
  EXPECT_EQ(end.how, CommandEnd::How::Stopped);
  EXPECT_LT(stop.SinceStop(), 4);
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  while (::waitpid(-1, nullptr, 0) > 0) {
  }
}

// Whether a process runs; a zombie (an orphan that init has yet to reap) does not.
bool Running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The name in parentheses may itself hold spaces or parentheses, so the state is found from the
  // last one: in "42 (sleep) Z" it is at 9, and the state at 11.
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
    std::remove(path_.c_str());
    // The stop comes once the signal is ignored, which the pid in the file says.
    StopOnceReady stop(path_, 500ms);
    double took = 0;
    const CommandEnd end = Run(command, stop.bounds, took);
    const double afterStop = stop.SinceStop();
    EXPECT_EQ(end.how, CommandEnd::How::Stopped);
    EXPECT_GE(afterStop, 0.5);
    EXPECT_LT(afterStop, 3);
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


}  // namespace
}  // namespace eq::cli
