#include <gtest/gtest.h>

#include <atomic>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "parcels/refresh.h"
#include "parcels/store.h"
#include "parcels/watch.h"
#include "query/kind_words.h"
#include "temp_dir.h"

namespace eq::parcels {
namespace {

using eq::testing::TempDir;
using query::Kind;
using namespace std::chrono_literals;

// The parcel as the store has it now, as a round picks it before its lookup.
Parcel Picked(Store& store, std::int64_t id) { return store.Find(id).value(); }

query::Utf8Answer Answer(Kind kind, std::vector<std::string> utf8Lines = {}) {
  query::Utf8Answer answer;
  answer.outcome.kind = kind;
  answer.outcome.lines = std::move(utf8Lines);
  return answer;
}

// A server that never answers: the lookup ends only when the round stops it.
query::Utf8Answer Silent(const query::QueryInput& input) {
  while (!input.limits.stop.stop_requested()) std::this_thread::sleep_for(5ms);
  query::Utf8Answer answer;
  answer.error = "stopped";
  return answer;
}

// A site whose answers a test scripts per number (GBK, as the query sends it): each lookup takes
// the next answer of its number, the last one repeating. `before`, when set, runs first.
class FakeSite {
 public:
  // Replaces whatever is left of the number's earlier script. It takes no lock, so call it between
  // rounds.
  void Script(const std::string& number, std::vector<query::Utf8Answer> answers) {
    answers_[number] = std::move(answers);
  }
  // The returned function captures this object, so the site has to outlive each round or watch
  // that uses it.
  Lookup lookup() {
    return [this](const query::QueryInput& input) {
      {
        std::lock_guard lock(mutex_);
        inputs_.push_back(input);
        // Counted before the hook and the delay, so a lookup held up in either one still counts as
        // running.
        maxRunning_ = std::max(maxRunning_, ++running_);
      }
      if (before) {
        // An answer from the hook leaves the script untouched, so the number's next scripted
        // answer is still there for a later lookup. This early return has to lower running_
        // itself.
        if (std::optional<query::Utf8Answer> answer = before(input)) {
          std::lock_guard lock(mutex_);
          --running_;
          return *answer;
        }
      }
      std::this_thread::sleep_for(delay_);
      std::lock_guard lock(mutex_);
      --running_;
      std::vector<query::Utf8Answer>& answers = answers_[input.number];
      // A number without a script ends up here, because operator[] creates an empty list for it.
      // Tests rely on this for parcels whose answer does not matter: they are checked, gain no
      // event and stay pending.
      if (answers.empty()) return Answer(Kind::NoRecord);
      query::Utf8Answer answer = answers.front();
      // The last answer stays in place: a script of A, B gives A, B, B and so on.
      if (answers.size() > 1) answers.erase(answers.begin());
      return answer;
    };
  }
  // Hands out a copy, so a caller can go through it without holding the lock.
  std::vector<query::QueryInput> inputs() {
    std::lock_guard lock(mutex_);
    return inputs_;
  }
  int LookupsOf(const std::string& number) {
    int count = 0;
    for (const query::QueryInput& input : inputs()) count += input.number == number;
    return count;
  }
  int maxRunning() const { return maxRunning_; }
  void set_delay(std::chrono::milliseconds delay) { delay_ = delay; }

  // Answers in place of the script when it returns one.
  std::function<std::optional<query::Utf8Answer>(const query::QueryInput&)> before;

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<query::Utf8Answer>> answers_;
  std::vector<query::QueryInput> inputs_;
  int running_ = 0;
  int maxRunning_ = 0;
  std::chrono::milliseconds delay_{0};
};

class Recorder : public RefreshEvents {
 public:
  CaptchaAnswer CaptchaCode(const Parcel& parcel) override {
    asked.push_back(parcel.number);
    if (captchas.empty()) return {CaptchaAnswer::Kind::Skip, ""};
    CaptchaAnswer answer = captchas.front();
    captchas.erase(captchas.begin());
    return answer;
  }
  void Changed(const Change& change) override { changes.push_back(change); }
  void Failed(const Parcel& parcel, const Check& check) override {
    failures.push_back(parcel.number + " " + std::to_string(static_cast<int>(check.kind)));
  }
  void CaptchaWrong(const Parcel& parcel, int tries) override {
    wrong.push_back(parcel.number + " " + std::to_string(tries));
  }
  void Progress(int done, int total) override {
    progress.push_back(std::to_string(done) + "/" + std::to_string(total));
  }
  void Recorded(const Parcel& parcel) override {
    recorded.push_back(parcel.number + " " + std::string(StateName(parcel.state)));
  }
  void BecameStuck(const Parcel& parcel) override { stuck.push_back(parcel.number); }
  void CourierFound(const Parcel& parcel) override {
    found.push_back(parcel.number + " " + parcel.courier);
    foundBeforeChange.push_back(changes.size());
  }
  void Answered(const Parcel& parcel, const query::Utf8Answer& answer) override {
    answered.push_back(std::to_string(parcel.id) + " " + parcel.number + " " +
                       std::string(query::WordsOf(answer.outcome.kind).json) +
                       (answer.error.empty() ? "" : " (" + answer.error + ")"));
  }
  std::vector<std::string> answered;
  std::vector<std::string> stuck;
  std::vector<std::string> found;
  std::vector<std::size_t> foundBeforeChange;  // the changes told before each CourierFound
  std::vector<CaptchaAnswer> captchas;
  std::vector<std::string> asked;
  std::vector<Change> changes;
  std::vector<std::string> failures;
  std::vector<std::string> wrong;
  std::vector<std::string> progress;
  std::vector<std::string> recorded;
};

// Gives each test its own list, site and recorder. The clock stands still at 100 and parcels are
// added at time 1, so whatever a round stores has a predictable time. A test that needs time to
// move replaces options_.now.
class RefreshTest : public ::testing::Test {
 protected:
  RefreshTest() : store_(Store::Open(dir_.File("parcels.db"))) {
    options_.base.host = "127.0.0.1:1";
    options_.retryPause = 10ms;
    // Close to the time the parcels were added, so that none is expired.
    options_.now = [] { return std::int64_t{100}; };
  }
  std::int64_t Add(const std::string& courier, const std::string& number) {
    return store_.Add(courier, number, "", 1).parcel.id;
  }
  RoundResult Round() { return RefreshRound(store_, site_.lookup(), events_, options_); }

