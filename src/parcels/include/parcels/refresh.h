// One refresh round: every parcel not yet delivered looked up, a few at a time, and what came
// back recorded. The front end asks captcha codes and shows changes through RefreshEvents. The
// one-shot query is a round too, over numbers that are on no list, which records nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "parcels/pace.h"
#include "parcels/parcels.h"
#include "parcels/schedule.h"
#include "parcels/store.h"
#include "query/query.h"

namespace eq::parcels {

// One lookup of UTF-8 values: query::RunQueryInUtf8 in the program, a fake in tests. Called
// from worker threads; the input's limits carry a stop token that ends the lookup when the
// round ends early.
using Lookup = std::function<query::Utf8Answer(const query::QueryInput&)>;

// Asked between steps of a round and while it waits; a stop ends the round at once.
class Stop {
 public:
  virtual ~Stop() = default;
  virtual bool Requested() = 0;
  // Waits up to `duration`; true when a stop came meanwhile.
  virtual bool WaitFor(std::chrono::milliseconds duration) = 0;
};

// A parcel with new events.
struct Change {
  Parcel parcel;  // as recorded
  State before = State::Pending;
  std::vector<std::string> newLines;
  // This check settled the courier: parcel.courier is the candidate that answered, found and
  // not given.
  bool courierFound = false;
};

// The most queries the first look at a parcel whose courier is not settled makes, retry
// included: its candidates are asked in turn until one answers with a record. Later checks ask
// one candidate each, the next one.
inline constexpr int kFirstLookQueries = 3;

// The captcha code for one domestic-post query, or why there is none: no terminal to ask on
// (Skip), no image to read it from (NoImage), or nobody who answered in time (Unanswered: the
// parcel waits for the next round).
struct CaptchaAnswer {
  enum class Kind { Code, Skip, NoImage, Unanswered } kind = Kind::Skip;
  std::string code;
  std::string error = {};  // NoImage: why there is none, the failed request's words
};

class RefreshEvents {
 public:
  virtual ~RefreshEvents() = default;
  // Called on the round's own thread, one domestic-post parcel at a time, once every other
  // parcel was looked up, so that nobody's prompt holds them up.
  virtual CaptchaAnswer CaptchaCode(const Parcel& parcel) = 0;
  // The site said the code was wrong, for the `tries`-th time in this round. Below
  // query::kCaptchaTries a new code is asked next.
  virtual void CaptchaWrong(const Parcel& /*parcel*/, int /*tries*/) {}
  virtual void Changed(const Change& change) = 0;
  // A lookup that failed again after its retry.
  virtual void Failed(const Parcel& parcel, const Check& check) = 0;
  // The round has taken `done` of its `total` parcels: recorded, or left for a reason the
  // result gives. Called on the round's own thread, with 0 first and with `total` when the
  // round is over, however it ended.
  virtual void Progress(int /*done*/, int /*total*/) {}
  // One parcel's answer recorded, as the store now has it; in the order the parcels were
  // added among those looked up together.
  virtual void Recorded(const Parcel& /*parcel*/) {}
  // A parcel on its way that this check found without news for kStuckAfter, the first time.
  virtual void BecameStuck(const Parcel& /*parcel*/) {}
  // A candidate answered with a record: the parcel is that courier's from now on. Called
  // before Changed, for the same check.
  virtual void CourierFound(const Parcel& /*parcel*/) {}
  // Every answer as it came, before it is recorded: what the one-shot query shows. In the order
  // the parcels came, as Recorded.
  virtual void Answered(const Parcel& /*parcel*/, const query::Utf8Answer& /*answer*/) {}
};

struct RoundOptions {
  // Every lookup starts from this (the host, and whatever limits the front end sets); the
  // courier, number and captcha code are filled in per parcel.
  query::QueryInput base;
  int jobs = 4;                                  // lookups at a time
  std::chrono::milliseconds retryPause{2000};    // before the one retry of a failed lookup
  // Which parcels: every tracked one, or those due (each checked at least every `longest`).
  // `only`, when not empty, names the parcels instead, whatever their state.
  enum class Pick { Tracked, Due } pick = Pick::Tracked;
  std::chrono::seconds longest = kRulesAlone;
  std::vector<std::int64_t> only;
  std::function<std::int64_t()> now = UnixNow;
  Stop* stop = nullptr;
  // Every query waits for its slot here, when given.
  Pacer* pacer = nullptr;
  // What the one-shot query does otherwise: a failed lookup is not asked again, a block does
  // not end the sending, and a code read from standard input is the only one for its number.
  bool retryFailures = true;
  bool stopOnBlock = true;
  int captchaTries = query::kCaptchaTries;  // codes asked for one domestic-post parcel
};

struct RoundResult {
  int checked = 0;    // parcels looked up
  int changed = 0;    // ... that had new events
  int delivered = 0;  // ... that became delivered
  int failed = 0;     // ... that got no usable answer, retry included
  int stuck = 0;      // ... that were found stuck
  bool blocked = false;  // the site blocked this address: the round stopped sending
  bool stopped = false;  // a stop came
  std::vector<Parcel> unchecked;  // no answer taken, because of the block, the stop or the store
  std::vector<Parcel> skipped;    // domestic post without a captcha code
  std::vector<Parcel> notRecorded;  // answered, but the store failed before it was recorded
  std::vector<Parcel> captchaWrong; // domestic post whose every code was wrong
  std::vector<Parcel> found;       // parcels whose courier a candidate's record settled, as recorded
  std::vector<query::Kind> kinds; // the last answer of every parcel looked up
  // The store failed: the round stopped there, with every lookup under way ended. What was
  // recorded before stays.
  std::optional<StoreError> storeError;
};

// The kinds a lookup is retried for: nothing usable came back.
bool IsFailure(query::Kind kind);
// ... or the request failed or stopped short, whatever part of a page came.
bool IsFailure(const query::Utf8Answer& answer);

// What a query answer comes to for the store: a failed request's part of a page is no result.
Check CheckOf(const query::Utf8Answer& answer);

// A number whose courier is not known, asked under its `candidates` (courier codes, likeliest
// first) in turn from `from`, until one answers with a record: at most kFirstLookQueries
// queries, a failed one's single retry included, each after its slot of `pacer` when given.
// "No record" and a wrong number from a candidate are no result: the next one is asked. The turn
// ends before domestic post, whose captcha code is asked for its own query (`from` may be it,
// with base.captchaCode), and behind the last candidate. The one-shot query's search, and a
// round's first look at a parcel not settled.
struct CandidateLook {
  query::Utf8Answer answer;  // the last answer
  std::string courier;       // the candidate that gave it
  int queries = 0;           // made, retry included
};
CandidateLook AskCandidates(const Lookup& lookup, const query::QueryInput& base,
                            const std::string& number, const std::vector<std::string>& candidates,
                            const std::string& from, Pacer* pacer,
                            std::chrono::milliseconds retryPause, const std::stop_token& stop);

// Ends when every parcel is looked up, or early on a block, a stop or a failure of the store;
// no lookup is left running when it returns, however it ends.
RoundResult RefreshRound(Store& store, const Lookup& lookup, RefreshEvents& events,
                         const RoundOptions& options);

// The numbers of one courier that are on no list, as `next` gives them (none at the end), read
// as the lookups go: each answer goes to RefreshEvents::Answered, nothing is recorded, and no
// Recorded, Changed or Progress comes. A parcel's id is the number's place, from 1. Without a
// stop and with one job at a time, the lookups run on the caller's thread.
using UnlistedNumbers = std::function<std::optional<std::string>()>;
RoundResult LookUpUnlisted(const std::string& courierCode, const UnlistedNumbers& next,
                           const Lookup& lookup, RefreshEvents& events, const RoundOptions& options);

}  // namespace eq::parcels
