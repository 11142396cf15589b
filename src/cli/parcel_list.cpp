#include "parcel_list.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/table.h"
#include "platform/console.h"
#include "parcels/refresh.h"
#include "parcels/schedule.h"
#include "round_output.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

using parcels::Parcel;
using parcels::Store;

std::string LatestOrCheck(const Parcel& parcel) {
  return parcel.latest.empty() ? std::string(CheckInWords(parcel.checkKind))
                               : text::CaretForm(parcel.latest);
}

std::string AddedWords(const Added& one) {
  return one.was.empty() ? "added " : "moved " + one.was + " -> ";
}

// The candidates of a parcel not settled that its first look asked: those before the one asked
// next. "中通, 圆通, 申通".
std::string AskedBefore(const Parcel& parcel) {
  std::string names;
  for (const std::string& candidate : parcel.candidates) {
    if (candidate == parcel.courier) break;
    names += (names.empty() ? "" : ", ") + CourierName(candidate);
  }
  return names;
}

// The line of each parcel given to `add`, in the order given, each as soon as it is known:
// a new parcel's once its first lookup is recorded.
class AddedLines : public Shown {
 public:
  AddedLines(const Options& options, Output& out, const std::vector<Added>& added)
      : Shown(options, out, false), out_(out), added_(added), recorded_(added.size()) {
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

  // One line a parcel: cut to a terminal's width, whole into a pipe.
  void SayLine(const Added& one, const Parcel& parcel, bool looked) {
    StatusLine::Hidden hidden(status());
    std::string line;
    if (!one.added) {
      line = "already on the list: " + Heading(parcel);
    } else if (!looked) {
      line = AddedWords(one) + Heading(parcel);
    } else if (!one.parcel.courierSettled && parcel.courierSettled) {
      line = AddedWords(one) + FoundHeading(parcel) + ": " + StateInWords(parcel) + ", " +
             LatestOrCheck(parcel);
    } else if (!parcel.courierSettled && parcel.courier != parcel.candidates.front()) {
      line = AddedWords(one) + Heading(parcel) + ": " + StateInWords(parcel) + ", no record yet under " +
             AskedBefore(parcel) + "; each check asks the next candidate";
    } else {
      line = AddedWords(one) + Heading(parcel) + ": " + StateInWords(parcel) + ", " +
             LatestOrCheck(parcel);
    }
    const int columns = TerminalColumns(Stream::Out);
    out_.Text((columns > 0 ? CutToWidth(line, columns) : line) + "\n");
  }

  Output& out_;
  const std::vector<Added>& added_;
  std::vector<std::optional<Parcel>> recorded_;
  std::size_t next_ = 0;
};

}  // namespace

Store OpenStore(const Options& options, Store::Access access) {
  const std::string path = options.db.empty() ? parcels::DefaultStorePath() : options.db;
  if (path.empty()) {
    throw parcels::StoreError("no place for the parcel list: HOME is not set; give --db PATH");
  }
  return Store::Open(path, access);
}

Numbers ReadNumbers(const Options& options, const Command& command, std::string_view refusedEnd) {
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
    read.status = UsageError("no tracking numbers on standard input", command);
  }
  return read;
}

std::string NamedCourier(const Options& options) {
  return options.courier.empty() ? std::string() : CourierCodeOf(FindCourier(options.courier).value());
}

std::string NotOnTheList(Store& store, std::string_view number, const std::string& courier) {
  if (courier.empty()) return text::CaretForm(number) + " is not on the list";
  std::string text = Heading(courier, number) + " is not on the list";
  const std::vector<Parcel> others = store.FindByNumber(number);
  for (std::size_t i = 0; i < others.size(); ++i) {
    text += (i == 0 ? "; it is for " : ", ") + CourierName(others[i].courier) + " (" +
            others[i].courier + ")";
  }
  return text;
}

void SayHeldBySeveral(std::string_view number, const std::vector<Parcel>& held,
                      std::string_view command, std::string_view nothing) {
  Say(text::CaretForm(number) + " is on the list for " + std::to_string(held.size()) +
      " couriers; name one (express-query " + std::string(command) + " COURIER NUMBER), " +
      std::string(nothing) + ":");
  std::string list;
  for (const Parcel& parcel : held) list += "  " + Heading(parcel) + "\n";
  Note(list);
}

int LookUpAdded(Store& store, const Options& options, Output& out, const std::vector<Added>& added) {
  std::vector<std::int64_t> fresh;
  for (const Added& one : added) {
    if (one.added) fresh.push_back(one.parcel.id);
  }
  AddedLines lines(options, out, added);
  parcels::RoundResult round;
  if (!fresh.empty()) {
    parcels::RoundOptions roundOptions = RoundOptionsOf(options);
    roundOptions.only = fresh;
    const std::unique_ptr<parcels::Pacer> pacer = PacerOf(store, options, lines);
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
  SayHostHint(options, round.kinds);
  return kExitResult;
}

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

}  // namespace eq::cli
