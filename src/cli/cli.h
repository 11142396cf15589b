// The command-line tracker: argument parsing, courier lookup, the kinds of answer, and the
// output formats. Texts are GBK unless a name says UTF-8. Nothing here touches the terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace eq::cli {

// Exit statuses.
inline constexpr int kExitResult = 0;     // every number got a tracking result
inline constexpr int kExitComplaint = 1;  // the site complained about some number
inline constexpr int kExitUsage = 2;      // wrong usage
inline constexpr int kExitFailure = 3;    // a request failed or a page was not recognised

enum class Mode { Query, List, Help, Version };

struct Options {
  Mode mode = Mode::Query;
  std::string host;
  bool json = false;
  std::string courier;               // as typed
  std::vector<std::string> numbers;  // as typed; empty when read from standard input
  bool numbersFromStdin = false;     // "-" given in place of the numbers
};

struct ParseResult {
  Options options;
  std::string error;  // a one-line complaint; empty when the arguments are usable
};

// `args` excludes the program name. `defaultHost` is used unless --host names another.
ParseResult ParseArguments(const std::vector<std::string>& args, std::string_view defaultHost);

// The catalogue row that a name (GBK), a courier code or a row number (0 to 25) names.
std::optional<int> FindCourier(std::string_view courier);

// One line of standard input as a tracking number: the line end removed; nullopt for a blank
// line.
std::optional<std::string> NumberFromLine(std::string_view line);

enum class Kind {
  Result,
  NoRecord,
  WrongNumber,
  BadInput,
  Blocked,
  CaptchaWrong,
  Unknown,
  NetworkError,
};

std::string_view KindName(Kind kind);

// What one query came to, told from the display text of the result page.
struct Outcome {
  Kind kind = Kind::NetworkError;
  std::vector<std::string> status;  // Result: the status lines
  std::string hint;                 // NoRecord, WrongNumber: the site's hint
  std::string page;                 // Unknown: the page as it came
};

// `bodyEmpty`: the request brought back nothing at all.
Outcome Classify(std::string_view displayText, bool bodyEmpty);

int ExitStatus(const std::vector<Kind>& kinds);

// The usage text (ASCII), ending in a line end.
std::string UsageText();
std::string HelpText();

// One block of the human-readable output: a heading line naming the courier and the number,
// the display text, an empty line. CR LF line ends.
std::string FormatBlock(int row, std::string_view number, std::string_view displayText);

// The rows of --list, CR LF line ends, names padded to one column.
std::string FormatList();

// One JSON object on one line (UTF-8, no line end). `number` is GBK.
std::string FormatJson(int row, std::string_view number, const Outcome& outcome);
std::string FormatJsonListRow(int row);

// A JSON string literal for UTF-8 text: quotes, backslashes and control characters escaped,
// ill-formed UTF-8 replaced by U+FFFD.
std::string JsonString(std::string_view utf8);

}  // namespace eq::cli
