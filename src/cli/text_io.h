// UTF-8 text in and out for the parcel list, which keeps the user's text as typed: arguments
// and input lines as UTF-8, output in the terminal's encoding. text_io_posix.cpp and
// text_io_win32.cpp implement it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/terminal.h"

namespace eq::cli {

// The command-line arguments without the program name: on Linux the bytes as they came, on
// Windows the wide command line as UTF-8.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Text in the terminal's input encoding (a line of standard input) as UTF-8.
std::string TerminalToUtf8(std::string_view text);

// Writes UTF-8 text to be read by a person, in the terminal's encoding; "\n" line ends. On
// Windows a console gets it as UTF-16, a redirection in the console's code page.
void WriteText(Stream stream, std::string_view utf8);

// Writes a data format (CSV) with its bytes as they are, line ends included; a console is shown
// it as text.
void WriteData(Stream stream, std::string_view utf8);

// Why a write to standard output failed, through any writer; nullopt while all went through.
std::optional<std::string> WriteFailure();

// The terminal's width in columns; 0 when the stream is no terminal.
int TerminalColumns(Stream stream);

}  // namespace eq::cli
