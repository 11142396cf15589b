// What a refresh round shows as it goes: each captcha asked, each change (and its --on-change
// command), each failure, and the lines it ends with.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "cli/printer.h"
#include "parcels/pace.h"
#include "parcels/parcels.h"
#include "parcels/refresh.h"
#include "platform/console.h"

namespace eq::cli {

// The headings of several parcels, comma-separated.
std::string Headings(const std::vector<parcels::Parcel>& parcels);

// The rest of the line that says a captcha code was wrong, after what it was for: "the captcha
// code was wrong (验证码错误); a new image, try 2 of 3", or ", 3 times" after the last of
// `tries` codes.
std::string CaptchaWrongWords(int tried, int tries);

class Shown : public parcels::RefreshEvents {
 public:
  // `watching`: a watch, whose stop ends a captcha prompt and a running command too. Changes
  // are printed to `out` as --json says.
  Shown(const Options& options, Output& out, bool watching);

  parcels::CaptchaAnswer CaptchaCode(const parcels::Parcel& parcel) override;
  void CaptchaWrong(const parcels::Parcel& parcel, int tries) override;
  void Changed(const parcels::Change& change) override;
  void Failed(const parcels::Parcel& parcel, const parcels::Check& check) override;
  // "checking 12/50 …" on a terminal while the round runs; gone at its end.
  void Progress(int done, int total) override;
  // Said once, and its --on-change command run with EQ_STATE=stuck.
  void BecameStuck(const parcels::Parcel& parcel) override;
  // "waiting 9 min for the site's pace (0.1/min)": a query's long wait for its slot, from the
  // worker that waits.
  void LongWait(std::chrono::milliseconds wait, double perMinute);

 protected:
  StatusLine& status() { return status_; }

 private:
  void RunOnChange(const parcels::Parcel& parcel, std::string_view state,
                   std::string_view previous, const std::vector<std::string>& newLines);

  const Options& options_;
  Output& out_;
  std::unique_ptr<Printer> printer_;
  bool watching_;
  bool terminalTried_ = false;
  std::optional<Terminal> terminal_;
  StatusLine status_;
};

parcels::RoundOptions RoundOptionsOf(const Options& options);

// The pace every query of this run keeps to, on a connection of its own to the store; --pace
// sets it for every process. Its long waits are said through `shown`.
std::unique_ptr<parcels::Pacer> PacerOf(const parcels::Store& store, const Options& options,
                                        Shown& shown);

// "12/min", "0.1/min", "6.67/min": a pace in queries a minute.
std::string PerMinuteInWords(double perMinute);

// "pace 12/min to HOST" and the last block, when the store has a pace for the host (and, with
// `blockedOnly`, the host was blocked); empty otherwise.
std::string PaceInWords(parcels::Store& store, const std::string& host, bool blockedOnly = false);

// The query, for the rounds.
parcels::Lookup QueryLookup();

// The store's failure in one line, `after` behind it, and the answers it kept from being
// recorded.
void SayStoreFailure(const parcels::RoundResult& round, std::string_view after = {});

// The lines a round ends with on standard error; the store's failure is left to the caller.
void Summarise(const parcels::RoundResult& round);

// A hint on a first run, when every lookup got no answer from the host the program was built
// with: where another host is named.
void SayHostHint(const Options& options, const std::vector<query::Kind>& kinds);

// "0:01:30", "0:25:00", "2:05:00": hours, minutes and seconds, rounded to the second.
std::string InWords(std::chrono::milliseconds wait);

}  // namespace eq::cli
