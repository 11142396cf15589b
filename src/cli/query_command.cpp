// The one-shot form: one query for each number, -j at a time, the answers shown in the order
// given.
#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "base/in_order_jobs.h"
#include "cli/captcha_prompt.h"
#include "cli/commands.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/output.h"
#include "cli/table.h"
#include "platform/console.h"
#include "query/query.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

using query::Utf8Answer;

struct Run {
  const Options& options;
  std::string code;  // the courier's
  int status = kExitResult;
  std::vector<query::Kind> kinds;
};

// Shows one number's answer; false when the output failed.
bool Show(Run& run, const std::string& number, const Utf8Answer& answer) {
  run.kinds.push_back(answer.outcome.kind);
  // Whatever part of a page came, the request itself failed.
  const bool failed = !answer.error.empty();
  if (failed) run.status = Worse(run.status, kExitFailure);
  if (run.options.json) {
    if (failed) Say(text::CaretForm(number) + ": " + text::CaretForm(answer.error));
    WriteData(Stream::Out, QueryJson(run.code, number, answer.outcome, answer.error) + "\n");
  } else if (failed) {
    // The window's fallback text would say nothing of why. No URL: the request was not made.
    const std::string why = answer.url.empty()
                                ? answer.error
                                : "no answer from " + run.options.host + ": " + answer.error;
    WriteText(Stream::Out, FormatBlock(run.code, number, why));
  } else {
    WriteText(Stream::Out, FormatBlock(run.code, number, answer.displayText));
  }
  if (answer.outcome.kind == query::Kind::IncompleteResult) {
    Say("the result page for " + text::CaretForm(number) + " was cut short: it holds no status lines");
  }
  return !WriteFailure();
}

// Shows the oldest answer; false when the output failed.
bool ShowOldest(Run& run, InOrderJobs<Utf8Answer>& jobs, std::vector<std::string>& numbers) {
  std::optional<Utf8Answer> answer = jobs.TakeOldest();
  const std::string number = std::move(numbers.front());
  numbers.erase(numbers.begin());
  return Show(run, number, answer ? *answer : Utf8Answer{});
}

// Queries `input` as the next job; with an `error` there is no code to send: the query is not
// made, and it counts as the failed request that it is.
void AddQuery(InOrderJobs<Utf8Answer>& jobs, const query::QueryInput& input,
              const std::string& error) {
  jobs.Add([input, error](std::stop_token stop) {
    if (!error.empty()) return Utf8Answer{{}, error, {}, {}};
    query::QueryInput stoppable = input;
    stoppable.limits.stop = std::move(stop);
    return query::RunQueryInUtf8(stoppable);
  });
}

// The captcha code for the next domestic-post number; nullopt when the input ended before it,
// and `error` when there is no code to send.
std::optional<std::string> CaptchaCode(const Run& run, const std::string& number,
                                       std::optional<Terminal>& terminal, std::string& error) {
  const CaptchaPrompt prompt{run.options.host, run.options.limits, run.options.keepCaptcha};
  Captcha captcha = AskCaptcha(prompt, number, terminal);
  if (captcha.endOfInput) return std::nullopt;
  error = captcha.error;
  return captcha.code.value_or("");
}

// Queries every number of the source; the status so far.
int QueryAll(Run& run, NumberSource& source, std::optional<Terminal>& terminal) {
  const bool domesticPost = query::IsDomesticPost(run.code);
  // A captcha code only fits the query right behind its image: domestic post one at a time.
  const std::size_t width = domesticPost ? 1 : static_cast<std::size_t>(run.options.jobs);
  InOrderJobs<Utf8Answer> jobs(static_cast<int>(width));
  std::vector<std::string> numbers;  // of the jobs not yet shown
  for (NextNumber next = source.Next(); next.what != NextNumber::What::End; next = source.Next()) {
    if (next.what == NextNumber::What::Refused) {
      Say(next.why + "; not queried");
      run.status = Worse(run.status, kExitUsage);
      continue;
    }
    // On a terminal a wrong code is asked again, with a new image; codes from standard input
    // are one a number.
    const int tries = domesticPost && terminal ? query::kCaptchaTries : 1;
    for (int tried = 1;; ++tried) {
      std::string error, code;
      if (domesticPost) {
        std::optional<std::string> typed = CaptchaCode(run, next.number, terminal, error);
        if (!typed) {
          Say("no captcha code for " + next.number + "; the numbers left were not queried");
          return Worse(Worse(run.status, ExitStatus(run.kinds)), kExitUsage);
        }
        code = std::move(*typed);
      }
      AddQuery(jobs, {run.options.host, run.code, next.number, code, run.options.limits, {}}, error);
      if (!domesticPost) break;
      // One at a time: the answer is the job just added.
      std::optional<Utf8Answer> answer = jobs.TakeOldest();
      if (!answer) answer.emplace();
      if (tried < tries && answer->outcome.kind == query::Kind::CaptchaWrong &&
          answer->error.empty()) {
        Say(text::CaretForm(next.number) +
            ": the captcha code was wrong (\xE9\xAA\x8C\xE8\xAF\x81\xE7\xA0\x81\xE9\x94\x99"
            "\xE8\xAF\xAF); a new image, try " +  // 验证码错误
            std::to_string(tried + 1) + " of " + std::to_string(tries));
        continue;
      }
      if (!Show(run, next.number, *answer)) return kExitOutput;
      break;
    }
    if (domesticPost) continue;
    numbers.push_back(next.number);
    if (numbers.size() >= width && !ShowOldest(run, jobs, numbers)) return kExitOutput;
  }
  while (!numbers.empty()) {
    if (!ShowOldest(run, jobs, numbers)) return kExitOutput;
  }
  return run.status;
}

}  // namespace

int RunQueries(const Options& options) {
  const std::optional<int> row = FindCourier(options.courier);
  if (!row) {
    return UsageError(UnknownCourier(options.courier), Command::Query);
  }
  Run run{options, CourierCodeOf(*row), kExitResult, {}};
  std::optional<Terminal> terminal =
      query::IsDomesticPost(run.code) ? Terminal::Open() : std::nullopt;
  if (query::IsDomesticPost(run.code) && !terminal && options.numbersFromStdin) {
    return UsageError("with no terminal the captcha codes come from standard input, so it cannot "
                      "carry the numbers too",
                      Command::Query);
  }
  NumberSource source(options.numbers, options.numbersFromStdin, true);
  const int status = QueryAll(run, source, terminal);
  if (status == kExitOutput) return Finished(status);
  if (!source.readError().empty()) {
    Say("standard input could not be read: " + source.readError());
    return Worse(Worse(status, ExitStatus(run.kinds)), kExitUsage);
  }
  if (source.noneFromStdin() && status == kExitResult) {
    Say("no tracking numbers on standard input");
    return kExitUsage;
  }
  return Worse(status, ExitStatus(run.kinds));
}

}  // namespace eq::cli
