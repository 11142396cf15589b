#include "cli/tracker.h"

#include <cstddef>
#include <deque>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/captcha_draw.h"
#include "cli/cli.h"
#include "cli/temp_file.h"
#include "cli/terminal.h"
#include "cli/version.h"
#include "query/query.h"
#include "web/web.h"

namespace eq::cli {
namespace {

constexpr int kDrawingColumns = 120;

void Complain(std::string_view message) {
  WriteGbk(Stream::Err, "express-query: " + std::string(message) + "\n");
}

int UsageError(std::string_view message) {
  WriteGbk(Stream::Err, "express-query: " + std::string(message) + "\n");
  WriteGbk(Stream::Err, UsageText());
  return kExitUsage;
}

// One number to query, one that was refused, or the end of them.
struct NextNumber {
  enum class What { Number, Refused, End } what = What::End;
  std::string number;  // GBK
  std::string why;     // Refused: where and why
};

// Where the tracking numbers come from: the arguments, or standard input line by line.
class NumberSource {
 public:
  explicit NumberSource(const Options& options) : options_(options) {}

  NextNumber Next() {
    if (!options_.numbersFromStdin) {
      if (next_ == options_.numbers.size()) return {};
      const std::size_t position = ++next_;
      const NumberCheck check = CheckNumber(options_.numbers[position - 1]);
      if (!check.error.empty()) {
        return {NextNumber::What::Refused, {},
                "number " + std::to_string(position) + " " + check.error};
      }
      // A blank argument is asked as typed: the site answers it.
      return {NextNumber::What::Number, check.number.value_or(""), {}};
    }
    while (std::optional<std::string> line = ReadStdinLine(&readError_)) {
      ++lineNumber_;
      // Files saved by Notepad begin with a UTF-8 byte-order mark.
      if (lineNumber_ == 1 && line->rfind("\xEF\xBB\xBF", 0) == 0) line->erase(0, 3);
      const NumberCheck check = NumberFromLine(*line);
      const std::string where = "line " + std::to_string(lineNumber_) + " of standard input ";
      if (!check.number) {
        if (check.error.empty()) continue;  // blank
        return {NextNumber::What::Refused, {}, where + check.error};
      }
      std::optional<std::string> gbk = TerminalToGbkExact(*check.number);
      if (!gbk) {
        return {NextNumber::What::Refused, {},
                where + "is not text in the terminal's encoding that GBK can hold"};
      }
      ++numbersRead_;
      return {NextNumber::What::Number, std::move(*gbk), {}};
    }
    return {};
  }

  // Standard input could not be read; empty when it simply ended.
  const std::string& readError() const { return readError_; }
  bool noNumberFromStdin() const { return options_.numbersFromStdin && numbersRead_ == 0; }

