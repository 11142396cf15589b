#include "parcels/refresh.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <exception>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/in_order_jobs.h"

namespace eq::parcels {
namespace {

using query::Utf8Answer;

query::QueryInput InputFor(const query::QueryInput& base, const Parcel& parcel,
                           std::string captchaCode, std::stop_token stop) {
  query::QueryInput input = base;
  input.courierCode = parcel.courier;
  input.number = parcel.number;
  input.captchaCode = std::move(captchaCode);
  input.limits.stop = std::move(stop);
  return input;
}

// Out of memory, most likely: this parcel's lookup failed, the round goes on.
Utf8Answer LookUp(const Lookup& lookup, const query::QueryInput& input) {
  try {
    return lookup(input);
  } catch (const std::exception& e) {
    Utf8Answer answer;
    answer.error = e.what();
    return answer;
  }
}

// After this answer nothing more is sent: the site blocked this address.
bool IsBlock(const Utf8Answer& answer) {
  return answer.outcome.kind == query::Kind::Blocked && answer.error.empty();
}

// Parcels one at a time, none at the end.
using NextParcel = std::function<std::optional<Parcel>()>;

// An answer and the courier it came from: for a parcel whose courier is not settled, the
// candidate asked last.
struct Looked {
  Utf8Answer answer;
  std::string courier;
};

bool HoldsStarts(const Looked& looked) { return IsBlock(looked.answer); }

// The answer of a candidate whose parcel it is not.
bool IsNotThisCourier(const Utf8Answer& answer) {
  return answer.error.empty() && (answer.outcome.kind == query::Kind::NoRecord ||
                                  answer.outcome.kind == query::Kind::WrongNumber);
}

class Round {
 public:
  // Without a store, the parcels are on no list and nothing is recorded.
  Round(Store* store, const Lookup& lookup, RefreshEvents& events, const RoundOptions& options)
      : store_(store), lookup_(lookup), events_(events), options_(options) {}

  RoundResult Run() {
    std::vector<Parcel> domestic, others;
    try {
      for (Parcel& parcel : Picked()) {
        (query::IsDomesticPost(parcel.courier) ? domestic : others).push_back(std::move(parcel));
      }
    } catch (const StoreError& error) {
      result_.storeError = error;
      return std::move(result_);
    }
    total_ = static_cast<int>(domestic.size() + others.size());
    Report();
    // Nobody's captcha prompt holds the others up: they go first.
    if (StopRequested()) {
      for (Parcel& parcel : others) result_.unchecked.push_back(std::move(parcel));
    } else {
      std::size_t next = 0;
      LookUpInParallel(
          [&]() -> std::optional<Parcel> {
            if (next == others.size()) return std::nullopt;
            return std::move(others[next++]);
          },
          others.size());
      // What an early end left unsent.
      for (; next < others.size(); ++next) result_.unchecked.push_back(std::move(others[next]));
    }
    // Captcha codes are asked one at a time, and each image's code only fits the query right
    // behind it, so domestic post goes alone.
    for (Parcel& parcel : domestic) {
      if (result_.storeError || Blocked() || StopRequested()) {
        result_.unchecked.push_back(std::move(parcel));
      } else {
        LookUpDomestic(std::move(parcel));
        Report();
      }
    }
    // In the order added, however the answers came.
    for (std::vector<Parcel>* parcels : {&result_.unchecked, &result_.notRecorded}) {
      std::sort(parcels->begin(), parcels->end(),
                [](const Parcel& a, const Parcel& b) { return a.id < b.id; });
    }
    events_.Progress(total_, total_);
    return std::move(result_);
  }

