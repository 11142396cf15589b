// The whole run of the command-line tracker.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli.h"
#include "cli/terminal.h"

namespace eq::cli {

// A fresh captcha image, saved, shown and answered. `error` says why there is no code to send
// (no image, bytes that are no image, a file that could not be written); `endOfInput` that the
// code could not be read at all.
struct Captcha {
  std::optional<std::string> code;
  std::string error;
  bool endOfInput = false;
};

// Downloads the image from options.host, saves it (kept when options.keepCaptcha), shows it and
// asks its code (GBK) on the terminal, or reads it from standard input when there is none.
// `number` is GBK.
Captcha AskCaptcha(const Options& options, std::string_view number,
                   std::optional<Terminal>& terminal);

// Runs the tracker on GBK arguments (program name excluded); returns the exit status.
int RunTracker(const std::vector<std::string>& args, std::string_view defaultHost);

}  // namespace eq::cli
