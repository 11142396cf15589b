// What the tracker needs of the platform: the arguments, encodings of the terminal, the
// terminal to ask the captcha code on, and a safely created temporary file.
// terminal_posix.cpp and terminal_win32.cpp implement it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "text/codepage.h"

namespace eq::cli {

enum class Stream { Out, Err };

// The command-line arguments without the program name, as GBK.
std::vector<std::string> Arguments(int argc, char** argv);

// GBK text as UTF-8, for the terminal and JSON.
using text::GbkToUtf8;

// Text in the terminal's encoding (arguments, lines read) as GBK; characters GBK lacks become
// "?".
std::string TerminalToGbk(std::string_view text);

bool IsTerminal(Stream stream);

// Writes GBK text in the terminal's encoding, CR LF (or a lone LF) turned into the platform's
// line end.
void WriteGbk(Stream stream, std::string_view gbk);
// Writes UTF-8 text (JSON, the captcha drawing) so that the terminal shows it; "\n" is the
// line end.
void WriteUtf8(Stream stream, std::string_view utf8);

// One line read from standard input without its line end; nullopt at the end of the input.
std::optional<std::string> ReadStdinLine();

// The user's terminal apart from the standard streams (/dev/tty, the console), for asking the
// captcha code even when standard input carries something else.
class Terminal {
 public:
  // Opens it; nullopt when the process has none.
  static std::optional<Terminal> Open();
  Terminal(Terminal&& other) noexcept;
  Terminal& operator=(Terminal&&) = delete;
  Terminal(const Terminal&) = delete;
  ~Terminal();

  // Shows `prompt` (ASCII) and reads one line (terminal encoding, line end removed); nullopt
  // when nothing can be read.
  std::optional<std::string> Ask(std::string_view prompt);

 private:
  // File descriptors or handles, by platform.
  Terminal(std::intptr_t in, std::intptr_t out) : in_(in), out_(out) {}
  std::intptr_t in_;
  std::intptr_t out_;
};

// Writes `bytes` to a new file in the temporary directory that nobody else can have made
// beforehand; returns its path (native form), or empty on failure. `suffix` such as ".bmp" is
// a hint the platform may ignore.
std::string WriteTempFile(const Bytes& bytes, std::string_view suffix);

}  // namespace eq::cli
