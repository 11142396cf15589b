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
#include <string>
#include <thread>
#include <vector>

#include "parcels/refresh.h"
#include "parcels/store.h"
#include "parcels/watch.h"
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
  void Script(const std::string& number, std::vector<query::Utf8Answer> answers) {
    answers_[number] = std::move(answers);
  }
  Lookup lookup() {
    return [this](const query::QueryInput& input) {
      {
        std::lock_guard lock(mutex_);
        inputs_.push_back(input);
        maxRunning_ = std::max(maxRunning_, ++running_);
      }
      if (before) {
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
      if (answers.empty()) return Answer(Kind::NoRecord);
      query::Utf8Answer answer = answers.front();
      if (answers.size() > 1) answers.erase(answers.begin());
      return answer;
    };
  }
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
  std::vector<std::string> stuck;
  std::vector<CaptchaAnswer> captchas;
  std::vector<std::string> asked;
  std::vector<Change> changes;
  std::vector<std::string> failures;
  std::vector<std::string> wrong;
  std::vector<std::string> progress;
  std::vector<std::string> recorded;
};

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

TEST_F(RefreshTest, ASecondTryAfterAFailureAndAFailureReportedAfterTwo) {
  Add("ems", "flaky");
  Add("ems", "down");
  Add("ems", "odd");
  site_.Script("flaky", {Answer(Kind::NoAnswer), Answer(Kind::Result, {"已揽收"})});
  site_.Script("down", {Answer(Kind::NoAnswer)});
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
  EXPECT_EQ(site_.LookupsOf("flaky"), 3);
}

TEST_F(RefreshTest, APageThatCameWithAFailedRequestIsNoResult) {
  Add("ems", "cut");
  query::Utf8Answer cut = Answer(Kind::Result, {"已揽收", "快件已到达 上"});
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

TEST_F(RefreshTest, ABlockStopsTheRoundAndNamesWhatWasLeft) {
  for (const char* number : {"1", "2", "3", "4", "5"}) Add("ems", number);
  site_.Script("2", {Answer(Kind::Blocked)});
  options_.jobs = 1;
  const RoundResult round = Round();
  EXPECT_TRUE(round.blocked);
  EXPECT_EQ(site_.inputs().size(), 2u);
  ASSERT_EQ(round.unchecked.size(), 3u);
  EXPECT_EQ(round.unchecked[0].number, "3");
  EXPECT_EQ(round.unchecked[2].number, "5");
  EXPECT_EQ(store_.FindByNumber("2")[0].checkKind, Kind::Blocked);
  EXPECT_EQ(store_.FindByNumber("3")[0].checked, 0);
}

TEST_F(RefreshTest, LooksUpJobsAtATimeAndNeverMore) {
  for (int i = 0; i < 12; ++i) Add("ems", "n" + std::to_string(i));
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
  events_.captchas = {{CaptchaAnswer::Kind::Code, "K7PW"},
                      {CaptchaAnswer::Kind::NoImage, ""},
                      {CaptchaAnswer::Kind::Code, "AB12"}};
  const RoundResult round = Round();
  // post2: no image, asked again for its retry, which gets a code; post3: nothing left to ask.
  EXPECT_EQ(events_.asked, (std::vector<std::string>{"post1", "post2", "post2", "post3"}));
  const std::vector<query::QueryInput> inputs = site_.inputs();
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].number, "other");
  EXPECT_EQ(inputs[0].captchaCode, "");
  EXPECT_EQ(inputs[1].number, "post1");
  EXPECT_EQ(inputs[1].captchaCode, "K7PW");
  EXPECT_EQ(inputs[1].courierCode, "youzhengguonei");
  EXPECT_EQ(inputs[1].host, "127.0.0.1:1");
  EXPECT_EQ(inputs[2].captchaCode, "AB12");
  ASSERT_EQ(round.skipped.size(), 1u);
  EXPECT_EQ(round.skipped[0].number, "post3");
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
    events_.captchas.assign(4, {CaptchaAnswer::Kind::Code, "K7PW"});
    const RoundResult round = Round();
    EXPECT_EQ(events_.wrong, c.wrong);
    EXPECT_EQ(events_.asked.size(), c.answers.size());
    EXPECT_EQ(round.captchaWrong.size(), c.givenUp ? 1u : 0u);
    EXPECT_EQ(round.checked, 1);
    EXPECT_EQ(store_.Find(id)->checkKind, c.givenUp ? Kind::CaptchaWrong : Kind::Result);
    store_.Remove("post");
  }
}