 private:
  const Options& options_;
  std::size_t next_ = 0;
  std::size_t lineNumber_ = 0;
  std::size_t numbersRead_ = 0;
  std::string readError_;
};

}  // namespace

Captcha AskCaptcha(const Options& options, std::string_view number,
                   std::optional<Terminal>& terminal) {
  Captcha captcha;
  const query::CaptchaImage image = query::DownloadCaptcha(options.host, options.limits);
  if (!image.error.empty()) {
    captcha.error = image.error;
    return captcha;
  }
  std::string saveError;
  std::optional<TempFile> file =
      TempFile::Create(image.bytes, query::ImageSuffix(image.kind), saveError);
  if (!file) {
    captcha.error = "the captcha image could not be saved: " + saveError;
    return captcha;
  }
  if (options.keepCaptcha) file->Keep();
  WriteGbk(Stream::Err, "captcha image for " + std::string(number) + ": " + file->path() + "\n");
  if (IsTerminal(Stream::Out)) {
    const std::string drawing = DrawHalfBlocks(image.bytes, kDrawingColumns);
    if (!drawing.empty()) WriteUtf8(Stream::Out, drawing);
  }
  std::optional<std::string> line = terminal ? terminal->Ask("captcha code: ") : ReadStdinLine();
  if (!line) {
    captcha.endOfInput = true;
    return captcha;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  captcha.code = TerminalToGbk(*line);
  return captcha;
}

namespace {

// The worst of the statuses seen: 4 over 3 over 2 over 1 over 0.
int Worse(int a, int b) {
  const auto rank = [](int status) {
    switch (status) {
      case kExitOutput: return 4;
      case kExitFailure: return 3;
      case kExitUsage: return 2;
      case kExitComplaint: return 1;
      default: return 0;
    }
  };
  return rank(b) > rank(a) ? b : a;
}

int RunQueries(const Options& options) {
  const std::optional<int> found = FindCourier(options.courier);
  if (!found) {
    return UsageError("unknown courier \"" + Printable(ShortHead(options.courier, true)) +
                      "\"; express-query --list shows the couriers");
  }
  const int row = *found;
  const std::string code = query::CourierCode(query::CourierCatalogue[static_cast<std::size_t>(row)]);
  const bool domesticPost = query::IsDomesticPost(code);

  std::optional<Terminal> terminal = domesticPost ? Terminal::Open() : std::nullopt;
  if (domesticPost && !terminal && options.numbersFromStdin) {
    return UsageError(
        "with no terminal the captcha codes come from standard input, so it cannot carry the "
        "numbers too");
  }

  std::vector<query::Kind> kinds;
  int status = kExitResult;

  // Queries under way, oldest first (-j): their answers are shown in the order given. A captcha
  // code only fits the query right behind its image, so domestic post goes one at a time.
  struct Pending {
    std::string number;
    std::string error;
    std::future<query::QueryAnswer> answer;  // none when the query was not made
  };
  std::deque<Pending> pending;
  const std::size_t jobs = domesticPost ? 1 : static_cast<std::size_t>(options.jobs);
  // Shows the oldest answer; false when the output failed.
  const auto showOldest = [&]() {
    Pending oldest = std::move(pending.front());
    pending.pop_front();
    const std::string& number = oldest.number;
    std::string& error = oldest.error;
    query::Outcome outcome;
    if (oldest.answer.valid()) {
      query::QueryAnswer answer = oldest.answer.get();
      outcome = std::move(answer.outcome);
      error = std::move(answer.error);
    }
    kinds.push_back(outcome.kind);
    if (!error.empty()) {
      // Whatever part of a page came, the request itself failed.
      Complain(number + ": " + error);
      status = Worse(status, kExitFailure);
    }
    if (options.json) {
      WriteUtf8(Stream::Out, FormatJson(row, number, outcome, error) + "\n");
    } else {
      WriteGbk(Stream::Out, FormatBlock(row, number, query::DisplayText(outcome)));
    }
    if (outcome.kind == query::Kind::IncompleteResult) {
      Complain("the result page for " + number + " was cut short: it holds no status lines");
    }
    if (const std::optional<std::string> failure = OutputFailure()) {
      Complain("write error: " + *failure);
      return false;
    }
    return true;
  };

  NumberSource numbers(options);
  for (NextNumber next = numbers.Next(); next.what != NextNumber::What::End;
       next = numbers.Next()) {
    if (next.what == NextNumber::What::Refused) {
      Complain(next.why + "; not queried");
      status = Worse(status, kExitUsage);
      continue;
    }
    const std::string& number = next.number;
    std::string captchaCode;
    std::string error;
    if (domesticPost) {
      Captcha captcha = AskCaptcha(options, number, terminal);
      if (captcha.endOfInput) {
        Complain("no captcha code for " + number + "; the numbers left were not queried");
        return Worse(Worse(status, ExitStatus(kinds)), kExitUsage);
      }
      error = captcha.error;
      if (captcha.code) captchaCode = *captcha.code;
    }

    // Without an image there is no code to send: the query is not made, and it counts as the
    // failed request that it is.
    Pending query{number, error, {}};
    if (error.empty()) {
      query.answer =
          std::async(std::launch::async, query::RunQuery,
                     query::QueryInput{options.host, code, number, captchaCode, options.limits});
    }
    pending.push_back(std::move(query));
    if (pending.size() >= jobs && !showOldest()) return kExitOutput;
  }
  while (!pending.empty()) {
    if (!showOldest()) return kExitOutput;
  }
  if (!numbers.readError().empty()) {
    Complain("standard input could not be read: " + numbers.readError());
    return Worse(Worse(status, ExitStatus(kinds)), kExitUsage);
  }
  if (numbers.noNumberFromStdin() && status == kExitResult) {
    Complain("no tracking numbers on standard input");
    return kExitUsage;
  }
  return Worse(status, ExitStatus(kinds));
}

}  // namespace

int RunTracker(const std::vector<std::string>& args, std::string_view defaultHost) {
  const ParseResult parsed = ParseArguments(args, defaultHost);
  if (!parsed.error.empty() && !parsed.showUsage) {
    Complain(parsed.error);
    return kExitUsage;
  }
  if (!parsed.error.empty()) return UsageError(parsed.error);
  const Options& options = parsed.options;
  switch (options.mode) {
    case Mode::Help:
      WriteGbk(Stream::Out, HelpText());
      break;
    case Mode::Version:
      WriteGbk(Stream::Out, VersionText());
      break;
    case Mode::List:
      if (options.json) {
        for (int row = 0; row < static_cast<int>(query::kCourierCount); ++row) {
          WriteUtf8(Stream::Out, FormatJsonListRow(row) + "\n");
        }
      } else {
        WriteGbk(Stream::Out, FormatList());
      }
      break;
    case Mode::Query:
      return RunQueries(options);
  }
  if (const std::optional<std::string> failure = OutputFailure()) {
    Complain("write error: " + *failure);
    return kExitOutput;
  }
  return kExitResult;
}

}  // namespace eq::cli