  // Numbers on no list, read as they are looked up.
  RoundResult RunUnlisted(const std::string& courierCode, const UnlistedNumbers& nextNumber) {
    std::int64_t place = 0;
    const NextParcel next = [&]() -> std::optional<Parcel> {
      if (StopRequested()) return std::nullopt;
      std::optional<std::string> number = nextNumber();
      if (!number) return std::nullopt;
      Parcel parcel;
      parcel.id = ++place;
      parcel.courier = courierCode;
      parcel.number = std::move(*number);
      return parcel;
    };
    if (!query::IsDomesticPost(courierCode)) {
      // Only as many read ahead as are looked up at once: a long standard input is not held.
      LookUpInParallel(next, static_cast<std::size_t>(std::max(options_.jobs, 1)));
      return std::move(result_);
    }
    for (std::optional<Parcel> parcel = next(); parcel; parcel = next()) {
      if (Blocked()) {
        result_.unchecked.push_back(std::move(*parcel));
      } else {
        LookUpDomestic(std::move(*parcel));
      }
    }
    return std::move(result_);
  }

 private:
  std::vector<Parcel> Picked() {
    if (options_.only.empty()) {
      return options_.pick == RoundOptions::Pick::Due
                 ? store_->DueParcels(options_.now(), options_.longest)
                 : store_->ParcelsToRefresh();
    }
    std::vector<std::int64_t> ids = options_.only;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::vector<Parcel> parcels;
    store_->Snapshot([&] {
      for (const std::int64_t id : ids) {
        if (std::optional<Parcel> parcel = store_->Find(id)) parcels.push_back(std::move(*parcel));
      }
    });
    return parcels;
  }

  // The site blocked this address, and that ends the sending.
  bool Blocked() const { return result_.blocked && options_.stopOnBlock; }

  // A round on no list without a stop, one lookup at a time, needs no worker: nothing has to
  // end a lookup while the round waits for it (the one-shot query of a single number).
  int Workers() const {
    const bool alone = store_ == nullptr && options_.stop == nullptr && options_.jobs <= 1;
    return alone ? 0 : options_.jobs;
  }

  // Waits for the query's slot of the pace, when there is one; false when a stop came first.
  bool Paced(const std::stop_token& stop) {
    return options_.pacer == nullptr || options_.pacer->Wait(stop);
  }

  // The parcels taken so far, whichever way; a round on no list has no total to report.
  void Report() {
    if (store_ == nullptr) return;
    const std::size_t taken = static_cast<std::size_t>(result_.checked) + result_.unchecked.size() +
                              result_.skipped.size() + result_.notRecorded.size();
    events_.Progress(static_cast<int>(taken), total_);
  }

  bool StopRequested() {
    if (options_.stop != nullptr && options_.stop->Requested()) result_.stopped = true;
    return result_.stopped;
  }

  // Waits out a retry's pause; false when a stop came.
  bool Pause() {
    if (options_.stop == nullptr) {
      std::this_thread::sleep_for(options_.retryPause);
      return true;
    }
    if (options_.stop->WaitFor(options_.retryPause)) result_.stopped = true;
    return !result_.stopped;
  }

  // One lookup on a worker of its own, so that a stop ends it while the round waits; nullopt
  // when a stop came.
  std::optional<Utf8Answer> LookUpStoppably(const Parcel& parcel, std::string code) {
    InOrderJobs<Utf8Answer> one(Workers() == 0 ? 0 : 1);
    one.Add([&](std::stop_token stop) {
      if (!Paced(stop)) return Utf8Answer{};
      return LookUp(lookup_, InputFor(options_.base, parcel, code, std::move(stop)));
    });
    return one.TakeOldest([this] { return StopRequested(); });
  }

  void LookUpDomestic(Parcel parcel) {
    int failures = 0;
    int wrongCodes = 0;
    for (;;) {
      if (Blocked() || StopRequested()) {
        result_.unchecked.push_back(std::move(parcel));
        return;
      }
      const CaptchaAnswer captcha = events_.CaptchaCode(parcel);
      if (captcha.kind == CaptchaAnswer::Kind::Skip) {
        result_.skipped.push_back(std::move(parcel));
        return;
      }
      if (captcha.kind == CaptchaAnswer::Kind::Unanswered) {
        result_.unchecked.push_back(std::move(parcel));
        return;
      }
      // Without an image there is no code to send: the query is not made, and it counts as
      // the failed request that it is.
      Utf8Answer answer;
      answer.error = captcha.error;
      if (captcha.kind == CaptchaAnswer::Kind::Code) {
        std::optional<Utf8Answer> got = LookUpStoppably(parcel, captcha.code);
        if (!got) {
          result_.unchecked.push_back(std::move(parcel));
          return;
        }
        answer = std::move(*got);
      }
      if (IsFailure(answer) && options_.retryFailures && failures++ == 0) {
        if (!Pause()) {
          result_.unchecked.push_back(std::move(parcel));
          return;
        }
        continue;
      }
      if (answer.outcome.kind == query::Kind::CaptchaWrong && answer.error.empty()) {
        events_.CaptchaWrong(parcel, ++wrongCodes);
        if (wrongCodes < options_.captchaTries) continue;
        result_.captchaWrong.push_back(parcel);
      }
      Apply(parcel, answer);
      return;
    }
  }

