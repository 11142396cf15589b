// ExpressList.exe: the parcel list on the Windows desktop. Windows only.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace eq::list {

// What the program runs with: the store (empty: the console's own, DefaultStorePath), the
// tracking site's host as --host gave it and as the build did, and whether it starts in the tray
// only (the Run key's start).
struct ProgramOptions {
  std::string storePath;
  std::optional<std::string> host;
  std::string compiledHost;
  bool hidden = false;
};

// Reads --db PATH, --host HOST and --hidden from the wide command line; the rest is left alone.
ProgramOptions ParseCommandLine(const wchar_t* commandLine, std::string compiledHost);

// The whole program: the one-instance rule, the store opened (a refused one said in a message
// box, status 2), the window and the tray, until 退出. Returns the exit status.
int RunListProgram(HINSTANCE instance, const ProgramOptions& options);

}  // namespace eq::list
