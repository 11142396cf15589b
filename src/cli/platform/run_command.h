// Runs the user's --on-change command. The parcel's data reach it in environment variables
// only, never in the command's text, so nothing the site or a title holds is run as code.
// run_command_posix.cpp and run_command_win32.cpp implement it.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "parcels/refresh.h"

namespace eq::cli {

// What may cut a command short. A command and everything it started go as one: on Linux its
// own process group, on Windows a job object.
struct CommandBounds {
  // The longest it may run; then it is ended as on a stop, with SIGTERM on Linux.
  std::chrono::milliseconds timeLimit{std::chrono::seconds(60)};
  // Linux: between the signal that asks it to end and SIGKILL.
  std::chrono::milliseconds grace{std::chrono::seconds(5)};
  // A stop ends it at once: on Linux with the signal that brought the stop (SIGTERM when none
  // did), then SIGKILL after the grace. Nothing is started once a stop has come.
  parcels::Stop* stop = nullptr;
};

struct CommandEnd {
  enum class How {
    Exited,      // ran to its end; `status` says how
    NotStarted,  // could not be started
    TimedOut,    // ended for running over timeLimit
    Stopped,     // ended by a stop
    NotRun,      // a stop came before it started
  };
  How how = How::NotStarted;
  // Exited: the exit status, 128 + N for a signal N on Linux.
  int status = -1;
  // NotStarted: the system's words for why (UTF-8).
  std::string error;
};

// Runs `command` with the system's shell (/bin/sh -c; cmd /c on Windows) and `environment`
// (UTF-8 names and values) added to the process's own, and waits for it within `bounds`.
CommandEnd RunCommand(const std::string& command,
                      const std::vector<std::pair<std::string, std::string>>& environment,
                      const CommandBounds& bounds);

}  // namespace eq::cli
