#include "cli/tracker.h"

#include <cstddef>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "captcha/captcha.h"
#include "cli/captcha_draw.h"
#include "cli/cli.h"
#include "cli/terminal.h"
#include "cli/version.h"
#include "query/query.h"
#include "web/web.h"

namespace eq::cli {
namespace {

constexpr std::string_view kDomesticPostCode = "youzhengguonei";
constexpr int kDrawingColumns = 120;

int UsageError(std::string_view message) {
  WriteGbk(Stream::Err, "express-query: " + std::string(message) + "\n");
  WriteGbk(Stream::Err, UsageText());
  return kExitUsage;
}

// Where the tracking numbers come from: the arguments, or standard input line by line.
class NumberSource {
 public:
  explicit NumberSource(const Options& options) : options_(options) {}
  std::optional<std::string> Next() {
    if (!options_.numbersFromStdin) {
      if (next_ == options_.numbers.size()) return std::nullopt;
      return options_.numbers[next_++];
    }
    while (std::optional<std::string> line = ReadStdinLine()) {
      if (std::optional<std::string> number = NumberFromLine(*line)) return TerminalToGbk(*number);
    }
    return std::nullopt;
  }

 private:
  const Options& options_;
  std::size_t next_ = 0;
};

// Downloads a fresh captcha image, shows it and asks its code. The image is empty when the
// download failed; the code is nullopt when none could be read.
struct Captcha {
  Bytes image;
  std::optional<std::string> code;
};

Captcha AskCaptcha(const std::string& host, std::string_view number,
                   std::optional<Terminal>& terminal) {
  Captcha captcha;
  captcha.image = web::WebRequestBytes(captcha::CaptchaUrl(host));
  if (captcha.image.empty()) return captcha;
  const std::string path = WriteTempFile(captcha.image, ImageSuffix(captcha.image));
  if (path.empty()) {
    WriteGbk(Stream::Err, "express-query: the captcha image could not be saved\n");
  } else {
    WriteGbk(Stream::Err, "captcha image for " + std::string(number) + ": " + path + "\n");
  }
  if (IsTerminal(Stream::Out)) {
    const std::string drawing = DrawHalfBlocks(captcha.image, kDrawingColumns);
    if (!drawing.empty()) WriteUtf8(Stream::Out, drawing);
  }
  std::optional<std::string> line =
      terminal ? terminal->Ask("captcha code: ") : ReadStdinLine();
  if (line) {
    if (!line->empty() && line->back() == '\r') line->pop_back();
    captcha.code = TerminalToGbk(*line);
  }
  return captcha;
}

int RunQueries(const Options& options) {
  const std::optional<int> found = FindCourier(options.courier);
  if (!found) {
    return UsageError("unknown courier \"" + options.courier +
                      "\"; express-query --list shows the couriers");
  }
  const int row = *found;
  const std::string code = query::CourierCode(query::CourierCatalogue[static_cast<std::size_t>(row)]);
  const bool domesticPost = code == kDomesticPostCode;

  std::optional<Terminal> terminal = domesticPost ? Terminal::Open() : std::nullopt;
  if (domesticPost && !terminal && options.numbersFromStdin) {
    return UsageError(
        "with no terminal the captcha codes come from standard input, so it cannot carry the "
        "numbers too");
  }

  std::mt19937 generator{std::random_device{}()};
  std::vector<Kind> kinds;
  NumberSource numbers(options);
  while (std::optional<std::string> typed = numbers.Next()) {
    const std::string number = query::RemoveTrailingSpaces(*typed);
    std::string captchaCode;
    bool imageMissing = false;
    if (domesticPost) {
      Captcha captcha = AskCaptcha(options.host, number, terminal);
      if (captcha.image.empty()) {
        imageMissing = true;
      } else if (!captcha.code) {
        WriteGbk(Stream::Err, "express-query: no captcha code for " + number +
                                  "; the numbers left were not queried\n");
        return kExitUsage;
      } else {
        captchaCode = *captcha.code;
      }
    }

    // Without an image there is no code to send: the query is not made, and it counts as the
    // failed request that it is.
    std::string body;
    if (!imageMissing) {
      const int randomPart = static_cast<int>(generator() % 10000);
      body = web::WebRequest(query::BuildQueryUrl(options.host, randomPart, code, number,
                                                  captchaCode));
    }
    const std::string display = query::Extract(web::UrlDecode(body));
    const Outcome outcome = Classify(display, body.empty());
    kinds.push_back(outcome.kind);
    if (options.json) {
      WriteUtf8(Stream::Out, FormatJson(row, number, outcome) + "\n");
    } else {
      WriteGbk(Stream::Out, FormatBlock(row, number, display));
    }
  }
  return ExitStatus(kinds);
}

}  // namespace

int RunTracker(const std::vector<std::string>& args, std::string_view defaultHost) {
  const ParseResult parsed = ParseArguments(args, defaultHost);
  if (!parsed.error.empty()) return UsageError(parsed.error);
  const Options& options = parsed.options;
  switch (options.mode) {
    case Mode::Help:
      WriteGbk(Stream::Out, HelpText());
      return kExitResult;
    case Mode::Version:
      WriteGbk(Stream::Out, VersionText());
      return kExitResult;
    case Mode::List:
      if (options.json) {
        for (int row = 0; row < static_cast<int>(query::kCourierCount); ++row) {
          WriteUtf8(Stream::Out, FormatJsonListRow(row) + "\n");
        }
      } else {
        WriteGbk(Stream::Out, FormatList());
      }
      return kExitResult;
    case Mode::Query:
      break;
  }
  return RunQueries(options);
}

}  // namespace eq::cli
