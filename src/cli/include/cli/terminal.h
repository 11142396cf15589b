// What the tracker needs of the platform: the arguments, encodings of the terminal, the
// terminal to ask the captcha code on, and a safely created temporary file.
// terminal_posix.cpp and terminal_win32.cpp implement it.
#pragma once

#include <cstddef>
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

// The position (1 for the first argument) of an argument that GBK cannot hold exactly, which
// Arguments would have altered; nullopt when every one converts.
std::optional<int> UnconvertibleArgument(int argc, char** argv);

// GBK text as UTF-8, for the terminal and JSON.
using text::GbkToUtf8;

// Text in the terminal's encoding (arguments, lines read) as GBK; characters GBK lacks become
// "?".
std::string TerminalToGbk(std::string_view text);

// GBK text in the encoding that lines read from standard input are in.
std::string GbkToTerminal(std::string_view gbk);

// TerminalToGbk when it alters nothing; nullopt for bytes that are no text of the terminal's
// encoding or characters that GBK lacks.
std::optional<std::string> TerminalToGbkExact(std::string_view text);

bool IsTerminal(Stream stream);

// Writes GBK text in the terminal's encoding, CR LF (or a lone LF) turned into the platform's
// line end.
void WriteGbk(Stream stream, std::string_view gbk);
// Writes UTF-8 text (JSON, the captcha drawing) so that the terminal shows it; "\n" is the
// line end.
void WriteUtf8(Stream stream, std::string_view utf8);

// Why a write to standard output failed (the first failure; a full disk, a closed stream);
// nullopt while every write went through.
std::optional<std::string> OutputFailure();

// One line read from standard input without its line end; nullopt at the end of the input or
// on a read error, which then goes into `error`. A line longer than kLongestLine bytes keeps
// only that many (the rest is read and dropped): no line it is read for comes near that, and
// a runaway one would otherwise take the memory.
inline constexpr std::size_t kLongestLine = 4096;
std::optional<std::string> ReadStdinLine(std::string* error = nullptr);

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

}  // namespace eq::cli