TEST_F(RefreshTest, APromptNobodyAnsweredLeavesTheParcelForTheNextRound) {
  Add("youzhengguonei", "post");
  events_.captchas = {{CaptchaAnswer::Kind::Unanswered, ""}};
  const RoundResult round = Round();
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
  for (Stop* stop : {static_cast<Stop*>(nullptr), static_cast<Stop*>(&never_)}) {
    sent.clear();
    events_.captchas = {{CaptchaAnswer::Kind::Code, "K7PW"}, {CaptchaAnswer::Kind::Code, "AB12"}};
    options_.stop = stop;
    Round();
    for (const auto& [number, times] : sent) {
      ASSERT_EQ(times.size(), 2u) << number;
      EXPECT_GE(times[1] - times[0], 200ms) << number;
    }
  }
}

TEST_F(RefreshTest, NumbersGoOutAsTheyWereAdded) {
  Add("ems", "单号１２");
  Round();
  ASSERT_EQ(site_.inputs().size(), 1u);
  EXPECT_EQ(site_.inputs()[0].number, "单号１２");
}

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
  EXPECT_EQ(round.unchecked[0].number, "1");
  EXPECT_TRUE(events_.asked.empty());  // the stop came before domestic post's turn
  EXPECT_EQ(running, 0);  // every lookup has ended

  for (const char* number : {"1", "2", "3"}) store_.Remove(number);
  StopWhenAllWait domestic(running, 1);
  options_.stop = &domestic;
  round = Round();
  EXPECT_TRUE(round.stopped);
  ASSERT_EQ(round.unchecked.size(), 1u);
  EXPECT_EQ(running, 0);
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
  void Hold() { EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK); }
  // Once the list holds `events` events: what was recorded before comes first.
  void HoldAtEvents(int events) {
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
  void Release() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

 private:
  sqlite3* db_ = nullptr;
};

TEST_F(RefreshTest, AFailingStoreEndsTheRoundInOrderAndKeepsWhatWasRecorded) {
  for (const char* number : {"1", "2", "3", "4", "5"}) {
    Add("ems", number);
    site_.Script(number, {Answer(Kind::Result, {std::string("已揽收 ") + number})});
  }
  store_.SetBusyTimeout(20ms);
  WriteLock other(dir_.File("parcels.db"));
  options_.jobs = 1;
  // The second lookup takes the lock, so its answer cannot be recorded; the third waits for
  // an answer that only the end of the round ends.
  site_.before = [&](const query::QueryInput& input) -> std::optional<query::Utf8Answer> {
    if (input.number == "2") other.HoldAtEvents(1);
    if (input.number == "3") return Silent(input);
    return std::nullopt;
  };
  const RoundResult round = Round();
  ASSERT_TRUE(round.storeError);
  EXPECT_TRUE(round.storeError->busy());
  EXPECT_NE(std::string(round.storeError->what()).find("locked"), std::string::npos);
  EXPECT_EQ(round.checked, 1);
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
  EXPECT_EQ(NextWait(options, 0, 0.5), 30min);
  EXPECT_EQ(NextWait(options, 1, 0.5), 60min);
  EXPECT_EQ(NextWait(options, 3, 0.5), 240min);
  EXPECT_EQ(NextWait(options, 4, 0.5), 6h);
  EXPECT_EQ(NextWait(options, 40, 0.5), 6h);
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
    if (slept) slept();
    return std::chrono::milliseconds(ms_) >= limit_;
  }
  std::function<std::int64_t()> Clock() {
    return [this] { return Seconds(); };
  }
  std::int64_t Seconds() const { return 100 + ms_ / 1000; }
  // A pace's clock on the same time: its sleeps pass time too.
  PaceClock ForThePace() {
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
  EXPECT_EQ(store_.FindByNumber("1")[0].state, State::Delivered);
}

}  // namespace
}  // namespace eq::parcels

