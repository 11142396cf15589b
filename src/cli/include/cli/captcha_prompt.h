// The captcha of one domestic-post query on a terminal: a fresh image downloaded, saved to a
// temporary file whose path is said, drawn when standard output is a terminal, and its code
// asked on the terminal, or read from standard input when there is none. Both forms use it.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "cli/output.h"
#include "platform/console.h"
#include "web/web.h"

namespace eq::cli {

struct CaptchaPrompt {
  std::string host;
  web::FetchLimits limits;
  bool keepFile = false;  // leave the image file behind
  std::chrono::milliseconds patience{};  // on a terminal: a prompt nobody answers ends then
};

// What the prompt came to: a code, why there is none to send (no image, bytes that are no
// image, a file that could not be written), or that nothing could be read at all.
struct Captcha {
  std::optional<std::string> code;  // UTF-8, as typed
  std::string error;
  bool endOfInput = false;
  bool timedOut = false;  // nobody answered within the patience
};

// `number` is named in the line that gives the file's path; the drawing goes to `out`.
Captcha AskCaptcha(const CaptchaPrompt& prompt, std::string_view number,
                   std::optional<Terminal>& terminal, Output& out);

}  // namespace eq::cli
