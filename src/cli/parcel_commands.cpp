// The parcel list's subcommands: the store opened, the numbers read, the rounds run, everything
// shown. The store's refusals end in one line naming the file and status 2.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/commands.h"
#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/output.h"
#include "cli/table.h"
#include "parcels/refresh.h"
#include "parcels/store.h"
#include "parcels/watch.h"
#include "platform/console.h"
#include "platform/stop_signal.h"
#include "round_output.h"

namespace eq::cli {
namespace {

using parcels::Parcel;
using parcels::Store;

std::string LatestOrCheck(const Parcel& parcel) {
  return parcel.latest.empty() ? std::string(CheckInWords(parcel.checkKind))
                               : PrintableUtf8(parcel.latest);
}

Store OpenStore(const Options& options, Store::Access access = Store::Access::Write) {
  const std::string path = options.db.empty() ? parcels::DefaultStorePath() : options.db;
  if (path.empty()) {
    throw parcels::StoreError("no place for the parcel list: HOME is not set; give --db PATH");
  }
  return Store::Open(path, access);
}

// The numbers of the arguments or of standard input; the refused ones are said, with
// `refusedEnd` behind each, and make the status 2.
struct Numbers {
  std::vector<std::string> numbers;
  int status = kExitResult;
};

Numbers ReadNumbers(const Options& options, std::string_view refusedEnd) {
  Numbers read;
  NumberSource source(options.numbers, options.numbersFromStdin, false);
  for (NextNumber next = source.Next(); next.what != NextNumber::What::End; next = source.Next()) {
    if (next.what == NextNumber::What::Number) {
      read.numbers.push_back(std::move(next.number));
    } else {
      Say(next.why + std::string(refusedEnd));
      read.status = kExitUsage;
    }
  }
  if (!source.readError().empty()) {
    Say("standard input could not be read: " + source.readError());
    read.status = kExitUsage;
  } else if (source.noneFromStdin() && read.status == kExitResult) {
    read.status = UsageError("no tracking numbers on standard input", Command::Add);
  }
  return read;
}

struct Added {
  bool added;
  Parcel parcel;    // as added
  std::string was;  // a parcel moved to another courier: its heading before
};

std::string AddedWords(const Added& one) {
  return one.was.empty() ? "added " : "moved " + one.was + " -> ";
}

// The line of each parcel given to `add`, in the order given, each as soon as it is known:
// a new parcel's once its first lookup is recorded.
class AddedLines : public Shown {
 public:
  AddedLines(const Options& options, const std::vector<Added>& added)
      : Shown(options, false), added_(added), recorded_(added.size()) {
    SayReady();
  }

  void Changed(const parcels::Change&) override {}
  void Recorded(const Parcel& parcel) override {
    for (std::size_t i = next_; i < added_.size(); ++i) {
      if (added_[i].added && added_[i].parcel.id == parcel.id) recorded_[i] = parcel;
    }
    SayReady();
  }

  // The rest, once the round is over: as the store has them, or as added when the store
  // failed.
  void SayRest(Store& store, bool storeFailed) {
    for (; next_ < added_.size(); ++next_) {
      const Added& one = added_[next_];
      if (storeFailed) {
        SayLine(one, one.parcel, false);
      } else if (const std::optional<Parcel> parcel = store.Find(one.parcel.id)) {
        SayLine(one, *parcel, true);
      }
    }
  }

 private:
  void SayReady() {
    for (; next_ < added_.size(); ++next_) {
      const Added& one = added_[next_];
      if (one.added && !recorded_[next_]) return;
      SayLine(one, one.added ? *recorded_[next_] : one.parcel, true);
    }
  }

  void SayLine(const Added& one, const Parcel& parcel, bool looked) {
    StatusLine::Hidden hidden(status());
    if (!one.added) {
      WriteText(Stream::Out, "already on the list: " + Heading(parcel) + "\n");
    } else if (!looked) {
      WriteText(Stream::Out, AddedWords(one) + Heading(parcel) + "\n");
    } else {
      WriteText(Stream::Out, AddedWords(one) + Heading(parcel) + ": " + StateInWords(parcel) + ", " +
                                 LatestOrCheck(parcel) + "\n");
    }
  }

