// The run of each subcommand: the store opened, the rounds run, everything shown. The store's
// refusals end in one line naming the file and status 2.
#include "cli/parcel_commands.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/cli.h"
#include "run_command.h"
#include "stop_signal.h"
#include "cli/table.h"
#include "cli/terminal.h"
#include "text_io.h"
#include "cli/tracker.h"
#include "parcels/refresh.h"
#include "parcels/store.h"
#include "parcels/watch.h"
#include "query/query.h"
#include "text/codepage.h"

namespace eq::cli {
namespace {

using parcels::Parcel;
using parcels::Store;

constexpr std::size_t kLatestColumn = 4;
constexpr std::size_t kTitleColumn = 0;
constexpr int kNarrowestCut = 10;

void Say(std::string_view utf8) { WriteText(Stream::Err, "express-query: " + std::string(utf8) + "\n"); }

int UsageError(std::string_view message) {
  Say(message);
  WriteText(Stream::Err, ParcelUsageText());
  return kExitUsage;
}

// "圆通 (yuantong) 1234567890  title".
std::string Heading(const Parcel& parcel) {
  std::string heading = CourierName(parcel.courier) + " (" + parcel.courier + ") " +
                        PrintableUtf8(parcel.number);
  if (!parcel.title.empty()) heading += "  " + PrintableUtf8(parcel.title);
  return heading;
}

std::string Headings(const std::vector<Parcel>& parcels) {
  std::string list;
  for (const Parcel& parcel : parcels) {
    if (!list.empty()) list += ", ";
    list += Heading(parcel);
  }
  return list;
}

// What a check came to, in words, for a parcel without events to show.
std::string CheckInWords(std::optional<query::Kind> kind) {
  if (!kind) return "not checked yet";
  switch (*kind) {
    case query::Kind::Result: return "checked";
    case query::Kind::IncompleteResult: return "the result page came cut short";
    case query::Kind::NoRecord: return "no record yet";
    case query::Kind::WrongNumber: return "the site says the number is wrong";
    case query::Kind::BadInput: return "the site refused the number";
    case query::Kind::Blocked: return "the site blocked this address";
    case query::Kind::CaptchaWrong: return "the captcha code was wrong";
    case query::Kind::Unrecognised: return "the site's page was not recognised";
    case query::Kind::NoAnswer: return "no answer from the site";
  }
  return "not checked yet";
}

std::string CheckInWords(const Parcel& parcel) { return CheckInWords(parcel.checkKind); }

std::string LatestOrCheck(const Parcel& parcel) {
  return parcel.latest.empty() ? CheckInWords(parcel) : PrintableUtf8(parcel.latest);
}

Store OpenStore(const ParcelOptions& options, Store::Access access = Store::Access::Write) {
  const std::string path = options.db.empty() ? parcels::DefaultStorePath() : options.db;
  if (path.empty()) {
    throw parcels::StoreError("no place for the parcel list: HOME is not set; give --db PATH");
  }
  return Store::Open(path, access);
}

// The captcha codes, the changes and the failures of a round, shown as they come.
class Shown : public parcels::RefreshEvents {
 public:
  Shown(const ParcelOptions& options, bool watching) : options_(options), watching_(watching) {}

  parcels::CaptchaAnswer CaptchaCode(const Parcel& parcel) override {
    if (!terminalTried_) {
      if (std::optional<Terminal> opened = Terminal::Open()) terminal_.emplace(std::move(*opened));
      terminalTried_ = true;
    }
    if (!terminal_) return {parcels::CaptchaAnswer::Kind::Skip, ""};
    WriteText(Stream::Err, "captcha for " + Heading(parcel) + "\n");
    Options asking;
    asking.host = options_.host;
    asking.limits = options_.limits;
    Captcha captcha;
    {
      // Waiting for the user: a stop may end the process right here.
      std::optional<StopSignals::EndAtOnce> endAtOnce;
      if (watching_) endAtOnce.emplace();
      captcha = AskCaptcha(asking, text::Utf8ToGbk(parcel.number), terminal_);
    }
    if (captcha.endOfInput) {
      terminal_.reset();  // the terminal has nothing more to say
      return {parcels::CaptchaAnswer::Kind::Skip, ""};
    }
    if (!captcha.error.empty() || !captcha.code) {
      Say(Heading(parcel) + ": " + captcha.error);
      return {parcels::CaptchaAnswer::Kind::NoImage, ""};
    }
    return {parcels::CaptchaAnswer::Kind::Code, *captcha.code};
  }

