// The whole run of the command-line tracker.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/terminal.h"

namespace eq::cli {

// Downloads a fresh captcha image, shows it and asks its code (GBK) on the terminal, or reads it
// from standard input when there is none. The image is empty when the download failed; the code
// is nullopt when none could be read. `number` is GBK.
struct Captcha {
  Bytes image;
  std::optional<std::string> code;
};
Captcha AskCaptcha(const std::string& host, std::string_view number,
                   std::optional<Terminal>& terminal);

// Runs the tracker on GBK arguments (program name excluded); returns the exit status.
int RunTracker(const std::vector<std::string>& args, std::string_view defaultHost);

}  // namespace eq::cli