  const std::vector<Added>& added_;
  std::vector<std::optional<Parcel>> recorded_;
  std::size_t next_ = 0;
};

// Each new parcel looked up once, at once, its line said as its lookup ends.
int LookUpAdded(Store& store, const Options& options, const std::vector<Added>& added) {
  std::vector<std::int64_t> fresh;
  for (const Added& one : added) {
    if (one.added) fresh.push_back(one.parcel.id);
  }
  AddedLines lines(options, added);
  parcels::RoundResult round;
  if (!fresh.empty()) {
    parcels::RoundOptions roundOptions = RoundOptionsOf(options);
    roundOptions.only = fresh;
    const std::unique_ptr<parcels::Pacer> pacer = PacerOf(store, options);
    roundOptions.pacer = pacer.get();
    round = parcels::RefreshRound(store, QueryLookup(), lines, roundOptions);
  }
  lines.SayRest(store, round.storeError.has_value());
  if (round.storeError) {
    // What was added stays; its first lookup is what the store could not take.
    SayStoreFailure(round);
    return kExitUsage;
  }
  if (round.blocked || !round.unchecked.empty() || !round.skipped.empty()) Summarise(round);
  return kExitResult;
}

int RunAdd(const Options& options) {
  const std::optional<int> row = FindCourier(options.courier);
  if (!row) {
    return UsageError(UnknownCourier(options.courier), Command::Add);
  }
  const std::string code = CourierCodeOf(*row);
  const Numbers read = ReadNumbers(options, "; not added");
  if (read.numbers.empty()) return read.status;
  Store store = OpenStore(options);
  std::vector<Added> added;
  try {
    for (const std::string& number : read.numbers) {
      const parcels::AddResult one = store.Add(code, number, options.title, parcels::UnixNow());
      added.push_back({one.added, one.parcel, {}});
    }
  } catch (const parcels::StoreError&) {
    // What was added before the store failed stays, and is said.
    for (const Added& one : added) {
      if (one.added) WriteText(Stream::Out, "added " + Heading(one.parcel) + "\n");
    }
    throw;
  }
  return Worse(read.status, LookUpAdded(store, options, added));
}

// The code of the courier named in front of the number (ParseArguments has found it); empty
// when none was.
std::string NamedCourier(const Options& options) {
  return options.courier.empty() ? std::string() : CourierCodeOf(FindCourier(options.courier).value());
}

// "NUMBER is not on the list", or with the courier named, where the list has it instead.
std::string NotOnTheList(Store& store, std::string_view number, const std::string& courier) {
  if (courier.empty()) return PrintableUtf8(number) + " is not on the list";
  std::string text = Heading(courier, number) + " is not on the list";
  const std::vector<Parcel> others = store.FindByNumber(number);
  for (std::size_t i = 0; i < others.size(); ++i) {
    text += (i == 0 ? "; it is for " : ", ") + CourierName(others[i].courier) + " (" +
            others[i].courier + ")";
  }
  return text;
}

// Which of several couriers' parcels a bare number means cannot be told: they are listed, and
// nothing is done with any.
void SayHeldBySeveral(std::string_view number, const std::vector<Parcel>& held,
                      std::string_view command, std::string_view nothing) {
  Say(PrintableUtf8(number) + " is on the list for " + std::to_string(held.size()) +
      " couriers; name one (express-query " + std::string(command) + " COURIER NUMBER), " +
      std::string(nothing) + ":");
  std::string list;
  for (const Parcel& parcel : held) list += "  " + Heading(parcel) + "\n";
  WriteText(Stream::Err, list);
}

int RunRemove(const Options& options) {
  const Numbers read = ReadNumbers(options, "; not removed");
  if (read.numbers.empty()) return read.status;
  const std::string courier = NamedCourier(options);
  Store store = OpenStore(options);
  int status = read.status;
  // A number given twice is taken off once.
  std::vector<std::string> numbers;
  for (const std::string& number : read.numbers) {
    const std::string normalised = parcels::NormaliseNumber(number);
    if (std::find(numbers.begin(), numbers.end(), normalised) == numbers.end()) {
      numbers.push_back(normalised);
    }
  }
  std::vector<std::int64_t> ids;
  bool unclear = false;
  store.Snapshot([&] {
    for (const std::string& number : numbers) {
      const std::vector<Parcel> found = store.FindByNumber(number, courier);
      if (found.empty()) {
        Say(NotOnTheList(store, number, courier));
        status = Worse(status, kExitComplaint);
      } else if (found.size() > 1) {
        SayHeldBySeveral(number, found, "remove", "nothing removed");
        unclear = true;
      } else {
        ids.push_back(found.front().id);
      }
    }
  });
  if (unclear) return kExitUsage;
  // A parcel that another process took off meanwhile is off the list as asked, and not said.
  const std::vector<Parcel> removed = store.Remove(ids);
  std::string text;
  for (const Parcel& parcel : removed) text += "removed " + Heading(parcel) + "\n";
  WriteText(Stream::Out, text);
  return status;
}

// The list's columns, in the order shown: the event's time and words last, where a cut shows
// least.
enum ListColumn : std::size_t {
  kTitle, kCourier, kNumber, kChecked, kChanged, kState, kTime, kLatest
};

int RunEdit(const Options& options) {
  parcels::ParcelEdit edit;
  if (!options.newCourier.empty()) {
    const std::optional<int> row = FindCourier(options.newCourier);
    if (!row) {
      return UsageError("unknown courier \"" + PrintableUtf8(ShortHead(options.newCourier)) +
                            "\"; express-query --list shows the couriers",
                        Command::Edit);
    }
    edit.courier = CourierCodeOf(*row);
  }
  if (options.titleGiven) edit.title = options.title;
  const Numbers read = ReadNumbers(options, "");
  if (read.numbers.empty()) return read.status;
  const std::string courier = NamedCourier(options);
  Store store = OpenStore(options);
  const std::string& number = read.numbers.front();
  const std::vector<Parcel> found = store.FindByNumber(number, courier);
  if (found.empty()) {
    Say(NotOnTheList(store, number, courier));
    return kExitComplaint;
  }
  if (found.size() > 1) {
    SayHeldBySeveral(number, found, "edit", "nothing changed");
    return kExitUsage;
  }
  const Parcel& before = found.front();
  const parcels::EditResult result = store.Edit(before.id, edit);
  switch (result.outcome) {
    case parcels::EditResult::Outcome::Gone:
      Say(Heading(before.courier, before.number) + " is not on the list");
      return kExitComplaint;
    case parcels::EditResult::Outcome::Taken:
      Say(Heading(result.parcel) + " is on the list already; nothing changed");
      return kExitUsage;
    case parcels::EditResult::Outcome::Done:
      break;
  }
  if (result.parcel.courier == before.courier) {
    WriteText(Stream::Out, "edited " + Heading(result.parcel) + "\n");
    return kExitResult;
  }
  // Its events were the other courier's answers: it is looked up again, as a new one is.
  return LookUpAdded(store, options, {{true, result.parcel, Heading(before.courier, before.number)}});
}

std::vector<std::string> ListCells(const Parcel& parcel, std::int64_t now) {
  const parcels::EventTime latest = parcels::SplitEventTime(parcel.latest);
  return {PrintableUtf8(parcel.title),
          CourierName(parcel.courier),
          PrintableUtf8(parcel.number),
          RelativeTime(parcel.checked, now),
          RelativeTime(parcel.changed, now),
          StateInWords(parcel, now),
          ShortTime(latest.time),
          parcel.latest.empty() ? std::string(CheckInWords(parcel.checkKind))
                                : PrintableUtf8(latest.rest)};
}

// Written a chunk at a time: one write per row would cost more than the row.
class Chunks {
 public:
  explicit Chunks(void (*write)(Stream, std::string_view)) : write_(write) {}
  ~Chunks() { Flush(); }
  void Add(const std::string& text) {
    chunk_ += text;
    if (chunk_.size() >= 64 * 1024) Flush();
  }
  void Flush() {
    if (!chunk_.empty()) write_(Stream::Out, chunk_);
    chunk_.clear();
  }