  // A lookup and, when nothing usable came, one more after the pause.
  Utf8Answer LookUpTwice(const Parcel& parcel, const std::stop_token& stop) {
    if (!Paced(stop)) return {};
    const Utf8Answer first = LookUp(lookup_, InputFor(options_.base, parcel, {}, stop));
    if (!IsFailure(first) || !options_.retryFailures ||
        !PauseUnlessStopped(options_.retryPause, stop) || !Paced(stop)) {
      return first;
    }
    return LookUp(lookup_, InputFor(options_.base, parcel, {}, stop));
  }

  // The first look at a parcel whose courier is not settled: its candidates in turn, from the
  // one it has.
  Looked LookUpCandidates(const Parcel& parcel, const std::stop_token& stop) {
    CandidateLook look = AskCandidates(lookup_, options_.base, parcel.number, parcel.candidates,
                                       parcel.courier, options_.pacer, options_.retryPause, stop);
    return {std::move(look.answer), std::move(look.courier)};
  }

  Looked LookUpParcel(const Parcel& parcel, const std::stop_token& stop) {
    if (!parcel.courierSettled && parcel.checked == 0) return LookUpCandidates(parcel, stop);
    return {LookUpTwice(parcel, stop), parcel.courier};
  }

  // -j at a time; the answers are taken in the order the parcels come. At most `ahead` wait
  // for their turn; whatever `next` still holds after an early end is its caller's.
  void LookUpInParallel(const NextParcel& next, std::size_t ahead) {
    InOrderJobs<Looked> jobs(Workers(), options_.stopOnBlock ? HoldsStarts : nullptr);
    std::deque<Parcel> waiting;  // the jobs' parcels, in their order; a job holds its own
    bool more = true;
    const auto add = [&] {
      while (more && waiting.size() < ahead) {
        std::optional<Parcel> parcel = next();
        if (!parcel) {
          more = false;
          return;
        }
        waiting.push_back(std::move(*parcel));
        const Parcel& mine = waiting.back();
        jobs.Add([this, &mine](std::stop_token stop) { return LookUpParcel(mine, stop); });
      }
    };
    for (add(); !waiting.empty(); add()) {
      std::optional<Looked> looked = jobs.TakeOldest([this] { return StopRequested(); });
      if (!looked) break;
      const Parcel parcel = std::move(waiting.front());
      waiting.pop_front();
      if (!Apply(parcel, looked->answer, looked->courier)) break;
      Report();
    }
    // A block, a stop or the store ended it early: what was not recorded, and why.
    std::vector<std::pair<std::size_t, std::optional<Looked>>> left = jobs.End();
    for (std::size_t i = 0; i < left.size(); ++i) {
      const std::optional<Looked>& looked = left[i].second;
      const bool fetched = looked && !IsFailure(looked->answer) && result_.storeError;
      (fetched ? result_.notRecorded : result_.unchecked).push_back(std::move(waiting[i]));
    }
  }

