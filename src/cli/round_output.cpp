#include "round_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/captcha_prompt.h"
#include "cli/config.h"
#include "cli/format.h"
#include "cli/output.h"
#include "cli/table.h"
#include "platform/run_command.h"
#include "platform/stop_signal.h"
#include "platform/user_places.h"
#include "parcels/schedule.h"
#include "query/query.h"
#include "text/caret_form.h"

namespace eq::cli {

using parcels::Parcel;

std::string Headings(const std::vector<Parcel>& parcels) {
  std::string list;
  for (const Parcel& parcel : parcels) {
    if (!list.empty()) list += ", ";
    list += Heading(parcel);
  }
  return list;
}

std::string CaptchaWrongWords(int tried, int tries) {
  std::string words = "the captcha code was wrong (\xE9\xAA\x8C\xE8\xAF\x81\xE7\xA0\x81\xE9\x94\x99"
                      "\xE8\xAF\xAF)";  // 验证码错误
  if (tried < tries) {
    return words + "; a new image, try " + std::to_string(tried + 1) + " of " + std::to_string(tries);
  }
  return words + ", " + std::to_string(tried) + " times";
}

Shown::Shown(const Options& options, Output& out, bool watching)
    : options_(options), out_(out), printer_(PrinterFor(options, out)), watching_(watching) {}

parcels::CaptchaAnswer Shown::CaptchaCode(const Parcel& parcel) {
  if (!terminalTried_) {
    if (std::optional<Terminal> opened = Terminal::Open()) terminal_.emplace(std::move(*opened));
    terminalTried_ = true;
  }
  if (!terminal_) return {parcels::CaptchaAnswer::Kind::Skip, ""};
  StatusLine::Hidden hidden(status_);
  Note("captcha for " + Heading(parcel) + "\n");
  Captcha captcha;
  {
    // Waiting for the user: a stop may end the process right here.
    std::optional<StopSignals::EndAtOnce> endAtOnce;
    if (watching_) endAtOnce.emplace();
    // A watch runs unattended: a prompt nobody answers waits for the next round.
    const std::chrono::milliseconds patience =
        watching_ ? std::chrono::milliseconds(options_.captchaTimeout) : std::chrono::milliseconds();
    captcha = AskCaptcha({options_.host, options_.limits, false, patience}, parcel.number,
                         terminal_, out_);
  }
  if (captcha.endOfInput) {
    terminal_.reset();  // the terminal has nothing more to say
    return {parcels::CaptchaAnswer::Kind::Skip, ""};
  }
  if (captcha.timedOut) {
    Say(Heading(parcel) + ": no captcha code came within " +
        std::to_string(options_.captchaTimeout.count()) + " s; asked again next round");
    return {parcels::CaptchaAnswer::Kind::Unanswered, ""};
  }
  if (!captcha.error.empty() || !captcha.code) {
    Say(Heading(parcel) + ": " + captcha.error);
    return {parcels::CaptchaAnswer::Kind::NoImage, "", captcha.error};
  }
  return {parcels::CaptchaAnswer::Kind::Code, *captcha.code};
}

void Shown::CaptchaWrong(const Parcel& parcel, int tries) {
  StatusLine::Hidden hidden(status_);
  Say(Heading(parcel) + ": " + CaptchaWrongWords(tries, query::kCaptchaTries));
}

void Shown::Progress(int done, int total) {
  // Also true for a round of nothing, 0 of 0, which therefore shows no status.
  if (done >= total) {
    status_.Clear();
  } else {
    status_.Show("checking " + std::to_string(done) + "/" + std::to_string(total) +
                 " \xE2\x80\xA6");  // …
  }
}

void Shown::Changed(const parcels::Change& change) {
  StatusLine::Hidden hidden(status_);
  printer_->Change(change, parcels::UnixNow());
  if (!options_.onChange.empty()) {
    RunOnChange(change.parcel, parcels::StateName(change.parcel.state),
                parcels::StateName(change.before), change.newLines);
  }
}

void Shown::BecameStuck(const Parcel& parcel) {
  StatusLine::Hidden hidden(status_);
  printer_->Stuck(parcel, parcels::UnixNow());
  if (!options_.onChange.empty()) {
    RunOnChange(parcel, "stuck", parcels::StateName(parcel.state), {});
  }
}

void Shown::LongWait(std::chrono::milliseconds wait, double perMinute) {
  StatusLine::Hidden hidden(status_);
  const long long minutes = (wait.count() + 30000) / 60000;
  Note("waiting " + std::to_string(minutes) + " min for the site's pace (" +
       PerMinuteInWords(perMinute) + ")\n");
}

void Shown::Failed(const Parcel& parcel, const parcels::Check& check) {
  StatusLine::Hidden hidden(status_);
  std::string line = Heading(parcel) + ": " + std::string(CheckInWords(check.kind));
  if (!check.error.empty()) line += " (" + text::CaretForm(check.error) + ")";
  Say(line + ", after a second try");
}

void Shown::RunOnChange(const Parcel& parcel, std::string_view state, std::string_view previous,
                        const std::vector<std::string>& newLines) {
  std::string lines;
  for (const std::string& line : newLines) lines += (lines.empty() ? "" : "\n") + line;
  CommandBounds bounds;
  bounds.timeLimit = options_.hookTimeout;
  // A watch's stop ends the command with it; RunWatch has taken the signals over.
  if (watching_) bounds.stop = &StopSignals::Install();
  const CommandEnd end =
      RunCommand(options_.onChange,
                 {{"EQ_COURIER", parcel.courier},
                  {"EQ_COURIER_NAME", CourierName(parcel.courier)},
                  {"EQ_NUMBER", parcel.number},
                  {"EQ_TITLE", parcel.title},
                  {"EQ_STATE", std::string(state)},
                  {"EQ_PREVIOUS_STATE", std::string(previous)},
                  {"EQ_NEW_LINES", lines},
                  {"EQ_LATEST", parcel.latest},
                  {"EQ_PICKUP_CODE", parcel.pickupCode}},
                 bounds);
  std::string what;
  switch (end.how) {
    case CommandEnd::How::Exited:
      if (end.status != 0) what = "ended with status " + std::to_string(end.status);
      break;
    case CommandEnd::How::NotStarted:
      what = "could not be started (" + text::CaretForm(end.error) + ")";
      break;
    case CommandEnd::How::TimedOut:
      what = "killed after " + std::to_string(options_.hookTimeout.count()) + " s";
      break;
    case CommandEnd::How::Stopped: what = "ended by the stop"; break;
    case CommandEnd::How::NotRun: what = "not run (the watch is stopping)"; break;
  }
  if (!what.empty()) Say("--on-change command " + what + " for " + Heading(parcel));
}

// Fills in only what holds for the whole round; the fields of `base` that belong to a single
// parcel keep their defaults.
parcels::RoundOptions RoundOptionsOf(const Options& options) {
  parcels::RoundOptions round;
  round.base.host = options.host;
  round.base.limits = options.limits;
  round.jobs = options.jobs;
  return round;
}

std::unique_ptr<parcels::Pacer> PacerOf(const parcels::Store& store, const Options& options,
                                        Shown& shown) {
  auto pacer = std::make_unique<parcels::Pacer>(store.Reopen(), options.host, options.pace);
  pacer->TellLongWaits([&shown](std::chrono::milliseconds wait, double perMinute) {
    shown.LongWait(wait, perMinute);
  });
  return pacer;
}

std::string PerMinuteInWords(double perMinute) {
  char words[32];
  std::snprintf(words, sizeof words, "%.3g/min", perMinute);
  return words;
}

std::string PaceInWords(parcels::Store& store, const std::string& host, bool blockedOnly) {
  const std::optional<parcels::PaceState> pace = store.PaceOf(host);
  if (!pace || (blockedOnly && pace->lastBlock == 0)) return {};
  std::string words = "pace " + PerMinuteInWords(parcels::PerMinute(pace->spacingMs)) + " to " + host;
  words += pace->lastBlock != 0 ? "; last block " + LocalTime(pace->lastBlock) : "; never blocked";
  return words;
}

parcels::Lookup QueryLookup() {
  // The lambda captures nothing, so it can outlive the caller and be copied freely.
  return [](const query::QueryInput& input) { return query::RunQueryInUtf8(input); };
}

void SayStoreFailure(const parcels::RoundResult& round, std::string_view after) {
  Say(text::CaretForm(round.storeError->what()) + std::string(after));
  if (!round.notRecorded.empty()) Say("not recorded: " + Headings(round.notRecorded));
}

void Summarise(const parcels::RoundResult& round) {
  if (round.blocked) {
    std::string line = "the site blocked this address (\xE6\x82\xA8\xE7\x9A\x84IP\xE5\x9C\xB0\xE5\x9D\x80"
                       "\xE8\xA2\xAB\xE7\xA6\x81\xE6\xAD\xA2\xE8\xAE\xBF\xE9\x97\xAE)";  // 您的IP地址被禁止访问
    if (!round.unchecked.empty()) line += "; not checked: " + Headings(round.unchecked);
    Say(line);
  } else if (!round.unchecked.empty()) {
    Say("not checked: " + Headings(round.unchecked));
  }
  if (!round.captchaWrong.empty()) {
    Say("captcha code wrong " + std::to_string(query::kCaptchaTries) +
        " times: " + Headings(round.captchaWrong));
  }
  if (!round.skipped.empty()) {
    Say("not checked: " + Headings(round.skipped) +
        ": domestic post needs a captcha code for every query, typed on a terminal, and there is "
        "none");
  }
  Note("checked " + std::to_string(round.checked) + ", changed " + std::to_string(round.changed) +
       ", delivered " + std::to_string(round.delivered) + ", failed " +
       std::to_string(round.failed) + "\n");
}

void SayHostHint(const Options& options, const std::vector<query::Kind>& kinds) {
  if (!options.compiledHost || kinds.empty()) return;
  if (std::any_of(kinds.begin(), kinds.end(), [](query::Kind kind) { return kind != query::Kind::NoAnswer; })) {
    return;
  }
  const std::string config = ConfigFilePath();
  Say("no answer from " + options.host + ", the host the program was built with; --host HOST, " +
      kHostVariable + " or a line \"host = HOST\" in the config file " +
      (config.empty() ? std::string(ConfigPlaceInWords()) : text::CaretForm(config)) +
      " names the tracking site");
}

// Gives hours, minutes and seconds, the hours neither padded nor capped: 90000 s is "25:00:00".
std::string InWords(std::chrono::milliseconds wait) {
  // One form for every length, so that waits moved at random around a unit's edge still read
  // alike from round to round.
  const long long seconds = (wait.count() + 500) / 1000;
  const auto twoDigits = [](long long n) {
    std::string digits = std::to_string(n);
    if (digits.size() < 2) digits.insert(digits.begin(), '0');
    return digits;
  };
  return std::to_string(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" +
         twoDigits(seconds % 60);
}

}  // namespace eq::cli
