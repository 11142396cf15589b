// What the command line needs of the platform's console: its arguments, its streams and their
// encodings, standard input line by line, and the user's terminal apart from them. Text here is
// UTF-8; the encodings of the system are met inside. console_posix.cpp and console_win32.cpp
// implement it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/unique_handle.h"

namespace eq::cli {

enum class Stream { Out, Err };

// The arguments without the program name: on Linux the bytes as they came, on Windows the wide
// command line as UTF-8.
std::vector<std::string> Arguments(int argc, char** argv);

bool IsTerminal(Stream stream);

// The terminal's width in columns; 0 when the stream is no terminal.
int TerminalColumns(Stream stream);

// Text for a person, "\n" line ends. A Linux terminal takes it as it is; a Windows console as
// UTF-16; a Windows redirection in GBK when the console's code page is GBK's, else in UTF-8
// (no other code page holds the couriers' names), with CR LF line ends. A failure says why: a
// full disk, a closed stream, a write given up after a stop (after which the stream takes
// nothing more).
Done WriteText(Stream stream, std::string_view utf8);

// A data format (JSON lines, CSV): the bytes as they are; a console is shown them as text.
Done WriteData(Stream stream, std::string_view utf8);

// No line read from standard input is kept longer than this: no number comes near it, and a
// runaway line would otherwise take the memory. The rest of such a line is read and dropped.
inline constexpr std::size_t kLongestLine = 4096;

// One line of standard input as UTF-8, without its line end (a CR before the LF stays); none
// at the end of the input or on a read error, which `error` then says. On Windows a console is
// read as UTF-16, and a redirection that is no UTF-8 is taken in the console's code page.
struct Line {
  std::optional<std::string> text;
  std::string error;
};
Line ReadLine();

// The user's terminal apart from the standard streams (/dev/tty, the console), for asking the
// captcha code even when standard input carries something else.
class Terminal {
 public:
  // Opens it; nullopt when the process has none.
  static std::optional<Terminal> Open();

  // Shows `prompt` and reads one line (UTF-8, its line end removed); no line when nothing can
  // be read. With a `patience`, a prompt that nobody begins to answer within it is given up.
  struct Answer {
    std::optional<std::string> line;
    bool timedOut = false;
  };
  Answer Ask(std::string_view prompt, std::chrono::milliseconds patience = {});

 private:
  // A file descriptor or a handle, by platform; -1 is none on both.
  struct Traits {
    using Handle = std::intptr_t;
    static constexpr Handle kInvalid = -1;
    static bool Release(Handle handle);
  };
  using Owned = UniqueHandle<Traits>;
  Terminal(Owned in, Owned out) : in_(std::move(in)), out_(std::move(out)) {}
  Owned in_;
  Owned out_;  // none on Linux, where one descriptor serves both ways
};

}  // namespace eq::cli