  void Changed(const parcels::Change& change) override {
    if (options_.json) {
      WriteUtf8(Stream::Out, ChangeJson(change) + "\n");
    } else {
      std::string block = Heading(change.parcel) + ": ";
      if (change.before != change.parcel.state) {
        block += std::string(parcels::StateName(change.before)) + " -> ";
      }
      block += std::string(parcels::StateName(change.parcel.state)) + "\n";
      for (const std::string& line : change.newLines) block += PrintableUtf8(line) + "\n";
      WriteText(Stream::Out, block + "\n");
    }
    if (!options_.onChange.empty()) RunOnChange(change);
  }

  void Failed(const Parcel& parcel, const parcels::Check& check) override {
    std::string line = Heading(parcel) + ": " + CheckInWords(check.kind);
    if (!check.error.empty()) line += " (" + PrintableUtf8(check.error) + ")";
    Say(line + ", after a second try");
  }

 private:
  void RunOnChange(const parcels::Change& change) {
    std::string lines;
    for (const std::string& line : change.newLines) lines += (lines.empty() ? "" : "\n") + line;
    const Parcel& parcel = change.parcel;
    CommandBounds bounds;
    bounds.timeLimit = options_.hookTimeout;
    // A watch's stop ends the command with it; RunWatch has taken the signals over.
    if (watching_) bounds.stop = &StopSignals::Install();
    const CommandEnd end = RunCommand(options_.onChange,
                                      {{"EQ_COURIER", parcel.courier},
                                       {"EQ_COURIER_NAME", CourierName(parcel.courier)},
                                       {"EQ_NUMBER", parcel.number},
                                       {"EQ_TITLE", parcel.title},
                                       {"EQ_STATE", std::string(parcels::StateName(parcel.state))},
                                       {"EQ_PREVIOUS_STATE", std::string(parcels::StateName(change.before))},
                                       {"EQ_NEW_LINES", lines},
                                       {"EQ_LATEST", parcel.latest}},
                                      bounds);
    std::string what;
    switch (end.how) {
      case CommandEnd::How::Exited:
        if (end.status != 0) what = "ended with status " + std::to_string(end.status);
        break;
      case CommandEnd::How::NotStarted: what = "could not be started"; break;
      case CommandEnd::How::TimedOut:
        what = "killed after " + std::to_string(options_.hookTimeout.count()) + " s";
        break;
      case CommandEnd::How::Stopped: what = "ended by the stop"; break;
      case CommandEnd::How::NotRun: what = "not run (the watch is stopping)"; break;
    }
    if (!what.empty()) Say("--on-change command " + what + " for " + Heading(parcel));
  }