  // Records one answer and tells the front end; false when the store failed, which ends the
  // round. `courier` is the one asked: the parcel's, or for one not settled the candidate.
  bool Apply(const Parcel& parcel, const Utf8Answer& answer) {
    return Apply(parcel, answer, parcel.courier);
  }
  bool Apply(const Parcel& parcel, const Utf8Answer& answer, const std::string& courier) {
    Parcel asked = parcel;
    asked.courier = courier;
    events_.Answered(asked, answer);
    const Check check = CheckOf(answer);
    std::optional<RecordResult> recorded;
    try {
      if (store_ != nullptr) recorded = store_->Record(asked, check, options_.now());
    } catch (const StoreError& error) {
      result_.storeError = error;
      (IsFailure(check.kind) ? result_.unchecked : result_.notRecorded).push_back(parcel);
      return false;
    }
    ++result_.checked;
    result_.kinds.push_back(check.kind);
    if (check.kind == query::Kind::Blocked && !result_.blocked) {
      result_.blocked = true;
      if (options_.pacer != nullptr) options_.pacer->Blocked();
    }
    if (IsFailure(check.kind)) {
      ++result_.failed;
      events_.Failed(recorded ? recorded->parcel : parcel, check);
    }
    if (recorded) events_.Recorded(recorded->parcel);
    if (recorded && recorded->becameStuck) {
      ++result_.stuck;
      events_.BecameStuck(recorded->parcel);
    }
    if (recorded && recorded->settled) {
      result_.found.push_back(recorded->parcel);
      events_.CourierFound(recorded->parcel);
    }
    if (!recorded || recorded->newLines.empty()) return true;
    ++result_.changed;
    if (recorded->parcel.state == State::Delivered && recorded->before != State::Delivered) {
      ++result_.delivered;
    }
    events_.Changed({recorded->parcel, recorded->before, recorded->newLines, recorded->settled});
    return true;
  }

  Store* store_;
  const Lookup& lookup_;
  RefreshEvents& events_;
  const RoundOptions& options_;
  RoundResult result_;
  int total_ = 0;
};

}  // namespace

bool IsFailure(query::Kind kind) {
  return kind == query::Kind::NoAnswer || kind == query::Kind::Unrecognised ||
         kind == query::Kind::IncompleteResult;
}

bool IsFailure(const Utf8Answer& answer) {
  return IsFailure(answer.outcome.kind) || !answer.error.empty();
}

Check CheckOf(const Utf8Answer& answer) {
  Check check;
  check.kind = answer.outcome.kind;
  check.error = answer.error;
  // A request that failed or stopped short may have brought part of a page: what it seems to
  // say is not taken, since events are never rewritten.
  if (!answer.error.empty()) {
    if (!IsFailure(check.kind)) check.kind = query::Kind::NoAnswer;
    return check;
  }
  if (check.kind == query::Kind::Result) check.lines = answer.outcome.lines;
  return check;
}

RoundResult RefreshRound(Store& store, const Lookup& lookup, RefreshEvents& events,
                         const RoundOptions& options) {
  return Round(&store, lookup, events, options).Run();
}

CandidateLook AskCandidates(const Lookup& lookup, const query::QueryInput& base,
                            const std::string& number, const std::vector<std::string>& candidates,
                            const std::string& from, Pacer* pacer,
                            std::chrono::milliseconds retryPause, const std::stop_token& stop) {
  Parcel asking;
  asking.number = number;
  asking.courier = from;
  asking.candidates = candidates;
  CandidateLook look;
  bool retried = false;
  for (int left = kFirstLookQueries; left > 0; --left) {
    look.courier = asking.courier;
    if (pacer != nullptr && !pacer->Wait(stop)) {
      look.answer = {};
      return look;
    }
    ++look.queries;
    look.answer = LookUp(lookup, InputFor(base, asking, base.captchaCode, stop));
    if (IsFailure(look.answer)) {
      // One retry of the candidate, when a query is left for it.
      if (retried || left == 1 || !PauseUnlessStopped(retryPause, stop)) return look;
      retried = true;
      continue;
    }
    if (!IsNotThisCourier(look.answer)) return look;
    const std::string next = CandidateAfter(asking, asking.courier);
    if (next == from || query::IsDomesticPost(next)) return look;
    asking.courier = next;
  }
  return look;
}

RoundResult LookUpUnlisted(const std::string& courierCode, const UnlistedNumbers& next,
                           const Lookup& lookup, RefreshEvents& events, const RoundOptions& options) {
  return Round(nullptr, lookup, events, options).RunUnlisted(courierCode, next);
}

}  // namespace eq::parcels
