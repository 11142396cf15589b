// The one-shot form: a round over numbers that are on no list, -j at a time, each answer shown
// in the order given as it comes; for domestic post one number at a time, its captcha asked on
// the terminal (a wrong code asked again), or read from standard input when there is none.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/captcha_prompt.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/output.h"
#include "cli/printer.h"
#include "command_rows.h"
#include "plain_words.h"
#include "parcels/refresh.h"
#include "platform/console.h"
#include "query/courier_shapes.h"
#include "query/query.h"
#include "round_output.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

// The status once the numbers are done, with what standard input left to say: a read that
// failed, or no number on it at all.
int AfterTheNumbers(const NumberSource& source, int status) {
  if (!source.readError().empty()) {
    Say("standard input could not be read: " + source.readError());
    return Worse(status, kExitUsage);
  }
  if (source.noneFromStdin() && status == kExitResult) {
    Say("no tracking numbers on standard input");
    return kExitUsage;
  }
  return status;
}

using parcels::CaptchaAnswer;
using parcels::Parcel;

// The round's front end: the numbers it is given, the codes it is told, the answers it shows.
class OneShot : public parcels::RefreshEvents {
 public:
  OneShot(const Options& options, Output& out, NumberSource& source, std::optional<Terminal>& terminal)
      : options_(options),
        out_(out),
        printer_(PrinterFor(options, out)),
        source_(source),
        terminal_(terminal) {}

  // The next number to query; none at the end, once the output failed or the codes ran out.
  std::optional<std::string> Next() {
    if (out_.failed() || noCodeFor_) return std::nullopt;
    for (NextNumber next = source_.Next(); next.what != NextNumber::What::End;
         next = source_.Next()) {
      if (next.what == NextNumber::What::Number) return std::move(next.number);
      Say(next.why + "; not queried");
      status_ = Worse(status_, kExitUsage);
    }
    return std::nullopt;
  }

  CaptchaAnswer CaptchaCode(const Parcel& parcel) override {
    if (noCodeFor_) return {CaptchaAnswer::Kind::Skip, ""};
    const CaptchaPrompt prompt{options_.host, options_.limits, options_.keepCaptcha, {}};
    Captcha captcha = AskCaptcha(prompt, parcel.number, terminal_, out_);
    if (captcha.endOfInput) {
      noCodeFor_ = parcel.number;
      return {CaptchaAnswer::Kind::Skip, ""};
    }
    if (!captcha.error.empty()) return {CaptchaAnswer::Kind::NoImage, "", captcha.error};
    return {CaptchaAnswer::Kind::Code, captcha.code.value_or("")};
  }

  // The last wrong code's answer is shown as any other: only a try to come is said.
  void CaptchaWrong(const Parcel& parcel, int tries) override {
    if (tries < Tries()) Say(text::CaretForm(parcel.number) + ": " + CaptchaWrongWords(tries, Tries()));
  }

  void Answered(const Parcel& parcel, const query::Utf8Answer& answer) override {
    printer_->Answer(parcel.courier, parcel.number, answer, options_.host);
    if (answer.outcome.kind == query::Kind::IncompleteResult) {
      Say("the result page for " + text::CaretForm(parcel.number) +
          " was cut short: it holds no status lines");
    }
  }

  // Nothing is recorded, and each answer's block says what a failure was.
  void Changed(const parcels::Change&) override {}
  void Failed(const Parcel&, const parcels::Check&) override {}

  // On a terminal a wrong code is asked again, with a new image; codes from standard input are
  // one a number.
  int Tries() const { return terminal_ ? query::kCaptchaTries : 1; }
  int status() const { return status_; }
  const std::optional<std::string>& noCodeFor() const { return noCodeFor_; }

 private:
  const Options& options_;
  Output& out_;
  std::unique_ptr<Printer> printer_;
  NumberSource& source_;
  std::optional<Terminal>& terminal_;
  int status_ = kExitResult;
  std::optional<std::string> noCodeFor_;  // the number whose code never came
};

// Numbers without their courier, one at a time: each asked under the couriers its shape points
// to, in turn, until one has a record (at most parcels::kFirstLookQueries queries). The turn ends
// before domestic post, whose captcha is asked only when it is named.
int RunFound(Options& options, Output& out) {
  NumberSource source(options.numbers, options.numbersFromStdin, true);
  const std::unique_ptr<Printer> printer = PrinterFor(options, out);
  const parcels::RoundOptions round = RoundOptionsOf(options);
  const parcels::Lookup lookup = QueryLookup();
  int status = kExitResult;
  std::vector<query::Kind> kinds;
  for (NextNumber next = source.Next(); next.what != NextNumber::What::End && !out.failed();
       next = source.Next()) {
    if (next.what != NextNumber::What::Number) {
      Say(next.why + "; not queried");
      status = Worse(status, kExitUsage);
      continue;
    }
    const std::string& number = next.number;
    const query::Ranking ranking = query::RankCouriers(number);
    std::vector<std::string> candidates;
    for (const query::CourierMatch& c : ranking.Candidates()) candidates.emplace_back(c.code);
    if (candidates.empty() || query::IsDomesticPost(candidates.front())) {
      if (const std::optional<query::CourierMatch> other = ranking.NotServed(); other && candidates.empty()) {
        Say(text::CaretForm(number) + ": " + std::string(other->name) + ", which this site does not track; not queried");
      } else if (candidates.empty()) {
        Say(text::CaretForm(number) + ": no courier's numbers have this shape; name its courier; not queried");
      } else {
        Say(text::CaretForm(number) + ": looks like domestic post's, whose captcha is asked only when it is named "
            "(express-query youzhengguonei NUMBER); not queried");
      }
      status = Worse(status, kExitUsage);
      continue;
    }
    const parcels::CandidateLook look = parcels::AskCandidates(
        lookup, round.base, number, candidates, candidates.front(), nullptr, round.retryPause, {});
    const bool found = look.answer.outcome.kind == query::Kind::Result;
    printer->FoundAnswer(look.courier, number, look.answer, options.host, found);
    kinds.push_back(look.answer.outcome.kind);
    if (!found && !parcels::IsFailure(look.answer)) {
      std::string asked;
      for (const std::string& code : candidates) {
        asked += (asked.empty() ? "" : ", ") + CourierName(code);
        if (code == look.courier) break;
      }
      Say(text::CaretForm(number) + ": no record under " + asked + "; name the courier to ask another");
    }
  }
  if (out.failed()) return kExitOutput;
  status = Worse(status, ExitStatus(kinds));
  SayHostHint(options, kinds);
  return AfterTheNumbers(source, status);
}

}  // namespace

