// The command runs in a process group of its own, so that a stop or its time limit reaches the
// shell and whatever the shell started, and a Ctrl-C on the terminal reaches it through the
// watch alone.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/unique_handle.h"
#include "run_command.h"
#include "stop_signal.h"

extern char** environ;

namespace eq::cli {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Short at first, so that a quick command costs next to nothing, then 50 ms at most.
class Pause {
 public:
  milliseconds Next(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    const milliseconds pause = std::clamp(left, milliseconds(0), pause_);
    pause_ = std::min(pause_ * 2, milliseconds(50));
    return pause;
  }

 private:
  milliseconds pause_{1};
};

// True once the shell has ended and been reaped; its wait status in `status`.
bool Reaped(pid_t pid, int& status) {
  for (;;) {
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got == 0) return false;
    if (errno == EINTR) continue;
    // ECHILD: reaped by the system (SIGCHLD ignored); how it ended is lost.
    status = 0;
    return true;
  }
}

struct DirectoryTraits : NullHandleTraits<DIR*> {
  static bool Release(DIR* directory) { return ::closedir(directory) == 0; }
};
using Directory = UniqueHandle<DirectoryTraits>;

// Whether /proc/NAME/stat is that of a process of `group` that has not ended.
bool RunsIn(const std::string& name, pid_t group) {
  std::ifstream stat("/proc/" + name + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // "PID (COMMAND) STATE PPID PGRP ...": the command may hold ") " itself.
  std::istringstream fields(line.substr(line.rfind(')') + 1));
  char state = 0;
  long ppid = 0, pgrp = 0;
  return fields >> state >> ppid >> pgrp && pgrp == group && state != 'Z' && state != 'X';
}

// Whether any process of the group still runs. One that has ended but is not yet reaped counts
// as gone: the shell's children are orphans once it ends, reaped when init comes to them, and a
// stop need not wait for that. kill(0) cannot tell them apart, Linux's /proc can.
bool GroupRuns(pid_t group) {
  if (::kill(-group, 0) != 0) return false;
  const Directory proc(::opendir("/proc"));
  if (!proc) return true;
  // The names that are no process's have no such file, or ("self") this process's.
  while (const dirent* entry = ::readdir(proc.get())) {
    if (RunsIn(entry->d_name, group)) return true;
  }
  return false;
}

// Asks the group to end with `signal`; what is left of it after `grace` is killed. The shell is
// reaped either way.
void EndGroup(pid_t pid, int signal, milliseconds grace) {
  ::kill(-pid, signal);
  const Clock::time_point deadline = Clock::now() + grace;
  int status = 0;
  bool reaped = false;
  for (Pause pause;;) {
    reaped = reaped || Reaped(pid, status);
    if (reaped && !GroupRuns(pid)) return;
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause.Next(deadline));
  }
  ::kill(-pid, SIGKILL);
  while (!reaped && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// The process's own environment with `environment` put in, as posix_spawn takes it; the
// strings live in `entries`.
std::vector<char*> EnvironmentOf(const std::vector<std::pair<std::string, std::string>>& environment,
                                 std::vector<std::string>& entries) {
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const auto& [name, value] : environment) {
      const std::size_t length = name.size();
      replaced = replaced || (std::strncmp(*entry, name.c_str(), length) == 0 && (*entry)[length] == '=');
    }
    if (!replaced) entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  return envp;
}

// `sh -c command` in a process group of its own, reading /dev/null, its pid in `pid`; the error
// number when it could not be started (exec's own, such as E2BIG, included), else 0.
int Spawn(const std::string& command, char* const* envp, pid_t& pid) {
  // The command gets the signals as a program normally has them: not blocked (watch blocks
  // them in its own threads) and with their default actions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  // Not the watch's input: a command that reads it (cat, a mail client) would wait there until
  // its time-out.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::string shell = "sh", flag = "-c", text = command;
  char* argv[] = {shell.data(), flag.data(), text.data(), nullptr};
  const int rc = posix_spawn(&pid, "/bin/sh", &files, &attributes, argv, envp);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attributes);
  return rc;
}

}  // namespace

CommandEnd RunCommand(const std::string& command,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const CommandBounds& bounds) {
  if (bounds.stop != nullptr && bounds.stop->Requested()) return {CommandEnd::How::NotRun, -1, {}};
  std::vector<std::string> entries;
  const std::vector<char*> envp = EnvironmentOf(environment, entries);
  pid_t pid = 0;
  if (const int error = Spawn(command, envp.data(), pid); error != 0) {
    return {CommandEnd::How::NotStarted, -1, std::strerror(error)};
  }

  const Clock::time_point deadline = Clock::now() + bounds.timeLimit;
  int status = 0;
  for (Pause pause; !Reaped(pid, status);) {
    if (bounds.stop != nullptr && bounds.stop->Requested()) {
      const int signal = detail::StopSignalNumber();
      EndGroup(pid, signal != 0 ? signal : SIGTERM, bounds.grace);
      return {CommandEnd::How::Stopped, -1, {}};
    }
    if (Clock::now() >= deadline) {
      EndGroup(pid, SIGTERM, bounds.grace);
      return {CommandEnd::How::TimedOut, -1, {}};
    }
    const milliseconds wait = pause.Next(deadline);
    if (bounds.stop != nullptr) {
      bounds.stop->WaitFor(wait);
    } else {
      std::this_thread::sleep_for(wait);
    }
  }
  if (WIFEXITED(status)) return {CommandEnd::How::Exited, WEXITSTATUS(status), {}};
  return {CommandEnd::How::Exited, 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0), {}};
}

}  // namespace eq::cli