  // Declared before the store so that the directory exists when the database is opened and is
  // removed after the database is closed.
  TempDir dir_;
  Store store_;
  FakeSite site_;
  Recorder events_;
  RoundOptions options_;
  // A stop that never comes, waiting as a real one does.
  class : public Stop {
   public:
    bool Requested() override { return false; }
    bool WaitFor(std::chrono::milliseconds duration) override {
      std::this_thread::sleep_for(duration);
      return false;
    }
  } never_;
  // A stop that has come already.
  class : public Stop {
   public:
    bool Requested() override { return true; }
    bool WaitFor(std::chrono::milliseconds) override { return true; }
  } stopped_;
};

TEST_F(RefreshTest, RecordsNewEventsAndReportsEachChangedParcel) {
  const std::int64_t moving = Add("yuantong", "111");
  const std::int64_t quiet = Add("shentong", "222");
  const std::int64_t delivered = Add("ems", "333");
  store_.Record(Picked(store_, delivered), {Kind::Result, {"已签收"}, ""}, 1);
  store_.Record(Picked(store_, quiet), {Kind::Result, {"已揽收"}, ""}, 1);
  site_.Script("111", {Answer(Kind::Result, {"已揽收", "派件中"}), Answer(Kind::Result, {"已揽收", "派件中", "已签收，签收人：本人"})});
  site_.Script("222", {Answer(Kind::Result, {"已揽收"})});
  options_.now = [] { return std::int64_t{50}; };

  RoundResult round = Round();
  EXPECT_EQ(round.checked, 2);
  EXPECT_EQ(round.changed, 1);
  EXPECT_EQ(round.delivered, 0);
  EXPECT_EQ(round.failed, 0);
  EXPECT_EQ(site_.LookupsOf("333"), 0);  // delivered parcels are not looked up
  ASSERT_EQ(events_.changes.size(), 1u);
  EXPECT_EQ(events_.changes[0].parcel.id, moving);
  EXPECT_EQ(events_.changes[0].before, State::Pending);
  EXPECT_EQ(events_.changes[0].parcel.state, State::OutForDelivery);
  EXPECT_EQ(events_.changes[0].newLines, (std::vector<std::string>{"已揽收", "派件中"}));
  EXPECT_EQ(store_.Find(quiet)->checked, 50);

  round = Round();
  EXPECT_EQ(round.changed, 1);
  EXPECT_EQ(round.delivered, 1);
  EXPECT_EQ(events_.changes.back().newLines, std::vector<std::string>{"已签收，签收人：本人"});

  // The delivered parcel is left alone from now on.
  round = Round();
  EXPECT_EQ(site_.LookupsOf("111"), 2);
  EXPECT_EQ(round.checked, 1);
}

// Moved to another courier by another process while the site was asked: the answer was the
// first courier's, and the parcel is now another's.
TEST_F(RefreshTest, AnAnswerForAParcelMovedMeanwhileIsNotRecorded) {
  const std::int64_t moved = Add("yuantong", "9876543210");
  const std::int64_t kept = Add("yuantong", "1234567890");
  site_.Script("9876543210", {Answer(Kind::Result, {"快件在途中"})});
  site_.Script("1234567890", {Answer(Kind::Result, {"已揽收"})});
  Store other = Store::Open(dir_.File("parcels.db"));
  site_.before = [&](const query::QueryInput& input) -> std::optional<query::Utf8Answer> {
    if (input.number == "9876543210") other.Edit(moved, {std::nullopt, "shentong"});
    return std::nullopt;
  };
  options_.jobs = 1;

  const RoundResult round = Round();
  EXPECT_EQ(round.changed, 1);
  ASSERT_EQ(events_.changes.size(), 1u);
  EXPECT_EQ(events_.changes[0].parcel.id, kept);
  EXPECT_EQ(events_.recorded, std::vector<std::string>{"1234567890 picked-up"});
  const Parcel now = store_.Find(moved).value();
  EXPECT_EQ(now.courier, "shentong");
  EXPECT_EQ(now.state, State::Pending);
  EXPECT_EQ(now.checked, 0);
  EXPECT_TRUE(store_.Events(moved).empty());
}

// A parcel named by its number is looked up whatever its state: one delivered already that
// gains a line is a change, and no new delivery.
TEST_F(RefreshTest, ADeliveryIsCountedOnceWhenTheParcelIsNamedAgain) {
  struct Case {
    std::vector<std::string> before;  // its events
    int delivered;
  };
  const Case cases[] = {
      {{"快件已签收"}, 0},
      {{"已揽收"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before[0]);
    const std::int64_t id = Add("ems", "named");
    store_.Record(Picked(store_, id), {Kind::Result, c.before, ""}, 1);
    std::vector<std::string> now = c.before;
    now.push_back("已签收，签收人：本人");
    site_.Script("named", {Answer(Kind::Result, now)});
    options_.only = {id};
    const RoundResult round = Round();
    EXPECT_EQ(round.changed, 1);
    EXPECT_EQ(round.delivered, c.delivered);
    EXPECT_EQ(store_.Find(id)->state, State::Delivered);
    store_.Remove("named");
  }
}

TEST_F(RefreshTest, ASecondTryAfterAFailureAndAFailureReportedAfterTwo) {
  Add("ems", "flaky");
  Add("ems", "down");
  Add("ems", "odd");
  site_.Script("flaky", {Answer(Kind::NoAnswer), Answer(Kind::Result, {"已揽收"})});
  site_.Script("down", {Answer(Kind::NoAnswer)});
  // Both tries fail in different ways, and the kind of the second is what the store keeps.
  site_.Script("odd", {Answer(Kind::Unrecognised), Answer(Kind::IncompleteResult)});
  const RoundResult round = Round();
  EXPECT_EQ(site_.LookupsOf("flaky"), 2);
  EXPECT_EQ(site_.LookupsOf("down"), 2);
  EXPECT_EQ(site_.LookupsOf("odd"), 2);
  EXPECT_EQ(round.checked, 3);
  EXPECT_EQ(round.failed, 2);
  EXPECT_EQ(round.changed, 1);
  EXPECT_EQ(events_.failures.size(), 2u);
  EXPECT_EQ(store_.FindByNumber("down")[0].checkKind, Kind::NoAnswer);
  EXPECT_EQ(store_.FindByNumber("odd")[0].checkKind, Kind::IncompleteResult);
  // A complaint is an answer: never retried.
  site_.Script("flaky", {Answer(Kind::WrongNumber)});
  Round();
  // Two lookups from the first round and one from this round: a wrong number is not tried again.
  EXPECT_EQ(site_.LookupsOf("flaky"), 3);
}

TEST_F(RefreshTest, APageThatCameWithAFailedRequestIsNoResult) {
  Add("ems", "cut");
  query::Utf8Answer cut = Answer(Kind::Result, {"已揽收", "快件已到达 上"});
  // The outcome says result, but the error decides. The lines may be cut off in the middle, as the
  // second one is here, so the round retries, then stores no answer together with the error text
  // and keeps none of the events.
  cut.error = "page larger than the limit";
  site_.Script("cut", {cut});
  const RoundResult round = Round();
  EXPECT_EQ(site_.LookupsOf("cut"), 2);
  EXPECT_EQ(round.failed, 1);
  EXPECT_EQ(round.changed, 0);
  const Parcel parcel = store_.FindByNumber("cut")[0];
  EXPECT_EQ(parcel.checkKind, Kind::NoAnswer);
  EXPECT_EQ(parcel.checkError, "page larger than the limit");
  EXPECT_TRUE(store_.Events(parcel.id).empty());
}

// A lookup that throws (out of memory, most likely) fails that parcel's check with what it said,
// and the round goes on to the next.
TEST_F(RefreshTest, ALookupThatThrowsFailsItsParcelAndTheRoundGoesOn) {
  Add("ems", "boom");
  Add("ems", "1");
  const Lookup throwing = [this](const query::QueryInput& input) -> query::Utf8Answer {
    if (input.number == "boom") throw std::runtime_error("no memory left");
    return site_.lookup()(input);
  };
  options_.jobs = 1;
  const RoundResult round = RefreshRound(store_, throwing, events_, options_);
  EXPECT_EQ(round.failed, 1);
  EXPECT_EQ(round.checked, 2);
  const Parcel parcel = store_.FindByNumber("boom")[0];
  EXPECT_EQ(parcel.checkKind, Kind::NoAnswer);
  EXPECT_EQ(parcel.checkError, "no memory left");
  EXPECT_GT(store_.FindByNumber("1")[0].checked, 0);
}

TEST_F(RefreshTest, ABlockStopsTheRoundAndNamesWhatWasLeft) {
  for (const char* number : {"1", "2", "3", "4", "5"}) Add("ems", number);
  site_.Script("2", {Answer(Kind::Blocked)});
  // With one job the lookups go out in the order added, which makes it certain that 1 and 2 were
  // sent and 3 to 5 were not.
  options_.jobs = 1;
  const RoundResult round = Round();
  EXPECT_TRUE(round.blocked);
  // One lookup for "1" and one for "2": a block, unlike a failed request, gets no second try.
  EXPECT_EQ(site_.inputs().size(), 2u);
  ASSERT_EQ(round.unchecked.size(), 3u);
  EXPECT_EQ(round.unchecked[0].number, "3");
  EXPECT_EQ(round.unchecked[2].number, "5");
  EXPECT_EQ(store_.FindByNumber("2")[0].checkKind, Kind::Blocked);
  EXPECT_EQ(store_.FindByNumber("3")[0].checked, 0);
}

// Answers that came but were not taken when the round ended early are "not checked": "not
// recorded" is for answers the store failed to take. Here a stop under -j 4, after a block and
// without one.
TEST_F(RefreshTest, AnswersLeftWhenTheRoundStopsAreNotChecked) {
  for (const bool block : {true, false}) {
    SCOPED_TRACE(block ? "after a block" : "no block");
    TempDir dir;
    Store store = Store::Open(dir.File("parcels.db"));
    for (const char* number : {"1", "2", "3", "4", "5"}) store.Add("ems", number, "", 1);
    options_.jobs = 4;
    std::atomic<int> started{0};
    std::atomic<int> answered{0};
    site_.before = [&](const query::QueryInput& input) -> std::optional<query::Utf8Answer> {
      if (input.number == "1") return Silent(input);  // the oldest: under way until the stop
      ++started;
      // The block holds back what has not started: 3 and 4 come first.
      while (input.number == "2" && started < 3) std::this_thread::sleep_for(1ms);
      query::Utf8Answer answer = Answer(block && input.number == "2" ? Kind::Blocked : Kind::NoRecord);
      ++answered;
      return answer;
    };
    class StopWhenAnswered : public Stop {
     public:
      explicit StopWhenAnswered(std::atomic<int>& answered) : answered_(answered) {}
      bool Requested() override { return answered_ >= 3; }
      bool WaitFor(std::chrono::milliseconds) override { return Requested(); }
      std::atomic<int>& answered_;
    } stop(answered);
    options_.stop = &stop;
    const RoundResult round = RefreshRound(store, site_.lookup(), events_, options_);
    EXPECT_TRUE(round.stopped);
    EXPECT_EQ(round.checked, 0);
    EXPECT_TRUE(round.notRecorded.empty());
    std::vector<std::string> unchecked;
    for (const Parcel& parcel : round.unchecked) unchecked.push_back(parcel.number);
    EXPECT_EQ(unchecked, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  }
}

TEST_F(RefreshTest, LooksUpJobsAtATimeAndNeverMore) {
  for (int i = 0; i < 12; ++i) Add("ems", "n" + std::to_string(i));
  // The delay keeps lookups open long enough to overlap. Without it each could end before the next
  // began, and the maximum might stay below 4.
  site_.set_delay(30ms);
  options_.jobs = 4;
  const RoundResult round = Round();
  EXPECT_EQ(round.checked, 12);
  EXPECT_EQ(site_.maxRunning(), 4);
}

TEST_F(RefreshTest, DomesticPostGoesLastWithOneCaptchaPerQuery) {
  Add("ems", "other");
  Add("youzhengguonei", "post1");
  Add("youzhengguonei", "post2");
  Add("youzhengguonei", "post3");
  site_.Script("post1", {Answer(Kind::Result, {"已收寄"})});
  // The codes are used up in the order of the prompts: post1 takes the first, post2 the missing
  // image and then AB12. For post3 the list is empty, which the recorder answers with a skip.
  events_.captchas = {{CaptchaAnswer::Kind::Code, "K7PW"},
                      {CaptchaAnswer::Kind::NoImage, ""},
                      {CaptchaAnswer::Kind::Code, "AB12"}};
  const RoundResult round = Round();
  // post2: no image, asked again for its retry, which gets a code; post3: nothing left to ask.
  EXPECT_EQ(events_.asked, (std::vector<std::string>{"post1", "post2", "post2", "post3"}));
  const std::vector<query::QueryInput> inputs = site_.inputs();
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].number, "other");
  // Couriers other than domestic post are queried without a code.
  EXPECT_EQ(inputs[0].captchaCode, "");
  EXPECT_EQ(inputs[1].number, "post1");
  EXPECT_EQ(inputs[1].captchaCode, "K7PW");
  EXPECT_EQ(inputs[1].courierCode, "youzhengguonei");
  EXPECT_EQ(inputs[1].host, "127.0.0.1:1");
  EXPECT_EQ(inputs[2].captchaCode, "AB12");
  ASSERT_EQ(round.skipped.size(), 1u);
  EXPECT_EQ(round.skipped[0].number, "post3");
  // The parcels checked are other, post1 and post2. A skipped parcel counts among the skipped and
  // not among the checked.
  EXPECT_EQ(round.checked, 3);
}

TEST_F(RefreshTest, ABlockMetByDomesticPostSendsNothingMore) {
  Add("youzhengguonei", "post1");
  Add("ems", "other");
  Add("youzhengguonei", "post2");
  site_.Script("post1", {Answer(Kind::Blocked)});
  events_.captchas = {{CaptchaAnswer::Kind::Code, "K7PW"}, {CaptchaAnswer::Kind::Code, "AB12"}};
  const RoundResult round = Round();
  EXPECT_TRUE(round.blocked);
  // The second code stays unused: after the block the user is not bothered for a query that would
  // not be sent.
  EXPECT_EQ(events_.asked, std::vector<std::string>{"post1"});
  EXPECT_EQ(site_.inputs().size(), 2u);  // the other one, then post1
  ASSERT_EQ(round.unchecked.size(), 1u);
  EXPECT_EQ(round.unchecked[0].number, "post2");
}

TEST_F(RefreshTest, NobodysPromptHoldsTheOthersUp) {
  Add("youzhengguonei", "post");
  Add("ems", "other");
  // The prompt comes once the other parcel is recorded.
  std::vector<std::string> seenAtPrompt;
  class Asking : public Recorder {
   public:
    CaptchaAnswer CaptchaCode(const Parcel& parcel) override {
      // Copies the log as it stood when the prompt appeared. That shows the other parcel had been
      // recorded by then, not just that its lookup had begun.
      recordedBefore = recorded;
      return Recorder::CaptchaCode(parcel);
    }
    std::vector<std::string> recordedBefore;
  } events;
  events.captchas = {{CaptchaAnswer::Kind::Code, "K7PW"}};
  RefreshRound(store_, site_.lookup(), events, options_);
  EXPECT_EQ(events.recordedBefore, std::vector<std::string>{"other pending"});
  EXPECT_EQ(events.recorded, (std::vector<std::string>{"other pending", "post pending"}));
}

TEST_F(RefreshTest, AWrongCaptchaCodeIsAskedAgainUpToThreeCodes) {
  struct Case {
    std::vector<Kind> answers;  // of the site, in turn
    std::vector<std::string> wrong;
    bool givenUp;
  };
  const Case cases[] = {
      {{Kind::CaptchaWrong, Kind::Result}, {"post 1"}, false},
      {{Kind::CaptchaWrong, Kind::CaptchaWrong, Kind::CaptchaWrong},
       {"post 1", "post 2", "post 3"}, true},
      // A failed request in between is the one retry; only the site's verdicts count.
      {{Kind::CaptchaWrong, Kind::NoAnswer, Kind::CaptchaWrong, Kind::Result},
       {"post 1", "post 2"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answers.size());
    const std::int64_t id = Add("youzhengguonei", "post");
    std::vector<query::Utf8Answer> answers;
    for (Kind kind : c.answers) answers.push_back(Answer(kind, {"2024-05-01 10:00 已收寄"}));
    site_.Script("post", answers);
    events_ = Recorder();
    // Four codes are enough for the longest case, which uses one for each of its four requests.
    // The case that gives up has one left over, so it ends because of the limit of three wrong
    // codes and not for want of codes.
    events_.captchas.assign(4, {CaptchaAnswer::Kind::Code, "K7PW"});
    const RoundResult round = Round();
    EXPECT_EQ(events_.wrong, c.wrong);
    // Each request needs a new code, even the one repeated after a failed connection, so there are
    // as many prompts as answers from the site.
    EXPECT_EQ(events_.asked.size(), c.answers.size());
    EXPECT_EQ(round.captchaWrong.size(), c.givenUp ? 1u : 0u);
    // Giving up after three wrong codes still counts as a check, and the verdict is stored as the
    // parcel's last kind.
    EXPECT_EQ(round.checked, 1);
    EXPECT_EQ(store_.Find(id)->checkKind, c.givenUp ? Kind::CaptchaWrong : Kind::Result);
    // Removed so that the next case adds a new parcel, without the events and check of this one.
    store_.Remove("post");
  }
}

TEST_F(RefreshTest, APromptNobodyAnsweredLeavesTheParcelForTheNextRound) {
  Add("youzhengguonei", "post");
  events_.captchas = {{CaptchaAnswer::Kind::Unanswered, ""}};
  const RoundResult round = Round();
  // An unanswered prompt is kept apart from a skip: the parcel is listed as unchecked, and nothing
  // is sent for it.
  ASSERT_EQ(round.unchecked.size(), 1u);
  EXPECT_TRUE(round.skipped.empty());
  EXPECT_EQ(round.checked, 0);
  EXPECT_TRUE(site_.inputs().empty());
}

TEST_F(RefreshTest, ProgressCountsEveryParcelTakenAndEndsAtTheTotal) {
  Add("ems", "1");
  Add("ems", "2");
  Add("youzhengguonei", "3");  // no code: skipped
  options_.jobs = 1;
  Round();
  // The round reports 0/3 at its start, one step for each parcel taken, skipped ones included, and
  // the total once more at its end. The stopped round below takes no parcel and leaves just the
  // first and the last report.
  EXPECT_EQ(events_.progress, (std::vector<std::string>{"0/3", "1/3", "2/3", "3/3", "3/3"}));
  // A stop before anything is looked up still ends at the total.
  events_ = Recorder();
  options_.stop = &stopped_;
  Round();
  EXPECT_EQ(events_.progress, (std::vector<std::string>{"0/3", "3/3"}));
}

TEST_F(RefreshTest, ARetryWaitsItsPause) {
  Add("youzhengguonei", "post");
  Add("ems", "other");
  events_.captchas = {{CaptchaAnswer::Kind::Code, "K7PW"}, {CaptchaAnswer::Kind::Code, "AB12"}};
  options_.retryPause = 200ms;
  std::mutex mutex;
  std::map<std::string, std::vector<std::chrono::steady_clock::time_point>> sent;
  site_.before = [&](const query::QueryInput& input) {
    std::lock_guard lock(mutex);
    sent[input.number].push_back(std::chrono::steady_clock::now());
    return std::optional(Answer(Kind::NoAnswer));
  };
  // Runs once without a stop and once with a stop that never comes, since the pause has to hold in
  // both cases. The codes are filled up again each time because the two tries for domestic post
  // use both.
  for (Stop* stop : {static_cast<Stop*>(nullptr), static_cast<Stop*>(&never_)}) {
    sent.clear();
    events_.captchas = {{CaptchaAnswer::Kind::Code, "K7PW"}, {CaptchaAnswer::Kind::Code, "AB12"}};
    options_.stop = stop;
    Round();
    for (const auto& [number, times] : sent) {
      ASSERT_EQ(times.size(), 2u) << number;
      // Only a lower bound is checked, as a busy machine can make the gap longer.
      EXPECT_GE(times[1] - times[0], 200ms) << number;
    }
  }
}

// A stop that comes in the pause before a failed domestic lookup is tried again leaves the
// parcel for the next round, unchecked.
TEST_F(RefreshTest, AStopInTheRetryPauseOfDomesticPostLeavesItUnchecked) {
  Add("youzhengguonei", "post");
  events_.captchas = {{CaptchaAnswer::Kind::Code, "K7PW"}, {CaptchaAnswer::Kind::Code, "AB12"}};
  site_.Script("post", {Answer(Kind::NoAnswer)});
  class StopInPause : public Stop {
   public:
    bool Requested() override { return paused_; }
    bool WaitFor(std::chrono::milliseconds) override { return paused_ = true; }

   private:
    std::atomic<bool> paused_{false};
  } stop;
  options_.stop = &stop;
  const RoundResult round = Round();
  EXPECT_TRUE(round.stopped);
  ASSERT_EQ(round.unchecked.size(), 1u);
  EXPECT_EQ(round.unchecked[0].number, "post");
  EXPECT_EQ(site_.inputs().size(), 1u);
}

TEST_F(RefreshTest, NumbersGoOutAsTheyWereAdded) {
  Add("ems", "单号１２");
  Round();
  ASSERT_EQ(site_.inputs().size(), 1u);
  // The full-width digits reach the lookup as entered, not turned into ASCII digits.
  EXPECT_EQ(site_.inputs()[0].number, "单号１２");
}

// Comes true after a fixed number of polls instead of a time. With 2 the counter goes 1, 0, -1, so
// the third poll is the first to report a stop. WaitFor counts as a poll too and returns without
// sleeping. The counter is atomic so that polls from different threads are each counted once.
class StopAfter : public Stop {
 public:
  explicit StopAfter(int checks) : left_(checks) {}
  bool Requested() override { return --left_ < 0; }
  bool WaitFor(std::chrono::milliseconds) override { return Requested(); }

 private:
  std::atomic<int> left_;
};

TEST_F(RefreshTest, AStopEndsTheRoundAndLeavesTheRestUnchecked) {
  for (int i = 0; i < 6; ++i) Add("ems", "n" + std::to_string(i));
  options_.jobs = 1;
  site_.set_delay(20ms);
  StopAfter stop(2);
  options_.stop = &stop;
  const RoundResult round = Round();
  EXPECT_TRUE(round.stopped);
  // The bounds leave open how many lookups finish before the third poll, which depends on timing.
  // What has to hold is that the round ends early, names parcels it left, and does not count more
  // than the six there are.
  EXPECT_LT(round.checked, 6);
  EXPECT_FALSE(round.unchecked.empty());
  EXPECT_LE(static_cast<std::size_t>(round.checked) + round.unchecked.size(), 6u);
}

TEST_F(RefreshTest, AStopEndsTheLookupsUnderWayAndWaitsForThem) {
  for (const char* number : {"1", "2", "3"}) Add("ems", number);
  Add("youzhengguonei", "4");
  events_.captchas = {{CaptchaAnswer::Kind::Code, "ABCD"}};
  options_.jobs = 3;
  std::atomic<int> running{0};
  site_.before = [&](const query::QueryInput& input) {
    ++running;
    query::Utf8Answer answer = Silent(input);
    --running;
    return std::optional(answer);
  };
  // Lets the three others start, then stops them; then the domestic lookup alone.
  class StopWhenAllWait : public Stop {
   public:
    StopWhenAllWait(std::atomic<int>& running, int wanted) : running_(running), wanted_(wanted) {}
    // This turns false again as soon as the first lookup ends and `running` drops, so the round
    // has to remember a stop it has seen once. The checks on round.stopped and on the missing
    // prompt depend on that.
    bool Requested() override { return running_ == wanted_; }
    bool WaitFor(std::chrono::milliseconds) override { return Requested(); }
    std::atomic<int>& running_;
    int wanted_;
  };
  StopWhenAllWait others(running, 3);
  options_.stop = &others;
  RoundResult round = Round();
  EXPECT_TRUE(round.stopped);
  EXPECT_EQ(round.checked, 0);
  ASSERT_EQ(round.unchecked.size(), 4u);
  // The parcels whose lookups were cut off are listed as unchecked in the order added, together
  // with the domestic one that had not begun.
  EXPECT_EQ(round.unchecked[0].number, "1");
  EXPECT_TRUE(events_.asked.empty());  // the stop came before domestic post's turn
  EXPECT_EQ(running, 0);  // every lookup has ended

  // With these gone, domestic post is the only lookup left. It takes the code that the first round
  // did not ask for, and the stop comes once that single lookup is waiting.
  for (const char* number : {"1", "2", "3"}) store_.Remove(number);
  StopWhenAllWait domestic(running, 1);
  options_.stop = &domestic;
  round = Round();
  EXPECT_TRUE(round.stopped);
  ASSERT_EQ(round.unchecked.size(), 1u);
  EXPECT_EQ(running, 0);
  // Three lookups from the first round and one from the second: a lookup ended by a stop is not
  // retried.
  EXPECT_EQ(site_.inputs().size(), 4u);
}

// Another process's write lock on the list, held from Hold() until Release() or the end.
class WriteLock {
 public:
  explicit WriteLock(const std::string& path) {
    sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(db_, 10000);  // the round's own writes come first
  }
  ~WriteLock() { sqlite3_close(db_); }
  // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
  // write. The lock then makes writes from other connections fail as busy once their timeout has
  // run out.
  void Hold() { EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK); }
  // Once the list holds `events` events: what was recorded before comes first.
  void HoldAtEvents(int events) {
    // Starting at -1 makes the loop query at least once. A query that fails leaves count as it
    // was, and the loop tries again a millisecond later.
    for (int count = -1; count < events; std::this_thread::sleep_for(1ms)) {
      sqlite3_exec(db_, "SELECT count(*) FROM events",
                   [](void* out, int, char** values, char**) {
                     *static_cast<int*>(out) = std::atoi(values[0]);
                     return 0;
                   },
                   &count, nullptr);
    }
    Hold();
  }
  // Without an open transaction the statement fails, and that result is ignored, so calling this
  // twice does no harm.
  void Release() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(RefreshTest, AFailingStoreEndsTheRoundInOrderAndKeepsWhatWasRecorded) {
  for (const char* number : {"1", "2", "3", "4", "5"}) {
    Add("ems", number);
    site_.Script(number, {Answer(Kind::Result, {std::string("已揽收 ") + number})});
  }
  // Keeps the failing write short. The round sees a busy store after 20 ms, while the other
  // connection is prepared to wait up to 10 s for its lock.
  store_.SetBusyTimeout(20ms);
  WriteLock other(dir_.File("parcels.db"));
  options_.jobs = 1;
  // The second lookup takes the lock, so its answer cannot be recorded; the third waits for
  // an answer that only the end of the round ends.
  site_.before = [&](const query::QueryInput& input) -> std::optional<query::Utf8Answer> {
    // Waits until the event of parcel 1 is in the list. A lock taken sooner could make that write
    // fail as well, and the count of one checked parcel would not be certain.
    if (input.number == "2") other.HoldAtEvents(1);
    if (input.number == "3") return Silent(input);
    return std::nullopt;
  };
  const RoundResult round = Round();
  ASSERT_TRUE(round.storeError);
  EXPECT_TRUE(round.storeError->busy());
  EXPECT_NE(std::string(round.storeError->what()).find("locked"), std::string::npos);
  EXPECT_EQ(round.checked, 1);
  // An answer that arrived but could not be stored is kept apart from the parcels that got no
  // answer. The third was sent but ended by the round, so it belongs with the unchecked ones.
  ASSERT_EQ(round.notRecorded.size(), 1u);
  EXPECT_EQ(round.notRecorded[0].number, "2");
  std::vector<std::string> unchecked;
  for (const Parcel& parcel : round.unchecked) unchecked.push_back(parcel.number);
  EXPECT_EQ(unchecked, (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(site_.inputs().size(), 3u);  // nothing sent after the failure

  other.Release();
  EXPECT_EQ(store_.Events(store_.FindByNumber("1")[0].id).size(), 1u);
  EXPECT_TRUE(store_.Events(store_.FindByNumber("2")[0].id).empty());
  // The store works again: the next round records the rest.
  site_.before = nullptr;
  // Parcel 1 gets the same line again in this round, and the others get their first event. Parcel
  // 2 is looked up anew, since its earlier answer was not kept.
  EXPECT_FALSE(Round().storeError);
  for (const char* number : {"2", "3", "4", "5"}) {
    EXPECT_EQ(store_.Events(store_.FindByNumber(number)[0].id).size(), 1u) << number;
  }
}

TEST(NextWait, DoublesWhileBlockedUpToTheLongestAndJitters) {
  WatchOptions options;
  options.every = 30min;
  options.longestBackoff = 6h;
  options.jitter = 0.05;
  // The second argument counts blocks in a row and the third is the random draw from 0 to 1, where
  // 0.5 means no shift. Three blocks give 30 * 8 = 240 minutes; four would give 480 and are held
  // at 360.
  EXPECT_EQ(NextWait(options, 0, 0.5), 30min);
  EXPECT_EQ(NextWait(options, 1, 0.5), 60min);
  EXPECT_EQ(NextWait(options, 3, 0.5), 240min);
  EXPECT_EQ(NextWait(options, 4, 0.5), 6h);
  EXPECT_EQ(NextWait(options, 40, 0.5), 6h);
  // The draw moves the wait by up to 5 percent either way: 30 minutes less 1.5 is 28.5, and 30
  // plus 1.5 is 31.5.
  EXPECT_EQ(NextWait(options, 0, 0.0), 28min + 30s);
  EXPECT_EQ(NextWait(options, 0, 1.0), 31min + 30s);
  options.every = 8h;  // longer than the longest back-off: never shortened by it
  EXPECT_EQ(NextWait(options, 2, 0.5), 8h);
}

// Time that passes only while the watch sleeps; a stop once `limit` of it has passed, so that
// a watch that would go on for ever fails instead. `slept`, when set, runs at each sleep.
class VirtualTime : public Stop {
 public:
  explicit VirtualTime(std::chrono::hours limit = std::chrono::hours(24)) : limit_(limit) {}
  bool Requested() override { return false; }
  bool WaitFor(std::chrono::milliseconds duration) override {
    ms_ += duration.count();
    // Runs after the time has moved on, so the hook sees the time at the end of the sleep.
    if (slept) slept();
    return std::chrono::milliseconds(ms_) >= limit_;
  }
  std::function<std::int64_t()> Clock() {
    return [this] { return Seconds(); };
  }
  // Starts at 100, the same as the fixture's fixed clock, to stay close to the time the parcels
  // were added.
  std::int64_t Seconds() const { return 100 + ms_ / 1000; }
  // A pace's clock on the same time: its sleeps pass time too.
  PaceClock ForThePace() {
    // Gives 100000 plus the milliseconds slept: after 1500 ms, Seconds() is 101 and the result is
    // 101 * 1000 + 500 = 101500. A pacer's sleep moves this clock but neither runs `slept` nor
    // checks the limit.
    return {[this] { return Seconds() * 1000 + ms_ % 1000; },
            [this](std::chrono::milliseconds duration, const std::stop_token&) {
              ms_ += duration.count();
              return true;
            }};
  }
  std::function<void()> slept;

 private:
  std::chrono::milliseconds limit_;
  std::atomic<std::int64_t> ms_{0};
};

TEST_F(RefreshTest, WatchGoesOnUntilEveryParcelIsDeliveredAndBacksOffWhenBlocked) {
  Add("ems", "1");
  site_.Script("1", {Answer(Kind::Result, {"已揽收"}), Answer(Kind::Blocked), Answer(Kind::Blocked),
                     Answer(Kind::Result, {"已揽收", "派件中"}),
                     Answer(Kind::Result, {"已揽收", "派件中", "已签收"})});
  WatchOptions watch;
  watch.every = 10s;
  // Without jitter the waits can be compared exactly.
  watch.jitter = 0;
  VirtualTime time;
  options_.now = time.Clock();
  std::vector<std::chrono::milliseconds> waits;
  const WatchEnd end = Watch(store_, site_.lookup(), events_, options_, watch, time,
                             [&](const RoundResult&, std::chrono::milliseconds wait) {
                               waits.push_back(wait);
                             });
  EXPECT_EQ(end, WatchEnd::AllDelivered);
  // Each parcel's wait is --every at the most; a block doubles it.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{10s, 20s, 40s, 10s, 0s}));
  EXPECT_EQ(events_.changes.size(), 3u);
}

TEST_F(RefreshTest, WatchTriesAgainAfterABusyStore) {
  Add("ems", "1");
  site_.Script("1", {Answer(Kind::Result, {"已揽收"}), Answer(Kind::Result, {"已揽收", "已签收"})});
  store_.SetBusyTimeout(20ms);
  WriteLock other(dir_.File("parcels.db"));
  int lookups = 0;
  site_.before = [&](const query::QueryInput&) -> std::optional<query::Utf8Answer> {
    // The lock is taken during the first lookup, so the store becomes busy just before its answer
    // is to be recorded. The callback after the round releases it, ready for the next try.
    if (++lookups == 1) other.Hold();
    return std::nullopt;
  };
  WatchOptions watch;
  watch.every = 10s;
  watch.jitter = 0;
  VirtualTime time;
  options_.now = time.Clock();
  std::vector<bool> busy;
  const WatchEnd end = Watch(store_, site_.lookup(), events_, options_, watch, time,
                             [&](const RoundResult& round, std::chrono::milliseconds) {
                               busy.push_back(round.storeError && round.storeError->busy());
                               other.Release();
                             });
  EXPECT_EQ(end, WatchEnd::AllDelivered);
  // The first answer was not recorded; the second brings it along.
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  // Delivery is reached although the first answer was lost, because the site sends the whole
  // history each time.
  EXPECT_EQ(store_.FindByNumber("1")[0].state, State::Delivered);
}

}  // namespace
}  // namespace eq::parcels

namespace eq::parcels {
namespace {

// A pace's clock of its own, from 100 s on: its sleeps are kept and pass its time. `slept`,
// when set, runs after each sleep (to step the clock, or to wait as another query would).
class PaceTime {
 public:
  PaceClock Clock() {
    return {[this] { return NowMs(); },
            [this](std::chrono::milliseconds duration, const std::stop_token&) {
              {
                std::lock_guard lock(mutex_);
                sleeps_.push_back(duration);
                steadyMs_ += duration.count();
              }
              if (slept) slept();
              return true;
            }};
  }
  std::int64_t NowMs() {
    std::lock_guard lock(mutex_);
    return 100000 + steadyMs_ + stepMs_;
  }
  // Time that passed in the sleeps, whatever the clock says.
  std::int64_t SteadyMs() {
    std::lock_guard lock(mutex_);
    return steadyMs_;
  }
  void Step(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    stepMs_ += by.count();
  }
  std::vector<std::chrono::milliseconds> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }
  std::function<void()> slept;

 private:
  std::mutex mutex_;
  std::int64_t steadyMs_ = 0;
  std::int64_t stepMs_ = 0;
  std::vector<std::chrono::milliseconds> sleeps_;
};

TEST_F(RefreshTest, EveryQueryWaitsForItsSlotAndABlockHalvesThePace) {
  for (const char* number : {"1", "2", "3", "4"}) Add("ems", number);
  site_.Script("3", {Answer(Kind::Blocked)});
  PaceTime time;
  Pacer pacer(store_.Reopen(), "site", 12, time.Clock());
  options_.pacer = &pacer;
  options_.jobs = 1;
  const RoundResult round = Round();
  EXPECT_TRUE(round.blocked);
  // The first at once, then 5 s apart; the block stopped the fourth.
  EXPECT_EQ(time.sleeps(), (std::vector<std::chrono::milliseconds>{5s, 5s}));
  EXPECT_EQ(site_.inputs().size(), 3u);
  EXPECT_EQ(pacer.Now()->spacingMs, 10000);
  EXPECT_EQ(pacer.Now()->lastBlock, 110);
  // The pace given was set once: a later query keeps the halving, from the block on.
  std::stop_source go;
  EXPECT_TRUE(pacer.Wait(go.get_token()));
  EXPECT_EQ(time.sleeps().back(), 10s);
  EXPECT_EQ(pacer.Now()->spacingMs, 10000);
  // Another process on the list keeps to it, and a pace given by hand replaces it.
  Pacer another(store_.Reopen(), "site", std::nullopt, time.Clock());
  EXPECT_EQ(another.Now()->spacingMs, 10000);
  Pacer fast(store_.Reopen(), "site", 60, time.Clock());
  EXPECT_EQ(another.Now()->spacingMs, 1000);
}

TEST_F(RefreshTest, ARoundTakesWhatIsDueOrWhatIsNamedWhateverItsState) {
  Add("ems", "fresh");
  const std::int64_t later = Add("ems", "later");
  site_.Script("fresh", {Answer(Kind::Result, {"派送不成功"})});  // an exception: 6 h
  const std::int64_t done = Add("ems", "done");
  store_.Record(Picked(store_, later), {Kind::NoRecord, {}, ""}, 100);  // due in an hour
  store_.Record(Picked(store_, done), {Kind::Result, {"已签收"}, ""}, 100);
  options_.pick = RoundOptions::Pick::Due;
  options_.longest = std::chrono::hours(2);
  EXPECT_EQ(Round().checked, 1);
  EXPECT_EQ(site_.LookupsOf("fresh"), 1);
  options_.now = [] { return std::int64_t{100 + 3600}; };
  EXPECT_EQ(Round().checked, 1);
  EXPECT_EQ(site_.LookupsOf("later"), 1);
  options_.only = {done, done};
  EXPECT_EQ(Round().checked, 1);
  EXPECT_EQ(site_.LookupsOf("done"), 1);
  options_.only.clear();
  options_.pick = RoundOptions::Pick::Tracked;
  EXPECT_EQ(Round().checked, 2);
  EXPECT_EQ(site_.LookupsOf("done"), 1);
}

TEST_F(RefreshTest, WatchWakesForAParcelAnotherProcessAdded) {
  Add("ems", "old");
  site_.Script("old", {Answer(Kind::Result, {"快件已到达 北京转运中心"})});
  site_.Script("new", {Answer(Kind::Result, {"快件已到达 北京转运中心"})});
  WatchOptions watch;
  // Much longer than the hour this test runs, so the new parcel can be noticed in time only
  // through the 2 s poll.
  watch.every = std::chrono::hours(6);
  watch.poll = 2s;
  VirtualTime time(std::chrono::hours(1));
  options_.now = time.Clock();
  Store other = store_.Reopen();
  std::int64_t addedAt = 0;
  time.slept = [&] {
    // Ten minutes in, during a sleep of the watch, the parcel is added once through a second
    // connection. The watch gets no signal and has to find it in the store.
    if (addedAt == 0 && time.Seconds() >= 100 + 600) {
      addedAt = time.Seconds();
      other.Add("ems", "new", "", addedAt);
    }
  };
  std::vector<std::int64_t> lookedAt;
  site_.before = [&](const query::QueryInput&) -> std::optional<query::Utf8Answer> {
    lookedAt.push_back(time.Seconds());
    return std::nullopt;
  };
  EXPECT_EQ(Watch(store_, site_.lookup(), events_, options_, watch, time,
                  [](const RoundResult&, std::chrono::milliseconds) {}),
            WatchEnd::Stopped);
  // The old one at once and not again within the hour; the new one within a poll of its adding.
  ASSERT_EQ(lookedAt.size(), 2u);
  EXPECT_EQ(lookedAt[0], 100);
  EXPECT_GE(lookedAt[1], addedAt);
  // One poll of 2 s is the longest the watch may take to notice the new parcel.
  EXPECT_LE(lookedAt[1], addedAt + 2);
}

// The watch's waits are reckoned from the system clock and slept by the steady one. A clock
// stepped while it sleeps ends the sleep, and a parcel checked ahead of the clock put back is
// due at once: the checks keep their spacing in steady time, whatever the clock did.
TEST_F(RefreshTest, WatchKeepsCheckingWhenTheClockIsStepped) {
  constexpr std::int64_t kBase = 1796097600;  // the system clock at the start
  struct Step {
    std::int64_t at;  // steady seconds into the watch
    std::int64_t by;  // seconds
  };
  struct Case {
    const char* name;
    std::chrono::seconds every;
    std::chrono::milliseconds poll;
    std::vector<Step> steps;
    std::int64_t within;  // the longest from a step to the next lookup, steady seconds
  };
  const Case cases[] = {
      {"every 20s, back 10 min", 20s, 2s, {{50, -600}}, 20},
      {"every 20s, back a day", 20s, 2s, {{50, -86400}}, 20},
      {"every 20s, back 10 min and put right", 20s, 2s, {{50, -600}, {110, 600}}, 20},
      // A pending parcel's hour; the clock looked at every minute, long before the poll.
      {"by the rules, back a day", kRulesAlone, 10min, {{300, -86400}}, 60},
      {"by the rules, forward an hour", kRulesAlone, 10min, {{300, 3600}}, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Store store = Store::Open(dir.File("parcels.db"));
    store.Add("ems", "1", "", kBase);
    site_.Script("1", {c.every < kRulesAlone ? Answer(Kind::Result, {"快件已到达 北京转运中心"})
                                             : Answer(Kind::NoRecord)});
    VirtualTime time(std::chrono::hours(1));
    std::atomic<std::int64_t> stepped{0};
    std::size_t nextStep = 0;
    time.slept = [&] {
      if (nextStep < c.steps.size() && time.Seconds() - 100 >= c.steps[nextStep].at) {
        stepped += c.steps[nextStep++].by;
      }
    };
    options_.now = [&] { return kBase + time.Seconds() - 100 + stepped; };
    std::vector<std::int64_t> lookups;
    site_.before = [&](const query::QueryInput&) -> std::optional<query::Utf8Answer> {
      lookups.push_back(time.Seconds() - 100);
      return std::nullopt;
    };
    WatchOptions watch;
    watch.every = c.every;
    watch.poll = c.poll;
    EXPECT_EQ(Watch(store, site_.lookup(), events_, options_, watch, time,
                    [](const RoundResult&, std::chrono::milliseconds) {}),
              WatchEnd::Stopped);
    for (const Step& step : c.steps) {
      const auto next = std::lower_bound(lookups.begin(), lookups.end(), step.at);
      EXPECT_TRUE(next != lookups.end() && *next - step.at <= c.within) << "the step at " << step.at;
    }
    // --every holds all along, in steady time.
    if (c.every < kRulesAlone) {
      for (std::size_t i = 1; i < lookups.size(); ++i) {
        EXPECT_LE(lookups[i] - lookups[i - 1], c.every.count()) << "after " << lookups[i - 1];
      }
    }
  }
}

// A back-off after a block is a length of time, as the site's block is: a step of the clock
// during it neither ends it nor draws it out.
TEST_F(RefreshTest, WatchWaitsOutABackOffWhateverTheClockDoes) {
  constexpr std::int64_t kBase = 1796097600;
  for (const std::int64_t step : {std::int64_t{3600}, std::int64_t{-86400}}) {
    SCOPED_TRACE(step);
    TempDir dir;
    Store store = Store::Open(dir.File("parcels.db"));
    store.Add("ems", "1", "", kBase);
    site_.Script("1", {Answer(Kind::Blocked), Answer(Kind::Result, {"快件已到达 北京转运中心"})});
    VirtualTime time(std::chrono::hours(1));
    const auto steady = [&] { return time.Seconds() - 100; };
    std::atomic<std::int64_t> stepped{0};
    options_.now = [&] { return kBase + steady() + stepped; };
    time.slept = [&] {
      if (steady() >= 5) stepped = step;
    };
    std::vector<std::int64_t> lookups;
    site_.before = [&](const query::QueryInput&) -> std::optional<query::Utf8Answer> {
      lookups.push_back(steady());
      return std::nullopt;
    };
    WatchOptions watch;
    watch.every = 10s;
    watch.jitter = 0;
    Watch(store, site_.lookup(), events_, options_, watch, time,
          [](const RoundResult&, std::chrono::milliseconds) {});
    ASSERT_GE(lookups.size(), 2u);
    EXPECT_EQ(lookups[1] - lookups[0], 20);  // --every doubled
  }
}

// A clock put back during a round leaves the parcels checked before the step ahead of it: they
// are checked at once, rather than once the next parcel is due.
TEST_F(RefreshTest, WatchChecksAtOnceWhatAStepDuringARoundLeftAhead) {
  constexpr std::int64_t kBase = 1796097600;
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  Store other = store.Reopen();
  store.Add("ems", "A", "", kBase);
  for (const char* number : {"A", "B"}) site_.Script(number, {Answer(Kind::Result, {"快件已到达 北京转运中心"})});
  VirtualTime time(std::chrono::hours(1));
  const auto steady = [&] { return time.Seconds() - 100; };
  std::atomic<std::int64_t> stepped{0};
  options_.now = [&] { return kBase + steady() + stepped; };
  // B comes 10 s after A, so that their checks are 10 s apart.
  time.slept = [&] {
    if (steady() >= 10 && other.FindByNumber("B").empty()) other.Add("ems", "B", "", options_.now());
  };
  std::map<std::string, std::vector<std::int64_t>> lookups;
  site_.before = [&](const query::QueryInput& input) -> std::optional<query::Utf8Answer> {
    lookups[input.number].push_back(steady());
    if (input.number == "A" && steady() >= 20 && stepped == 0) stepped = -600;
    return std::nullopt;
  };
  WatchOptions watch;
  watch.every = 20s;
  watch.gather = 0s;
  EXPECT_EQ(Watch(store, site_.lookup(), events_, options_, watch, time,
                  [](const RoundResult&, std::chrono::milliseconds) {}),
            WatchEnd::Stopped);
  ASSERT_EQ(stepped, -600);
  for (const auto& [number, times] : lookups) {
    ASSERT_GE(times.size(), 2u) << number;
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_LE(times[i] - times[i - 1], 20) << number << " after " << times[i - 1];
    }
  }
}

TEST_F(RefreshTest, WatchTellsOfAStuckParcelOnceAndAsksAgainLater) {
  Add("ems", "quiet");
  Add("youzhengguonei", "post");
  site_.Script("quiet", {Answer(Kind::Result, {"快件已到达 北京转运中心"})});
  WatchOptions watch;
  watch.every = std::chrono::hours(12);
  watch.poll = std::chrono::minutes(10);
  VirtualTime time(std::chrono::hours(5 * 24));
  options_.now = time.Clock();
  EXPECT_EQ(Watch(store_, site_.lookup(), events_, options_, watch, time,
                  [](const RoundResult&, std::chrono::milliseconds) {}),
            WatchEnd::Stopped);
  EXPECT_EQ(events_.stuck, std::vector<std::string>{"quiet"});
  // At once, every 3 h until it is found stuck at 72 h, then once a day, which --every makes
  // every 12 h, to the fifth day's end.
  EXPECT_EQ(site_.LookupsOf("quiet"), 1 + 24 + 3);
  // Domestic post without a terminal waits its turn each time, rather than being asked at once
  // again: a pending parcel's hour.
  EXPECT_EQ(std::count(events_.asked.begin(), events_.asked.end(), "post"), 5 * 24);
}

}  // namespace
}  // namespace eq::parcels

namespace eq::parcels {
namespace {

TEST(RealPaceClock, SleepsUnlessStopped) {
  const PaceClock clock = RealPaceClock();
  std::stop_source source;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(clock.sleep(20ms, source.get_token()));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  source.request_stop();
  // With the stop already requested, the sleep of an hour has to return false at once. If it slept
  // first, the test would appear to hang.
  EXPECT_FALSE(clock.sleep(std::chrono::hours(1), source.get_token()));
  EXPECT_GT(clock.nowMs(), std::int64_t{1700000000} * 1000);
}

TEST_F(RefreshTest, APaceWhoseStoreIsLockedKeepsItsSlotsItself) {
  PaceTime time;
  WriteLock other(dir_.File("parcels.db"));
  other.Hold();
  // Set while another process holds the lock: kept here, and in the store once it can be.
  Pacer pacer(store_.Reopen(), "site", 30, time.Clock());
  std::stop_source stop;
  std::vector<std::int64_t> slots;
  for (const bool blockFirst : {false, false, true, false}) {
    if (blockFirst) pacer.Blocked();
    EXPECT_TRUE(pacer.Wait(stop.get_token()));
    slots.push_back(time.NowMs());
  }
  // 2 s apart, then 4 s apart after the block.
  EXPECT_EQ(slots, (std::vector<std::int64_t>{100000, 102000, 104000, 108000}));
  other.Release();
  EXPECT_TRUE(pacer.Wait(stop.get_token()));
  // The pace given, and the block met, are in the store now.
  EXPECT_EQ(pacer.Now()->narrowestMs, 2000);
  EXPECT_EQ(pacer.Now()->spacingMs, 4000);
  EXPECT_EQ(pacer.Now()->lastBlock, 108);
  // A stop that came first: no query.
  stop.request_stop();
  EXPECT_FALSE(pacer.Wait(stop.get_token()));
}

// A failing site is asked again after the pause, and the second query waits for its slot as
// the first did: a failure never doubles the pace.
TEST_F(RefreshTest, TheRetryOfAFailedLookupWaitsForItsSlotToo) {
  for (const char* courier : {"ems", "youzhengguonei"}) {
    SCOPED_TRACE(courier);
    TempDir dir;
    Store store = Store::Open(dir.File("parcels.db"));
    store.Add(courier, "down", "", 1);
    PaceTime time;
    Pacer pacer(store.Reopen(), "site", 12, time.Clock());
    options_.pacer = &pacer;
    events_.captchas.assign(2, {CaptchaAnswer::Kind::Code, "K7PW"});
    std::vector<std::int64_t> sent;
    site_.before = [&](const query::QueryInput&) {
      sent.push_back(time.NowMs());
      return std::optional(Answer(Kind::NoAnswer));
    };
    const RoundResult round = RefreshRound(store, site_.lookup(), events_, options_);
    EXPECT_EQ(round.failed, 1);
    EXPECT_EQ(sent, (std::vector<std::int64_t>{100000, 105000}));
  }
}

// The wait is reckoned from the system clock and slept by the steady one: it looks at the
// clock again every minute, so a clock put forward ends it, and one put back meets the slot's
// rule rather than the step.
TEST_F(RefreshTest, AWaitForASlotLooksAtTheClockEveryMinute) {
  struct Case {
    const char* name;
    std::chrono::milliseconds step;  // after the first minute of the wait
    std::int64_t steadyMs;           // the wait, as the steady clock has it
  };
  const Case cases[] = {
      {"as it is", 0ms, 10 * 60 * 1000},
      {"put forward", 10min, 60 * 1000},
      {"put back a day", -24h, 11 * 60 * 1000},  // one spacing from the step
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Store store = Store::Open(dir.File("parcels.db"));
    PaceTime time;
    Pacer pacer(store.Reopen(), "site", 0.1, time.Clock());
    std::stop_source go;
    ASSERT_TRUE(pacer.Wait(go.get_token()));
    EXPECT_TRUE(time.sleeps().empty());
    time.slept = [&] {
      if (time.SteadyMs() == 60 * 1000) time.Step(c.step);
    };
    ASSERT_TRUE(pacer.Wait(go.get_token()));
    EXPECT_EQ(time.SteadyMs(), c.steadyMs);
    for (const std::chrono::milliseconds sleep : time.sleeps()) EXPECT_LE(sleep, 1min);
  }
}

// A wait of more than a minute is told, once for each slot waited for, whoever waits for it.
TEST_F(RefreshTest, ALongWaitForASlotIsToldOnce) {
  struct Told {
    std::chrono::milliseconds wait;
    double perMinute;
    bool operator==(const Told&) const = default;
  };
  struct Case {
    double pace;
    std::vector<Told> told;
  };
  const Case cases[] = {
      {12, {}},
      {1, {}},  // a minute exactly
      {0.99, {{60606ms, 60000.0 / 60606}}},
      {0.1, {{10min, 0.1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pace);
    TempDir dir;
    Store store = Store::Open(dir.File("parcels.db"));
    PaceTime time;
    Pacer pacer(store.Reopen(), "site", c.pace, time.Clock());
    std::vector<Told> told;
    pacer.TellLongWaits([&](std::chrono::milliseconds wait, double perMinute) {
      told.push_back({wait, perMinute});
    });
    std::stop_source go;
    ASSERT_TRUE(pacer.Wait(go.get_token()));
    ASSERT_TRUE(pacer.Wait(go.get_token()));
    EXPECT_EQ(told, c.told);
  }
  // Two queries waiting for one slot tell it once; the one that did not get it waits for the
  // next, and tells that.
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  PaceTime time;
  Pacer pacer(store.Reopen(), "site", 0.1, time.Clock());
  std::vector<std::chrono::milliseconds> told;
  pacer.TellLongWaits([&](std::chrono::milliseconds wait, double) { told.push_back(wait); });
  std::stop_source go;
  ASSERT_TRUE(pacer.Wait(go.get_token()));
  bool other = false;
  time.slept = [&] {
    if (std::exchange(other, true)) return;
    EXPECT_TRUE(pacer.Wait(go.get_token()));  // in the first one's sleep
    EXPECT_EQ(time.SteadyMs(), 10 * 60 * 1000);
  };
  ASSERT_TRUE(pacer.Wait(go.get_token()));
  EXPECT_EQ(time.SteadyMs(), 20 * 60 * 1000);
  EXPECT_EQ(told, (std::vector<std::chrono::milliseconds>{10min, 10min}));
}

}  // namespace
}  // namespace eq::parcels

namespace eq::parcels {
namespace {

// With a pace, a wake takes about a minute's worth of the most overdue parcels, so that one
// coming due meanwhile waits no longer than that; without one, every parcel due.
TEST_F(RefreshTest, AWakeTakesAMinutesWorthAtThePaceTheMostOverdueFirst) {
  for (int i = 0; i < 6; ++i) {
    site_.Script(std::to_string(i), {Answer(Kind::Result, {"快件已签收"})});
  }
  options_.jobs = 1;
  for (const bool paced : {false, true}) {
    SCOPED_TRACE(paced ? "paced" : "no pace");
    TempDir dir;
    Store store = Store::Open(dir.File("parcels.db"));
    for (int i = 0; i < 6; ++i) store.Add("ems", std::to_string(i), "", 1);
    // The last one added is the most overdue; each round looks up in the order added.
    store.Record(Picked(store, 6), {Kind::NoRecord, {}, ""}, 100 - 7200);
    VirtualTime time;
    options_.now = time.Clock();
    std::optional<Pacer> pacer;
    if (paced) pacer.emplace(store.Reopen(), "site", 3, time.ForThePace());  // 3 a minute
    options_.pacer = paced ? &*pacer : nullptr;
    std::vector<std::vector<std::string>> rounds;
    site_.before = [&](const query::QueryInput& input) -> std::optional<query::Utf8Answer> {
      rounds.back().push_back(input.number);
      return std::nullopt;
    };
    WatchOptions watch;
    class : public RefreshEvents {
     public:
      CaptchaAnswer CaptchaCode(const Parcel&) override { return {}; }
      void Changed(const Change&) override {}
      void Failed(const Parcel&, const Check&) override {}
    } quiet;
    rounds.emplace_back();
    EXPECT_EQ(Watch(store, site_.lookup(), quiet, options_, watch, time,
                    [&](const RoundResult&, std::chrono::milliseconds) { rounds.emplace_back(); }),
              WatchEnd::AllDelivered);
    rounds.pop_back();
    if (paced) {
      EXPECT_EQ(rounds, (std::vector<std::vector<std::string>>{{"0", "1", "5"}, {"2", "3", "4"}}));
    } else {
      EXPECT_EQ(rounds, (std::vector<std::vector<std::string>>{{"0", "1", "2", "3", "4", "5"}}));
    }
  }
}

// A parcel with no news for 31 days expires, and is no longer tracked: --all passes it by, and
// a watch with nothing else to check ends at once rather than sleeping for ever.
TEST_F(RefreshTest, AnExpiredParcelIsNoLongerLookedUpNorWatched) {
  const std::int64_t id = Add("ems", "quiet");
  site_.Script("quiet", {Answer(Kind::Result, {"快件已到达 北京转运中心"})});
  options_.now = [] { return std::int64_t{1}; };
  EXPECT_EQ(Round().changed, 1);
  options_.now = [] { return std::int64_t{1 + 31 * 24 * 60 * 60}; };
  EXPECT_EQ(Round().checked, 1);
  ASSERT_EQ(store_.Find(id)->state, State::Expired);

  options_.pick = RoundOptions::Pick::Tracked;
  EXPECT_EQ(Round().checked, 0);
  EXPECT_EQ(site_.LookupsOf("quiet"), 2);

  VirtualTime time;
  options_.now = time.Clock();
  int rounds = 0;
  EXPECT_EQ(Watch(store_, site_.lookup(), events_, options_, WatchOptions{}, time,
                  [&](const RoundResult&, std::chrono::milliseconds) { ++rounds; }),
            WatchEnd::AllDelivered);
  EXPECT_EQ(rounds, 0);
  EXPECT_EQ(time.Seconds(), 100);  // it never slept
  EXPECT_EQ(site_.LookupsOf("quiet"), 2);
}

// The one-shot query's round: numbers on no list, taken from `numbers` one by one.
class UnlistedTest : public RefreshTest {
 protected:
  RoundResult Unlisted(const std::string& courier, std::vector<std::string> numbers) {
    std::size_t next = 0;
    return LookUpUnlisted(courier,
                          [&, numbers]() -> std::optional<std::string> {
                            ++read_;
                            if (next == numbers.size()) return std::nullopt;
                            return numbers[next++];
                          },
                          site_.lookup(), events_, options_);
  }
  int read_ = 0;  // calls of the numbers' source
};

TEST_F(UnlistedTest, EveryAnswerInTheOrderGivenOnceEachAndNothingRecorded) {
  options_.jobs = 3;
  options_.retryFailures = false;
  options_.stopOnBlock = false;
  query::Utf8Answer failed = Answer(Kind::NoAnswer);
  failed.error = "connection refused";
  site_.Script("2", {failed});
  site_.Script("3", {Answer(Kind::Blocked)});
  site_.Script("4", {Answer(Kind::Result, {"已揽收"})});
  site_.set_delay(5ms);
  const RoundResult round = Unlisted("ems", {"1", "2", "3", "4"});
  EXPECT_EQ(events_.answered,
            (std::vector<std::string>{"1 1 no-record", "2 2 network-error (connection refused)",
                                      "3 3 blocked", "4 4 result"}));
  // Asked once each, the block ending nothing; no parcel comes of it.
  EXPECT_EQ(site_.inputs().size(), 4u);
  EXPECT_EQ(round.checked, 4);
  EXPECT_TRUE(round.blocked);
  EXPECT_TRUE(round.unchecked.empty());
  EXPECT_EQ(round.kinds, (std::vector<Kind>{Kind::NoRecord, Kind::NoAnswer, Kind::Blocked, Kind::Result}));
  EXPECT_TRUE(events_.recorded.empty());
  EXPECT_TRUE(events_.changes.empty());
  EXPECT_TRUE(events_.progress.empty());
  EXPECT_TRUE(store_.FindByNumber("4").empty());
}

TEST_F(UnlistedTest, ARoundsOwnRulesHoldUnlessTurnedOff) {
  // The refresh round's defaults: a failure asked again, a block the end of the sending.
  options_.jobs = 1;
  site_.Script("1", {Answer(Kind::NoAnswer), Answer(Kind::Result, {"已揽收"})});
  site_.Script("2", {Answer(Kind::Blocked)});
  const RoundResult round = Unlisted("ems", {"1", "2", "3"});
  EXPECT_EQ(site_.LookupsOf("1"), 2);
  EXPECT_EQ(site_.LookupsOf("3"), 0);
  ASSERT_EQ(round.unchecked.size(), 1u);
  EXPECT_EQ(round.unchecked[0].number, "3");
  EXPECT_EQ(events_.answered, (std::vector<std::string>{"1 1 result", "2 2 blocked"}));
}

TEST_F(UnlistedTest, NumbersAreReadAsTheyAreLookedUpAndOneAtATimeOnTheCallersThread) {
  options_.jobs = 1;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int> readAtLookup;
  std::vector<bool> onCaller;
  site_.before = [&](const query::QueryInput&) -> std::optional<query::Utf8Answer> {
    readAtLookup.push_back(read_);
    onCaller.push_back(std::this_thread::get_id() == caller);
    return std::nullopt;
  };
  Unlisted("ems", {"1", "2", "3"});
  EXPECT_EQ(readAtLookup, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(onCaller, (std::vector<bool>{true, true, true}));
  // -j 2: two read ahead, on workers; with a stop, on a worker too, where it can end a lookup.
  for (const bool withStop : {false, true}) {
    SCOPED_TRACE(withStop);
    readAtLookup.clear();
    onCaller.clear();
    read_ = 0;
    options_.jobs = withStop ? 1 : 2;
    options_.stop = withStop ? &never_ : nullptr;
    site_.set_delay(20ms);
    Unlisted("ems", {"1", "2", "3"});
    EXPECT_EQ(onCaller, (std::vector<bool>{false, false, false}));
    EXPECT_LE(readAtLookup.front(), options_.jobs);
  }
}

TEST_F(UnlistedTest, DomesticPostOneCodeEachWhenSoToldAndAMissingImageSaysWhy) {
  options_.captchaTries = 1;
  options_.retryFailures = false;
  site_.Script("1", {Answer(Kind::CaptchaWrong)});
  events_.captchas = {{CaptchaAnswer::Kind::Code, "WRONG"},
                      {CaptchaAnswer::Kind::NoImage, "", "timed out after 1 s"}};
  const RoundResult round = Unlisted("youzhengguonei", {"1", "2", "3"});
  EXPECT_EQ(events_.asked, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(events_.wrong, std::vector<std::string>{"1 1"});
  EXPECT_EQ(site_.inputs().size(), 1u);  // no image, no query
  EXPECT_EQ(events_.answered, (std::vector<std::string>{"1 1 captcha-wrong",
                                                        "2 2 network-error (timed out after 1 s)"}));
  // Nothing more to ask with: skipped.
  ASSERT_EQ(round.skipped.size(), 1u);
  EXPECT_EQ(round.skipped[0].number, "3");
}

}  // namespace
}  // namespace eq::parcels

namespace eq::parcels {
namespace {

// The couriers each number was asked under, in order.
std::vector<std::string> CouriersAsked(FakeSite& site, const std::string& number) {
  std::vector<std::string> couriers;
  for (const query::QueryInput& input : site.inputs()) {
    if (input.number == number) couriers.push_back(input.courierCode);
  }
  return couriers;
}

class CandidateRoundTest : public RefreshTest {
 protected:
  CandidateRoundTest() {
    // A record under each number's owner, "no record" under every other courier, unless
    // scripted for that courier and number.
    site_.before = [this](const query::QueryInput& input) -> std::optional<query::Utf8Answer> {
      std::lock_guard lock(mutex_);
      std::vector<query::Utf8Answer>& scripted = scripts_[input.courierCode + "/" + input.number];
      if (!scripted.empty()) {
        query::Utf8Answer answer = scripted.front();
        scripted.erase(scripted.begin());
        return answer;
      }
      const auto owner = owners_.find(input.number);
      if (owner != owners_.end() && owner->second == input.courierCode) {
        return Answer(Kind::Result, {"2024-05-06 09:12 已揽收"});
      }
      return Answer(Kind::NoRecord);
    };
  }
  std::int64_t AddWithout(const std::vector<std::string>& candidates, const std::string& number,
                          const std::string& owner) {
    owners_[number] = owner;
    return store_.AddUnsettled(candidates, number, "", 1).parcel.id;
  }
  void Script(const std::string& courier, const std::string& number,
              std::vector<query::Utf8Answer> answers) {
    scripts_[courier + "/" + number] = std::move(answers);
  }
  std::string CourierOf(std::int64_t id) {
    const Parcel parcel = *store_.Find(id);
    return parcel.courier + (parcel.courierSettled ? "" : "?");
  }