// The first word is the courier when it names one and numbers follow; otherwise every word is a
// number whose courier is to be found.
Done QueryWords(Options& options, std::vector<std::string>& words) {
  if (words.empty()) return Failed("no tracking number given");
  if (TakeCourierOrMistyped(options, words) && words.empty()) return Failed("no tracking number given");
  return NumbersOrStandardInput(options, words);
}

int RunQuery(Options& options, Output& out) {
  if (options.courier.empty()) return RunFound(options, out);
  const std::optional<int> row = FindCourier(options.courier);
  if (!row) return UsageError(UnknownCourier(options.courier), *options.command);
  const std::string code = CourierCodeOf(*row);
  std::optional<Terminal> terminal = query::IsDomesticPost(code) ? Terminal::Open() : std::nullopt;
  if (query::IsDomesticPost(code) && !terminal && options.numbersFromStdin) {
    return UsageError("with no terminal the captcha codes come from standard input, so it cannot "
                      "carry the numbers too",
                      *options.command);
  }
  NumberSource source(options.numbers, options.numbersFromStdin, true);
  OneShot shot(options, out, source, terminal);
  parcels::RoundOptions round = RoundOptionsOf(options);
  round.retryFailures = false;
  round.stopOnBlock = false;
  round.captchaTries = shot.Tries();
  const parcels::RoundResult result = parcels::LookUpUnlisted(
      code, [&shot] { return shot.Next(); }, QueryLookup(), shot, round);
  if (out.failed()) return kExitOutput;
  int status = Worse(shot.status(), ExitStatus(result.kinds));
  SayHostHint(options, result.kinds);
  if (shot.noCodeFor()) {
    Say("no captcha code for " + *shot.noCodeFor() + "; the numbers left were not queried");
    return Worse(status, kExitUsage);
  }
  return AfterTheNumbers(source, status);
}

const CommandHelp kOneShotHelp = {
    "[OPTIONS] [COURIER] NUMBER...\n"
    "[OPTIONS] [COURIER] -\n"
    "--list [--json]\n"
    "--show-config [--host HOST]\n"
    "--help\n"
    "--version\n",
    "",
    "Looks up the delivery status of parcels on the tracking site.\n"
    "\n"
    "COURIER is a courier's display name (圆通, also as 圆通速递 or 圆通快递), its\n"
    "code in any case (yuantong), a common abbreviation (yto, sf) or its row number;\n"
    "--list shows them all. Each NUMBER gives one block of output, in order; \"-\"\n"
    "reads the numbers from standard input, one a line, blank lines skipped.\n"
    "Blanks at both ends of a number are removed; a number holding a control\n"
    "character is refused. For domestic post (youzhengguonei, row 25) each number\n"
    "needs a captcha: the image is saved to a new temporary file whose path is\n"
    "printed on standard error (removed again once its code is read), drawn when\n"
    "standard output is a terminal, and its code is asked on the terminal, or read\n"
    "as one line of standard input when there is no terminal.\n"
    "\n"
    "Without COURIER, each number is asked under the couriers its shape points to\n"
    "(express-query detect NUMBER shows them), in turn, until one has a record: at\n"
    "most 3 queries. The heading says the courier found: \"中通 (zhongtong, found)\";\n"
    "with no record under any, the last answer under \"申通? (shentong)\". A number\n"
    "of no known shape, of a courier the site does not track, or of domestic post\n"
    "is not queried.\n",
    "  --host HOST          host (and port) of the tracking site\n"
    "  --json               one JSON object per number, one a line\n"
    "  -j N                 N queries at a time (1 to 32; domestic post one at a\n"
    "                       time); the output keeps the order given\n"
    "  --timeout SECONDS    the longest one request may take (default 60, 0 none)\n"
    "  --max-page SIZE      the largest page read, such as 16M (default; 0 none)\n"
    "  --keep-captcha       leave the captcha image files behind\n"
    "  --list               the couriers: row, display name, code, abbreviations\n"
    "  --show-config        the host in use and where it came from\n"
    "  --help               this text\n"
    "  --version            the program's version\n",
    "",
    "Exit status: 0 every number got a tracking result; 1 the site complained about\n"
    "a number; 2 wrong usage or a refused number; 3 a request failed, a page was not\n"
    "recognised or a result page was cut short; 4 the output could not be written.\n",
};

}  // namespace eq::cli