  const ParcelOptions& options_;
  bool watching_;
  bool terminalTried_ = false;
  std::optional<Terminal> terminal_;
};

parcels::RoundOptions RoundOptionsOf(const ParcelOptions& options) {
  parcels::RoundOptions round;
  round.base.host = options.host;
  round.base.limits = options.limits;
  round.jobs = options.jobs;
  return round;
}

parcels::Lookup QueryLookup() {
  return [](const query::QueryInput& input) { return query::RunQuery(input); };
}

// The store's failure, said once with what it cost: the answers that came but could not be
// recorded.
void SayStoreFailure(const parcels::RoundResult& round, std::string_view after = {}) {
  Say(PrintableUtf8(round.storeError->what()) + std::string(after));
  if (!round.notRecorded.empty()) Say("not recorded: " + Headings(round.notRecorded));
}

// The lines a round ends with on standard error; the store's failure is left to the caller.
void Summarise(const parcels::RoundResult& round) {
  if (round.blocked) {
    std::string line = "the site blocked this address (\xE6\x82\xA8\xE7\x9A\x84IP\xE5\x9C\xB0\xE5\x9D\x80"
                       "\xE8\xA2\xAB\xE7\xA6\x81\xE6\xAD\xA2\xE8\xAE\xBF\xE9\x97\xAE)";  // 您的IP地址被禁止访问
    if (!round.unchecked.empty()) line += "; not checked: " + Headings(round.unchecked);
    Say(line);
  } else if (!round.unchecked.empty()) {
    Say("not checked: " + Headings(round.unchecked));
  }
  if (!round.skipped.empty()) {
    Say("not checked: " + Headings(round.skipped) +
        ": domestic post needs a captcha code for every query, typed on a terminal, and there is "
        "none");
  }
  WriteText(Stream::Err, "checked " + std::to_string(round.checked) + ", changed " +
                             std::to_string(round.changed) + ", delivered " +
                             std::to_string(round.delivered) + ", failed " +
                             std::to_string(round.failed) + "\n");
}

std::string InWords(std::chrono::milliseconds wait) {
  const long long seconds = (wait.count() + 500) / 1000;
  if (seconds < 120) return std::to_string(seconds) + " s";
  if (seconds < 2 * 3600) return std::to_string((seconds + 30) / 60) + " min";
  return std::to_string(seconds / 3600) + " h " + std::to_string((seconds % 3600 + 30) / 60) + " min";
}

// A failed write to standard output wins over every other status, and is said.
int Finished(int status) {
  if (const std::optional<std::string> failure = WriteFailure()) {
    Say("write error: " + *failure);
    return kExitOutput;
  }
  return status;
}

int RunAdd(const ParcelOptions& options) {
  const std::optional<int> row = FindCourier(text::Utf8ToGbk(options.courier));
  if (!row) {
    return UsageError("unknown courier \"" + PrintableUtf8(ShortHead(options.courier, false)) +
                      "\"; express-query --list shows the couriers");
  }
  const std::string code =
      query::CourierCode(query::CourierCatalogue[static_cast<std::size_t>(*row)]);
  std::vector<std::string> numbers = options.numbers;
  if (options.numbersFromStdin) {
    std::string readError;
    std::size_t lineNumber = 0;
    while (std::optional<std::string> line = ReadStdinLine(&readError)) {
      ++lineNumber;
      const NumberCheck check = NumberFromLine(*line);
      if (!check.error.empty()) {
        return UsageError("line " + std::to_string(lineNumber) + " of standard input " +
                          check.error + "; nothing was added");
      }
      if (check.number) numbers.push_back(TerminalToUtf8(*check.number));
    }
    if (!readError.empty()) {
      Say("standard input could not be read: " + readError + "; nothing was added");
      return kExitUsage;
    }
    if (numbers.empty()) return UsageError("no tracking numbers on standard input");
  }

  Store store = OpenStore(options);
  struct Added {
    std::int64_t id;
    bool added;
    Parcel parcel;  // as added
  };
  std::vector<Added> results;
  std::vector<std::int64_t> fresh;
  // What was added before the store failed stays, and is said.
  const auto sayAdded = [&results] {
    for (const Added& result : results) {
      if (result.added) WriteText(Stream::Out, "added " + Heading(result.parcel) + "\n");
    }
  };
  try {
    for (const std::string& number : numbers) {
      const parcels::AddResult added = store.Add(code, number, options.title, parcels::UnixNow());
      results.push_back({added.parcel.id, added.added, added.parcel});
      if (added.added) fresh.push_back(added.parcel.id);
    }
  } catch (const parcels::StoreError&) {
    sayAdded();
    throw;
  }

  // Each new parcel is looked up once at once.
  parcels::RoundResult round;
  if (!fresh.empty()) {
    parcels::RoundOptions roundOptions = RoundOptionsOf(options);
    roundOptions.only = fresh;
    ParcelOptions quiet = options;
    quiet.json = false;
    class FirstLookup : public Shown {
     public:
      using Shown::Shown;
      void Changed(const parcels::Change&) override {}
    } events(quiet, false);
    round = parcels::RefreshRound(store, QueryLookup(), events, roundOptions);
  }
  if (round.storeError) {
    // What was added stays; its first lookup is what the store could not take.
    sayAdded();
    SayStoreFailure(round);
    return kExitUsage;
  }
  for (const Added& result : results) {
    const std::optional<Parcel> parcel = store.Find(result.id);
    if (!parcel) continue;
    if (!result.added) {
      WriteText(Stream::Out, "already on the list: " + Heading(*parcel) + "\n");
      continue;
    }
    WriteText(Stream::Out, "added " + Heading(*parcel) + ": " +
                               std::string(parcels::StateName(parcel->state)) + ", " +
                               LatestOrCheck(*parcel) + "\n");
  }
  if (round.blocked || !round.unchecked.empty() || !round.skipped.empty()) Summarise(round);
  return kExitResult;
}

int RunRemove(const ParcelOptions& options) {
  Store store = OpenStore(options);
  int status = kExitResult;
  for (const std::string& number : options.numbers) {
    const std::vector<Parcel> removed = store.Remove(number);
    if (removed.empty()) {
      Say(PrintableUtf8(number) + " is not on the list");
      status = kExitComplaint;
    }
    for (const Parcel& parcel : removed) WriteText(Stream::Out, "removed " + Heading(parcel) + "\n");
  }
  return status;
}

std::vector<std::string> ListCells(const Parcel& parcel, std::int64_t now) {
  return {PrintableUtf8(parcel.title),
          CourierName(parcel.courier),
          PrintableUtf8(parcel.number),
          std::string(parcels::StateName(parcel.state)),
          LatestOrCheck(parcel),
          RelativeTime(parcel.checked, now),
          RelativeTime(parcel.changed, now)};
}

int RunList(const ParcelOptions& options) {
  Store store = OpenStore(options, Store::Access::Read);
  const std::int64_t now = parcels::UnixNow();
  std::int64_t shown = 0;
  // Rows are read twice from one snapshot (widths, then lines), so memory stays flat however
  // long the list is.
  store.Snapshot([&] {
    // Written a chunk at a time: one write per row would cost more than the row.
    std::string chunk;
    const auto flush = [&](bool data, bool always) {
      if (!always && chunk.size() < 64 * 1024) return;
      (data ? WriteData : options.json ? WriteUtf8 : WriteText)(Stream::Out, chunk);
      chunk.clear();
    };
    if (options.json || options.csv) {
      if (options.csv) chunk = CsvHeader();
      store.ForEachParcel(options.all, [&](const Parcel& parcel) {
        chunk += options.json ? ParcelJson(parcel) + "\n" : CsvRow(parcel);
        flush(options.csv, false);
        ++shown;
      });
      flush(options.csv, true);
      return;
    }
    TableLayout table({"TITLE", "COURIER", "NUMBER", "STATE", "LATEST", "CHECKED", "CHANGED"});
    store.ForEachParcel(options.all, [&](const Parcel& parcel) {
      // The widths ListCells' cells will have, without making them.
      table.Measure(0, PrintableWidth(parcel.title));
      table.Measure(1, DisplayWidth(CourierName(parcel.courier)));
      table.Measure(2, PrintableWidth(parcel.number));
      table.Measure(3, DisplayWidth(parcels::StateName(parcel.state)));
      table.Measure(4, parcel.latest.empty() ? DisplayWidth(CheckInWords(parcel))
                                             : PrintableWidth(parcel.latest));
      table.Measure(5, DisplayWidth(RelativeTime(parcel.checked, now)));
      table.Measure(6, DisplayWidth(RelativeTime(parcel.changed, now)));
      ++shown;
    });
    if (shown == 0) return;
    table.Fit(TerminalColumns(Stream::Out), {kLatestColumn, kTitleColumn}, kNarrowestCut);
    chunk = table.Heading();
    store.ForEachParcel(options.all, [&](const Parcel& parcel) {
      chunk += table.Line(ListCells(parcel, now));
      flush(false, false);
    });
    flush(false, true);
  });
  if (shown == 0 && !options.json && !options.csv) {
    const std::int64_t waiting = store.CountToRefresh();
    std::int64_t all = 0;
    store.ForEachParcel(true, [&](const Parcel&) { ++all; });
    if (all == 0) {
      Say("the list is empty; express-query add COURIER NUMBER puts a parcel on it");
    } else if (!options.all) {
      Say("every parcel on the list is delivered (" + std::to_string(all - waiting) +
          "); list --all shows them");
    }
  }
  return kExitResult;
}

int RunHistory(const ParcelOptions& options) {
  Store store = OpenStore(options, Store::Access::Read);
  const std::vector<Parcel> parcels = store.FindByNumber(options.numbers.front());
  if (parcels.empty()) {
    Say(PrintableUtf8(options.numbers.front()) + " is not on the list");
    return kExitComplaint;
  }
  std::string text;
  for (const Parcel& parcel : parcels) {
    const std::vector<parcels::Event> events = store.Events(parcel.id);
    if (options.json) {
      for (const parcels::Event& event : events) text += EventJson(parcel, event) + "\n";
      continue;
    }
    if (!text.empty()) text += "\n";
    text += Heading(parcel) + ": " + std::string(parcels::StateName(parcel.state)) + "\n";
    if (events.empty()) {
      text += "no events yet (" + CheckInWords(parcel) + ")\n";
      continue;
    }
    TableLayout table({"FIRST SEEN", "TIME", "EVENT"});
    std::vector<std::vector<std::string>> rows;
    for (const parcels::Event& event : events) {
      const parcels::EventTime split = parcels::SplitEventTime(event.line);
      rows.push_back({LocalTime(event.seen), PrintableUtf8(split.time), PrintableUtf8(split.rest)});
      table.Measure(rows.back());
    }
    text += table.Heading();
    for (const auto& row : rows) text += table.Line(row);
  }
  (options.json ? WriteUtf8 : WriteText)(Stream::Out, text);
  return kExitResult;
}

int RunRefresh(const ParcelOptions& options) {
  Store store = OpenStore(options);
  Shown events(options, false);
  const parcels::RoundResult round =
      parcels::RefreshRound(store, QueryLookup(), events, RoundOptionsOf(options));
  if (round.storeError) SayStoreFailure(round);
  Summarise(round);
  return round.storeError ? kExitUsage : RefreshStatus(round);
}

int RunWatch(const ParcelOptions& options) {
  // Before any thread starts, so that the signals reach the thread that waits for them.
  StopSignals& stop = StopSignals::Install();
  Store store = OpenStore(options);
  Shown events(options, true);
  parcels::WatchOptions watch;
  watch.every = options.every;
  // Nobody reads what a watch whose output fails would say: it ends as if stopped.
  class StopOrOutputFailure : public parcels::Stop {
   public:
    explicit StopOrOutputFailure(parcels::Stop& stop) : stop_(stop) {}
    bool Requested() override { return WriteFailure().has_value() || stop_.Requested(); }
    bool WaitFor(std::chrono::milliseconds duration) override {
      return WriteFailure().has_value() || stop_.WaitFor(duration);
    }

   private:
    parcels::Stop& stop_;
  } until(stop);
  // A lock that another process held too long is said once, until a round gets through again.
  bool lockSaid = false;
  const parcels::WatchEnd end = parcels::Watch(
      store, QueryLookup(), events, RoundOptionsOf(options), watch, until,
      [&lockSaid](const parcels::RoundResult& round, std::chrono::milliseconds wait) {
        const bool busy = round.storeError && round.storeError->busy();
        if (round.storeError && !(busy && lockSaid)) {
          SayStoreFailure(round, busy ? "; the next round tries again" : "");
        }
        lockSaid = busy;
        Summarise(round);
        if (wait.count() > 0) {
          WriteText(Stream::Err, std::string(round.blocked ? "backing off: " : "") +
                                     "next round in " + InWords(wait) + "\n");
        }
      });
  switch (end) {
    case parcels::WatchEnd::AllDelivered:
      WriteText(Stream::Err, "every parcel is delivered\n");
      return kExitResult;
    case parcels::WatchEnd::Stopped:
      WriteText(Stream::Err, "stopped\n");
      return kExitResult;
    case parcels::WatchEnd::StoreFailed:
      break;
  }
  return kExitUsage;
}

}  // namespace

int RunParcelCommand(const std::vector<std::string>& args, std::string_view defaultHost) {
  ParcelParse parsed = ParseParcelArguments(args, defaultHost);
  if (!parsed.error.empty()) return UsageError(parsed.error);
  ParcelOptions& options = parsed.options;
  if (options.help) {
    WriteText(Stream::Out, ParcelHelpText());
    return Finished(kExitResult);
  }
  const HostCheck host = CheckHost(options.host);
  if (!host.error.empty()) {
    Say(host.error);
    return kExitUsage;
  }
  options.host = host.host;
  int status = kExitUsage;
  try {
    switch (options.command) {
      case ParcelCommand::Add: status = RunAdd(options); break;
      case ParcelCommand::Remove: status = RunRemove(options); break;
      case ParcelCommand::List: status = RunList(options); break;
      case ParcelCommand::Refresh: status = RunRefresh(options); break;
      case ParcelCommand::Watch: status = RunWatch(options); break;
      case ParcelCommand::History: status = RunHistory(options); break;
    }
  } catch (const parcels::StoreError& error) {
    Say(PrintableUtf8(error.what()));
    return kExitUsage;
  }
  return Finished(status);
}

}  // namespace eq::cli