namespace eq::parcels {
namespace {

TEST_F(RefreshTest, EveryQueryWaitsForItsSlotAndABlockHalvesThePace) {
  for (const char* number : {"1", "2", "3", "4"}) Add("ems", number);
  site_.Script("3", {Answer(Kind::Blocked)});
  std::vector<std::chrono::milliseconds> sleeps;
  std::mutex mutex;
  PaceClock clock{[] { return std::int64_t{100000}; },
                  [&](std::chrono::milliseconds duration, const std::stop_token&) {
                    std::lock_guard lock(mutex);
                    sleeps.push_back(duration);
                    return true;
                  }};
  Pacer pacer(store_.Reopen(), "site", 12, clock);
  options_.pacer = &pacer;
  options_.jobs = 1;
  const RoundResult round = Round();
  EXPECT_TRUE(round.blocked);
  // The first at once, then 5 s apart; the block stopped the fourth.
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{5s, 10s}));
  EXPECT_EQ(site_.inputs().size(), 3u);
  EXPECT_EQ(pacer.Now()->spacingMs, 10000);
  EXPECT_EQ(pacer.Now()->lastBlock, 100);
  // The pace given was set once: a later query keeps the halving.
  std::stop_source go;
  EXPECT_TRUE(pacer.Wait(go.get_token()));
  EXPECT_EQ(pacer.Now()->spacingMs, 10000);
  // Another process on the list keeps to it, and a pace given by hand replaces it.
  Pacer another(store_.Reopen(), "site", std::nullopt, clock);
  EXPECT_EQ(another.Now()->spacingMs, 10000);
  Pacer fast(store_.Reopen(), "site", 60, clock);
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
  watch.every = std::chrono::hours(6);
  watch.poll = 2s;
  VirtualTime time(std::chrono::hours(1));
  options_.now = time.Clock();
  Store other = store_.Reopen();
  std::int64_t addedAt = 0;
  time.slept = [&] {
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
  EXPECT_LE(lookedAt[1], addedAt + 2);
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
  EXPECT_FALSE(clock.sleep(std::chrono::hours(1), source.get_token()));
  EXPECT_GT(clock.nowMs(), std::int64_t{1700000000} * 1000);
}

TEST_F(RefreshTest, APaceWhoseStoreIsLockedKeepsItsSlotsItself) {
  std::vector<std::chrono::milliseconds> sleeps;
  PaceClock clock{[] { return std::int64_t{100000}; },
                  [&](std::chrono::milliseconds duration, const std::stop_token&) {
                    sleeps.push_back(duration);
                    return true;
                  }};
  WriteLock other(dir_.File("parcels.db"));
  other.Hold();
  // Set while another process holds the lock: kept here, and in the store once it can be.
  Pacer pacer(store_.Reopen(), "site", 30, clock);
  std::stop_source stop;
  EXPECT_TRUE(pacer.Wait(stop.get_token()));
  EXPECT_TRUE(pacer.Wait(stop.get_token()));
  pacer.Blocked();
  EXPECT_TRUE(pacer.Wait(stop.get_token()));
  EXPECT_TRUE(pacer.Wait(stop.get_token()));
  // 2 s apart, then 4 s apart after the block.
  EXPECT_EQ(sleeps, (std::vector<std::chrono::milliseconds>{2s, 4s, 8s}));
  other.Release();
  EXPECT_TRUE(pacer.Wait(stop.get_token()));
  // The pace given, and the block met, are in the store now.
  EXPECT_EQ(pacer.Now()->narrowestMs, 2000);
  EXPECT_EQ(pacer.Now()->spacingMs, 4000);
  EXPECT_EQ(pacer.Now()->lastBlock, 100);
  // A stop that came first: no query.
  stop.request_stop();
  EXPECT_FALSE(pacer.Wait(stop.get_token()));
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

}  // namespace
}  // namespace eq::parcels
