// The command-line tracker: argument parsing, courier lookup, the kinds of answer, and the
// output formats. Texts are GBK unless a name says UTF-8. Nothing here touches the terminal.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "query/query.h"
#include "web/web.h"

namespace eq::cli {

// Exit statuses.
inline constexpr int kExitResult = 0;     // every number got a tracking result
inline constexpr int kExitComplaint = 1;  // the site complained about some number
inline constexpr int kExitUsage = 2;      // wrong usage
inline constexpr int kExitFailure = 3;    // a request failed or a page was not recognised
inline constexpr int kExitOutput = 4;     // the output could not be written

enum class Mode { Query, List, Help, Version };

// A request's whole time and a page's size unless --timeout and --max-page say otherwise.
inline constexpr std::chrono::milliseconds kDefaultTimeout{60000};
inline constexpr std::size_t kDefaultMaxPage = std::size_t{16} << 20;

// --timeout SECONDS: a decimal number of seconds (fractions allowed), 0 for no deadline.
std::optional<std::chrono::milliseconds> ParseTimeout(std::string_view text);
// --max-page SIZE: bytes, or with a K, M or G suffix (binary), 0 for no limit.
std::optional<std::size_t> ParseSize(std::string_view text);

struct Options {
  Mode mode = Mode::Query;
  std::string host;
  bool json = false;
  std::string courier;               // as typed
  std::vector<std::string> numbers;  // as typed; empty when read from standard input
  bool numbersFromStdin = false;     // "-" given in place of the numbers
  bool keepCaptcha = false;          // leave the captcha image files behind
  web::FetchLimits limits{kDefaultTimeout, kDefaultMaxPage, {}};
  int jobs = 1;                      // queries at a time (-j); the output keeps the given order
};

// More queries at a time than this would only get the address blocked sooner.
inline constexpr int kMaxJobs = 32;

// -j's value: 1 to kMaxJobs.
std::optional<int> ParseJobs(std::string_view text);

struct ParseResult {
  Options options;
  std::string error;        // a one-line complaint; empty when the arguments are usable
  bool showUsage = true;    // the usage text helps with this complaint
};

// `args` excludes the program name. `defaultHost` is used unless --host names another.
ParseResult ParseArguments(const std::vector<std::string>& args, std::string_view defaultHost);

// The catalogue row that a name (GBK), a courier code or a row number (decimal digits only,
// leading zeros allowed, 0 to 25) names.
std::optional<int> FindCourier(std::string_view courier);

// --host as the user gave it: HOST or HOST:PORT, optionally behind "http://"; HOST a name or an
// IPv4 address, PORT decimal 1 to 65535.
struct HostCheck {
  std::string host;   // HOST[:PORT] without the scheme; empty when refused
  std::string error;  // one line saying why
};
HostCheck CheckHost(std::string_view host);

// No courier's numbers come near this many bytes; a longer "number" is some other text.
inline constexpr std::size_t kLongestNumber = 64;

// A tracking number as typed: spaces and tabs at either end removed; blank when nothing is
// left; refused when a control character remains (it would change the request or the output)
// or when it is longer than kLongestNumber bytes.
struct NumberCheck {
  std::optional<std::string> number;  // nullopt when blank or refused
  std::string error;                  // why it was refused; empty when blank or usable
};
NumberCheck CheckNumber(std::string_view number);

// One line of standard input as a number: its CR LF or LF line end removed, then CheckNumber.
NumberCheck NumberFromLine(std::string_view line);

// The head of a refused input for a message: at most 40 bytes, cut at a character of its
// encoding (GBK, else UTF-8), "..." behind a cut.
std::string ShortHead(std::string_view text, bool gbk);

// Text for a terminal: CR LF line breaks stay, every other control character is shown as ^X
// (ESC as ^[, DEL as ^?) so that a page cannot move the cursor, retitle or clear the terminal.
std::string Printable(std::string_view gbk);

// The JSON name of an outcome's kind.
std::string_view KindName(query::Kind kind);

// 0 when every query got a result, 1 when the site complained, 3 when a request failed, a page
// was not recognised or a result page was incomplete (3 wins over 1).
int ExitStatus(const std::vector<query::Kind>& kinds);

// The usage text (ASCII), ending in a line end.
std::string UsageText();
std::string HelpText();

// One block of the human-readable output: a heading line naming the courier and the number,
// the display text, an empty line. CR LF line ends; control characters made Printable.
std::string FormatBlock(int row, std::string_view number, std::string_view displayText);

// The rows of --list, CR LF line ends, names padded to one column.
std::string FormatList();

// One JSON object on one line (UTF-8, no line end). `number` and `error` (why the request
// failed or was not made; left out when empty) are GBK.
std::string FormatJson(int row, std::string_view number, const query::Outcome& outcome,
                       std::string_view error = {});
std::string FormatJsonListRow(int row);

// A JSON string literal for UTF-8 text: quotes, backslashes and control characters escaped,
// ill-formed UTF-8 replaced by U+FFFD.
std::string JsonString(std::string_view utf8);

}  // namespace eq::cli