 private:
  void (*write_)(Stream, std::string_view);
  std::string chunk_;
};

struct Listed {
  std::int64_t rows = 0;
  std::int64_t hidden = 0;  // delivered ones left out
};

// The list as a table. Rows are read twice from one snapshot (widths, then lines), so memory
// stays flat however long the list is.
Listed ListTable(Store& store, const Options& options, std::int64_t now) {
  TableLayout table({"TITLE", "COURIER", "NUMBER", "CHECKED", "CHANGED", "STATE", "TIME", "LATEST"});
  Listed listed;
  store.ForEachParcel(true, [&](const Parcel& parcel) {
    if (!options.all && parcel.state == parcels::State::Delivered) {
      ++listed.hidden;
      return;
    }
    // The widths ListCells' cells will have, without making the long ones.
    const parcels::EventTime latest = parcels::SplitEventTime(parcel.latest);
    table.Measure(kTitle, PrintableWidth(parcel.title));
    table.Measure(kCourier, DisplayWidth(CourierName(parcel.courier)));
    table.Measure(kNumber, PrintableWidth(parcel.number));
    table.Measure(kChecked, DisplayWidth(RelativeTime(parcel.checked, now)));
    table.Measure(kChanged, DisplayWidth(RelativeTime(parcel.changed, now)));
    table.Measure(kState, DisplayWidth(StateInWords(parcel, now)));
    table.Measure(kTime, DisplayWidth(ShortTime(latest.time)));
    table.Measure(kLatest, parcel.latest.empty() ? DisplayWidth(CheckInWords(parcel.checkKind))
                                                 : PrintableWidth(latest.rest));
    ++listed.rows;
  });
  if (listed.rows == 0) return listed;
  // On a terminal the state and the event's words stay; the rest goes, least wanted first
  // (checked and changed, title, courier, number, time), and a long title gives way before the
  // event does.
  table.Fit(TerminalColumns(Stream::Out),
            {/*title*/ 5, /*courier*/ 4, /*number*/ 3, /*checked*/ 6, /*changed*/ 6, /*state*/ 1,
             /*time*/ 2, /*latest*/ 1},
            {{kTitle, 10}, {kLatest, 16}});
  Chunks out(WriteText);
  out.Add(table.Heading());
  store.ForEachParcel(options.all, [&](const Parcel& parcel) { out.Add(table.Line(ListCells(parcel, now))); });
  return listed;
}

constexpr std::string_view kEmptyList =
    "the list is empty; express-query add COURIER NUMBER puts a parcel on it";

// Why nothing is left to check: "every parcel is delivered", or how many are delivered, invalid,
// expired, and left at a locker or a station.
std::string NoneTrackedWords(Store& store) {
  std::int64_t counts[4] = {};
  store.ForEachParcel(true, [&](const Parcel& parcel) {
    counts[0] += parcel.state == parcels::State::Delivered;
    counts[1] += parcel.state == parcels::State::Invalid;
    counts[2] += parcel.state == parcels::State::Expired;
    counts[3] += parcels::WaitedDays(parcel) > 0;
  });
  if (counts[1] == 0 && counts[2] == 0 && counts[3] == 0) return "every parcel is delivered";
  std::string words = "no parcel is left to check: " + std::to_string(counts[0]) + " delivered, " +
                      std::to_string(counts[1]) + " invalid, " + std::to_string(counts[2]) + " expired";
  if (counts[3] > 0) words += ", " + std::to_string(counts[3]) + " waiting at a locker or station";
  return words;
}

std::int64_t CountAll(Store& store) {
  std::int64_t all = 0;
  store.ForEachParcel(true, [&](const Parcel&) { ++all; });
  return all;
}

int RunList(const Options& options) {
  Store store = OpenStore(options, Store::Access::Read);
  Listed listed;
  std::string pace;
  const std::int64_t now = parcels::UnixNow();
  store.Snapshot([&] {
    if (!options.json && !options.csv) {
      listed = ListTable(store, options, now);
      // Worth a line once the site has blocked: the pace in force is then slower than the one set.
      pace = PaceInWords(store, options.host, true);
      return;
    }
    Chunks out(WriteData);
    if (options.csv) out.Add(CsvHeader());
    store.ForEachParcel(options.all, [&](const Parcel& parcel) {
      out.Add(options.json ? ParcelJson(parcel, now) + "\n" : CsvRow(parcel, now));
    });
  });
  if (options.json || options.csv) return kExitResult;
  if (listed.hidden > 0) {
    WriteText(Stream::Err, std::to_string(listed.hidden) + " delivered not shown: list --all\n");
  } else if (listed.rows == 0) {
    Say(kEmptyList);
  }
  if (!pace.empty()) WriteText(Stream::Err, pace + "\n");
  return kExitResult;
}

// One parcel's events as a table, or "no events yet".
std::string EventTable(const Parcel& parcel, const std::vector<parcels::Event>& events) {
  std::string text = Heading(parcel) + ": " + StateInWords(parcel) + "\n";
  if (events.empty()) {
    return text + "no events yet (" + std::string(CheckInWords(parcel.checkKind)) + ")\n";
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
  return text;
}

int RunHistory(const Options& options) {
  const Numbers read = ReadNumbers(options, "");
  if (read.numbers.empty()) return read.status;
  Store store = OpenStore(options, Store::Access::Read);
  const std::string courier = NamedCourier(options);
  const std::vector<Parcel> parcels = store.FindByNumber(read.numbers.front(), courier);
  if (parcels.empty()) {
    Say(NotOnTheList(store, read.numbers.front(), courier));
    return kExitComplaint;
  }
  std::string text;
  for (const Parcel& parcel : parcels) {
    const std::vector<parcels::Event> events = store.Events(parcel.id);
    if (options.json) {
      for (const parcels::Event& event : events) text += EventJson(parcel, event) + "\n";
    } else {
      if (!text.empty()) text += '\n';
      text += EventTable(parcel, events);
    }
  }
  (options.json ? WriteData : WriteText)(Stream::Out, text);
  return kExitResult;
}

// The parcels named to refresh, whatever their state: each courier's parcel of a number unless
// the courier is named too.
struct Named {
  std::vector<std::int64_t> ids;
  int status = kExitResult;
};

Named NamedParcels(Store& store, const Options& options) {
  const Numbers read = ReadNumbers(options, "; not refreshed");
  Named named{{}, read.status};
  const std::string courier = NamedCourier(options);
  store.Snapshot([&] {
    for (const std::string& number : read.numbers) {
      const std::vector<Parcel> found = store.FindByNumber(number, courier);
      if (found.empty()) {
        Say(NotOnTheList(store, number, courier));
        named.status = Worse(named.status, kExitComplaint);
      }
      for (const Parcel& parcel : found) named.ids.push_back(parcel.id);
    }
  });
  return named;
}

int RunRefresh(const Options& options) {
  Store store = OpenStore(options);
  parcels::RoundOptions roundOptions = RoundOptionsOf(options);
  const bool namedAny = !options.numbers.empty() || options.numbersFromStdin;
  int status = kExitResult;
  if (namedAny) {
    const Named named = NamedParcels(store, options);
    if (named.ids.empty()) return named.status;
    roundOptions.only = named.ids;
    status = named.status;
  } else {
    roundOptions.pick = options.all ? parcels::RoundOptions::Pick::Tracked
                                    : parcels::RoundOptions::Pick::Due;
    roundOptions.longest = options.every;
  }
  const std::unique_ptr<parcels::Pacer> pacer = PacerOf(store, options);
  roundOptions.pacer = pacer.get();
  Shown events(options, false);
  const parcels::RoundResult round = parcels::RefreshRound(store, QueryLookup(), events, roundOptions);
  if (round.storeError) {
    SayStoreFailure(round);
    Summarise(round);
    return kExitUsage;
  }
  if (roundOptions.pick == parcels::RoundOptions::Pick::Due && !namedAny && round.checked == 0 &&
      round.unchecked.empty() && round.skipped.empty()) {
    const std::optional<std::int64_t> next = store.NextDue(options.every);
    WriteText(Stream::Err, next ? "nothing is due; the next check is at " + LocalTime(*next) +
                                      "; refresh --all checks every parcel now\n"
                                : NoneTrackedWords(store) + "\n");
    return status;
  }
  Summarise(round);
  return Worse(status, RefreshStatus(round));
}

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
};

int RunWatch(const Options& options) {
  // Before any thread starts, so that the signals reach the thread that waits for them.
  StopOrOutputFailure until(StopSignals::Install());
  Store store = OpenStore(options);
  if (CountAll(store) == 0) {
    Say(kEmptyList);
    return kExitResult;
  }
  Shown events(options, true);
  parcels::WatchOptions watch;
  watch.every = options.every;
  const std::unique_ptr<parcels::Pacer> pacer = PacerOf(store, options);
  parcels::RoundOptions roundOptions = RoundOptionsOf(options);
  roundOptions.pacer = pacer.get();
  // A lock that another process held too long is said once, until a round gets through again.
  bool lockSaid = false;
  const auto roundDone = [&lockSaid](const parcels::RoundResult& round,
                                     std::chrono::milliseconds wait) {
    const bool busy = round.storeError && round.storeError->busy();
    if (round.storeError && !(busy && lockSaid)) {
      SayStoreFailure(round, busy ? "; the next round tries again" : "");
    }
    lockSaid = busy;
    Summarise(round);
    if (wait.count() > 0) {
      WriteText(Stream::Err, std::string(round.blocked ? "backing off: " : "") +
                                 "next check in " + InWords(wait) + "\n");
    }
  };
  switch (parcels::Watch(store, QueryLookup(), events, roundOptions, watch, until, roundDone)) {
    case parcels::WatchEnd::AllDelivered:
      // Nothing left to refresh may also mean nothing there at all.
      if (CountAll(store) == 0) {
        Say(kEmptyList);
      } else {
        WriteText(Stream::Err, NoneTrackedWords(store) + "\n");
      }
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

std::string ListConfigText(const Options& options) {
  const std::string path = options.db.empty() ? parcels::DefaultStorePath() : options.db;
  if (path.empty()) return "list: none (HOME is not set)\n";
  std::string text = "list: " + PrintableUtf8(path) + "\n";
  std::string pace;
  if (Store::Exists(path)) {
    try {
      Store store = Store::Open(path, Store::Access::Read);
      pace = PaceInWords(store, options.host);
    } catch (const parcels::StoreError& error) {
      return text + "pace: unknown (" + PrintableUtf8(error.what()) + ")\n";
    }
  }
  if (pace.empty()) {
    char perMinute[32];
    std::snprintf(perMinute, sizeof perMinute, "%g", parcels::kDefaultPace);
    pace = "pace " + std::string(perMinute) + "/min to " + options.host + " (the default; no query yet)";
  }
  return text + pace.replace(0, 5, "pace: ") + "\n";
}

int RunSubcommand(Options& options) {
  if (options.help) {
    WriteText(Stream::Out, SubcommandHelpText(options.command));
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
      case Command::Add: status = RunAdd(options); break;
      case Command::Remove: status = RunRemove(options); break;
      case Command::List: status = RunList(options); break;
      case Command::Refresh: status = RunRefresh(options); break;
      case Command::Watch: status = RunWatch(options); break;
      case Command::History: status = RunHistory(options); break;
      case Command::Edit: status = RunEdit(options); break;
      default: break;
    }
  } catch (const parcels::StoreError& error) {
    Say(PrintableUtf8(error.what()));
    return kExitUsage;
  }
  return Finished(status);
}

}  // namespace eq::cli
