// Runs the user's --on-change command. The parcel's data reach it in environment variables
// only, never in the command's text, so nothing the site or a title holds is run as code.
// run_command_posix.cpp and run_command_win32.cpp implement it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace eq::cli {

// Runs `command` with the system's shell (/bin/sh -c; cmd /c on Windows) and `environment`
// (UTF-8 names and values) added to the process's own, and waits for it. Its exit status, or -1
// when it could not be started.
int RunCommand(const std::string& command,
               const std::vector<std::pair<std::string, std::string>>& environment);

}  // namespace eq::cli