  std::mutex mutex_;
  std::map<std::string, std::string> owners_;
  std::map<std::string, std::vector<query::Utf8Answer>> scripts_;
};

TEST_F(CandidateRoundTest, AFirstLookAsksTheCandidatesInTurnAtMostThreeAllThroughThePace) {
  const std::vector<std::string> twelve = {"zhongtong", "yuantong", "shentong", "shunfeng", "tiantian"};
  const std::int64_t second = AddWithout(twelve, "400000000002", "yuantong");
  const std::int64_t fifth = AddWithout(twelve, "400000000006", "tiantian");
  const std::int64_t given = Add("ems", "1015898666405");
  owners_["1015898666405"] = "ems";
  PaceTime time;
  Pacer pacer(store_.Reopen(), "site", 12, time.Clock());
  options_.pacer = &pacer;
  options_.jobs = 1;

  const RoundResult round = Round();
  EXPECT_EQ(CouriersAsked(site_, "400000000002"), (std::vector<std::string>{"zhongtong", "yuantong"}));
  EXPECT_EQ(CouriersAsked(site_, "400000000006"),
            (std::vector<std::string>{"zhongtong", "yuantong", "shentong"}));
  EXPECT_EQ(CouriersAsked(site_, "1015898666405"), std::vector<std::string>{"ems"});
  // Six queries, each in its slot: the first at once, the others 5 s apart.
  EXPECT_EQ(time.sleeps(), std::vector<std::chrono::milliseconds>(5, 5s));
  EXPECT_EQ(round.checked, 3);
  EXPECT_EQ(round.failed, 0);
  EXPECT_EQ(round.changed, 2);
  // The one that answered settles it, and the front end is told before the change.
  EXPECT_EQ(CourierOf(second), "yuantong");
  EXPECT_EQ(events_.found, std::vector<std::string>{"400000000002 yuantong"});
  EXPECT_EQ(events_.foundBeforeChange, std::vector<std::size_t>{0});
  ASSERT_EQ(round.found.size(), 1u);
  EXPECT_EQ(round.found[0].id, second);
  ASSERT_EQ(events_.changes.size(), 2u);
  EXPECT_TRUE(events_.changes[0].courierFound);
  EXPECT_EQ(events_.changes[0].parcel.courier, "yuantong");
  EXPECT_EQ(events_.changes[0].parcel.state, State::PickedUp);
  EXPECT_FALSE(events_.changes[1].courierFound);
  EXPECT_EQ(events_.changes[1].parcel.id, given);
  // No record from the wrong three is no result: the parcel waits for the fourth.
  EXPECT_EQ(CourierOf(fifth), "shunfeng?");
  EXPECT_EQ(store_.Find(fifth)->state, State::Pending);
  EXPECT_EQ(store_.Find(fifth)->misses, 0);

  // A later check asks one candidate, the next.
  options_.only = {fifth};
  Round();
  EXPECT_EQ(CouriersAsked(site_, "400000000006").size(), 4u);
  EXPECT_EQ(CourierOf(fifth), "tiantian?");
  EXPECT_TRUE(events_.changes.size() == 2u);
  const RoundResult last = Round();
  EXPECT_EQ(CouriersAsked(site_, "400000000006").back(), "tiantian");
  EXPECT_EQ(CouriersAsked(site_, "400000000006").size(), 5u);
  EXPECT_EQ(CourierOf(fifth), "tiantian");
  EXPECT_EQ(events_.found.back(), "400000000006 tiantian");
  ASSERT_EQ(last.found.size(), 1u);
  EXPECT_EQ(last.found[0].courier, "tiantian");
  EXPECT_TRUE(events_.changes.back().courierFound);
  EXPECT_EQ(time.sleeps().size(), 7u);  // every later query in its slot too
}

TEST_F(CandidateRoundTest, AFirstLookCountsItsRetryAndStopsWhereACaptchaIsNeeded) {
  const std::vector<std::string> three = {"zhongtong", "yuantong", "shentong"};
  // A failed candidate is tried once more, and the look ends there.
  const std::int64_t down = AddWithout(three, "400000000007", "shentong");
  Script("zhongtong", "400000000007", {Answer(Kind::NoAnswer), Answer(Kind::NoAnswer)});
  // A retry is one of the three queries.
  const std::int64_t late = AddWithout(three, "400000000008", "shentong");
  Script("yuantong", "400000000008", {Answer(Kind::NoAnswer), Answer(Kind::NoAnswer)});
  // The last query has no retry behind it.
  const std::int64_t third = AddWithout(three, "400000000009", "yunda");
  Script("shentong", "400000000009", {Answer(Kind::NoAnswer), Answer(Kind::Result, {"已揽收"})});
  // Domestic post's captcha is asked on the round's own thread, one parcel at a time: a look
  // ends before it, and the next check asks it with its code.
  const std::int64_t post = AddWithout({"yunda", "shentong", "youzhengguonei", "ems"},
                                       "1207119765021", "youzhengguonei");
  // A wrong number from a candidate is no result either.
  const std::int64_t wrong = AddWithout(three, "400000000010", "yuantong");
  Script("zhongtong", "400000000010", {Answer(Kind::WrongNumber)});

  RoundResult round = Round();
  EXPECT_EQ(CouriersAsked(site_, "400000000007"), (std::vector<std::string>{"zhongtong", "zhongtong"}));
  EXPECT_EQ(CourierOf(down), "zhongtong?");
  EXPECT_EQ(CouriersAsked(site_, "400000000008"),
            (std::vector<std::string>{"zhongtong", "yuantong", "yuantong"}));
  EXPECT_EQ(CourierOf(late), "yuantong?");
  EXPECT_EQ(CouriersAsked(site_, "400000000009"),
            (std::vector<std::string>{"zhongtong", "yuantong", "shentong"}));
  EXPECT_EQ(CourierOf(third), "shentong?");
  EXPECT_EQ(round.failed, 3);
  EXPECT_EQ(CouriersAsked(site_, "1207119765021"), (std::vector<std::string>{"yunda", "shentong"}));
  EXPECT_EQ(CourierOf(post), "youzhengguonei?");
  EXPECT_EQ(CouriersAsked(site_, "400000000010"), (std::vector<std::string>{"zhongtong", "yuantong"}));
  EXPECT_EQ(CourierOf(wrong), "yuantong");
  EXPECT_TRUE(events_.asked.empty());  // no captcha in the first round

  options_.only = {post};
  events_.captchas = {{CaptchaAnswer::Kind::Code, "AB12"}};
  round = Round();
  EXPECT_EQ(events_.asked, std::vector<std::string>{"1207119765021"});
  EXPECT_EQ(site_.inputs().back().courierCode, "youzhengguonei");
  EXPECT_EQ(site_.inputs().back().captchaCode, "AB12");
  EXPECT_EQ(CourierOf(post), "youzhengguonei");
  EXPECT_EQ(round.found.size(), 1u);
}

// The search on its own, as a one-shot query makes it: nothing is stored.
TEST_F(CandidateRoundTest, ASearchWithoutAListAsksInTurnAndSaysWhoAnswered) {
  const std::vector<std::string> four = {"zhongtong", "yuantong", "shentong", "shunfeng"};
  owners_["400000000011"] = "shentong";
  owners_["400000000012"] = "shunfeng";
  const Lookup lookup = site_.lookup();
  std::stop_source go;
  PaceTime time;
  Pacer pacer(store_.Reopen(), "site", 12, time.Clock());

  const CandidateLook found =
      AskCandidates(lookup, options_.base, "400000000011", four, "zhongtong", &pacer, 10ms, go.get_token());
  EXPECT_EQ(found.answer.outcome.kind, Kind::Result);
  EXPECT_EQ(found.courier, "shentong");
  EXPECT_EQ(found.queries, 3);
  EXPECT_EQ(time.sleeps().size(), 2u);  // three slots

  const CandidateLook none =
      AskCandidates(lookup, options_.base, "400000000012", four, "zhongtong", nullptr, 10ms, go.get_token());
  EXPECT_EQ(none.answer.outcome.kind, Kind::NoRecord);
  EXPECT_EQ(none.courier, "shentong");
  EXPECT_EQ(none.queries, 3);
  // From a later one on, round behind the last, and not past where it began.
  const CandidateLook wrapped =
      AskCandidates(lookup, options_.base, "400000000011", four, "shunfeng", nullptr, 10ms, go.get_token());
  EXPECT_EQ(CouriersAsked(site_, "400000000011"),
            (std::vector<std::string>{"zhongtong", "yuantong", "shentong", "shunfeng", "zhongtong",
                                      "yuantong"}));
  EXPECT_EQ(wrapped.courier, "yuantong");
  const CandidateLook two = AskCandidates(lookup, options_.base, "400000000012", {"yunda", "shentong"},
                                          "yunda", nullptr, 10ms, go.get_token());
  EXPECT_EQ(two.queries, 2);
  EXPECT_EQ(two.courier, "shentong");
  // A stop before the slot: nothing is asked.
  go.request_stop();
  const CandidateLook stopped =
      AskCandidates(lookup, options_.base, "400000000011", four, "zhongtong", &pacer, 10ms, go.get_token());
  EXPECT_EQ(stopped.queries, 0);
  EXPECT_EQ(site_.LookupsOf("400000000011"), 6);
}

}  // namespace
}  // namespace eq::parcels
