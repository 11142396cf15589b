/*
 * Checks the list's background writer against a real SQLite file: changes are asked from the
 * test's thread, and the answers come back on the writer's own thread into a collector guarded by
 * a mutex. Each test uses separate connections to the same file, one owned by the writer and
 * others to prepare it, hold its lock or read back what was written. Because answers arrive in
 * their own time, a test polls for them before it judges them. The collector is declared before
 * the writer in each test, so that it outlives the writer's thread.
 */
#include "list/desk_writer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parcels/store.h"
#include "eventually.h"
#include "temp_dir.h"

namespace eq::list {
namespace {

using namespace std::chrono_literals;
using eq::testing::Eventually;
using eq::testing::TempDir;
using Outcome = WriteDone::Outcome;

// The answers as the window would have had them; the writer tells nothing else.
class Answers : public DeskEvents {
 public:
  parcels::CaptchaAnswer CaptchaCode(const parcels::Parcel&) override {
    // ADD_FAILURE marks the test failed but does not leave the function, so an answer still has to
    // be returned.
    ADD_FAILURE() << "the writer asked for a code";
    return {parcels::CaptchaAnswer::Kind::Unanswered, {}};
  }
  void Changed(const parcels::Change&) override { ADD_FAILURE() << "the writer told a change"; }
  void Recorded(const parcels::Parcel&) override { ADD_FAILURE() << "the writer recorded a check"; }
  void Busy(bool) override { ADD_FAILURE() << "the writer began a round"; }
  void StoreFailed(const std::string&) override { ADD_FAILURE() << "the writer failed as the worker"; }
  void Wrote(const WriteDone& done) override {
    std::lock_guard lock(mutex_);
    all_.push_back(done);
  }

  // Returns a copy made under the lock, so a test can walk it while the writer goes on adding
  // answers.
  std::vector<WriteDone> All() {
    std::lock_guard lock(mutex_);
    return all_;
  }
  // The last word on each change, in the order given.
  std::vector<WriteDone> Final() {
    std::vector<WriteDone> final;
    // All() gives a copy, so moving out of its elements leaves the collected answers whole for
    // later calls.
    for (WriteDone& done : All()) {
      if (done.outcome != Outcome::Waiting) final.push_back(std::move(done));
    }
    return final;
  }

 private:
  std::mutex mutex_;
  std::vector<WriteDone> all_;
};

// Another process's hold on the list: its write lock from the start, until Release.
class OtherWriter {
 public:
  // BEGIN IMMEDIATE takes the write lock at once, not at the first write. A statement outside a
  // transaction, such as a DROP TABLE, commits by itself and leaves no lock behind. The checks are
  // EXPECT because gtest's ASSERT cannot be used in a constructor.
  explicit OtherWriter(const std::string& path, const char* take = "BEGIN IMMEDIATE") {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, take, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }
  // Closing the connection rolls back an open transaction, so the lock ends here at the latest.
  ~OtherWriter() { sqlite3_close(db_); }
  // Needs a transaction still open: SQLite reports an error for a ROLLBACK without one.
  void Release() { EXPECT_EQ(sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK); }

 private:
  sqlite3* db_ = nullptr;
};

WriteAsk Add(std::string courier, std::string number, std::string title = "") {
  WriteAsk ask;
  ask.kind = WriteAsk::Kind::Add;
  ask.courier = std::move(courier);
  ask.number = std::move(number);
  ask.title = std::move(title);
  return ask;
}

// An empty optional leaves that field as it is: Edit(a, std::nullopt, "shentong") changes the
// courier and keeps the title.
WriteAsk Edit(std::int64_t id, std::optional<std::string> title, std::optional<std::string> courier = {}) {
  WriteAsk ask;
  ask.kind = WriteAsk::Kind::Edit;
  ask.id = id;
  ask.edit.title = std::move(title);
  ask.edit.courier = std::move(courier);
  return ask;
}

WriteAsk Remove(std::int64_t id) {
  WriteAsk ask;
  ask.kind = WriteAsk::Kind::Remove;
  ask.id = id;
  return ask;
}

// Tries again every 20 ms for up to a minute. That is far longer than Eventually waits, so no test
// using it can pass by the time running out.
WriterOptions Patient() { return {20ms, 60s}; }

TEST(DeskWriter, EachChangeIsWrittenInTurnAndAnsweredWithWhatItCameTo) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  parcels::Store store = parcels::Store::Open(path);
  // The same number under two couriers makes two parcels, which sets up the clash when a is later
  // moved to shentong.
  const std::int64_t a = store.Add("yuantong", "111", "", 100).parcel.id;
  const std::int64_t b = store.Add("shentong", "111", "", 100).parcel.id;
  struct Case {
    WriteAsk ask;
    Outcome outcome;
    std::string parcel;  // courier and number of the parcel answered with; empty: none
  };
  // The order matters, as each case builds on the file the earlier ones left. Moving a to shentong
  // is Taken while b holds "shentong 111"; once b is removed, the same edit is Done.
  const std::vector<Case> cases = {
      {Add("zhongtong", "222", "书"), Outcome::Done, "zhongtong 222"},
      {Add("yuantong", "111", "again"), Outcome::OnList, "yuantong 111"},
      {Edit(a, "新的"), Outcome::Done, "yuantong 111"},
      {Edit(a, std::nullopt, "shentong"), Outcome::Taken, "shentong 111"},
      {Remove(b), Outcome::Done, "shentong 111"},
      {Remove(b), Outcome::Gone, ""},
      {Edit(b, "x"), Outcome::Gone, ""},
      {Edit(a, std::nullopt, "shentong"), Outcome::Done, "shentong 111"},  // free now
  };
  Answers answers;
  std::vector<std::uint64_t> tickets;
  {
    DeskWriter writer(parcels::Store::Open(path), answers, Patient());
    // All are asked before any answer is awaited, so the comparison by index below also proves
    // that the queue keeps its order.
    for (const Case& c : cases) tickets.push_back(writer.Ask(c.ask));
    // Nothing holds the lock here, so no Waiting answers swell the count. It must be an ASSERT,
    // since the loop below indexes one answer for each case.
    ASSERT_TRUE(Eventually([&] { return answers.All().size() == cases.size(); }));
  }
  const std::vector<WriteDone> done = answers.All();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(done[i].ticket, tickets[i]);
    EXPECT_EQ(done[i].ask.kind, cases[i].ask.kind);
    EXPECT_EQ(done[i].outcome, cases[i].outcome);
    EXPECT_EQ(done[i].parcel.id == 0 ? "" : done[i].parcel.courier + " " + done[i].parcel.number, cases[i].parcel);
    // OnList, Taken and Gone are ordinary outcomes and carry no reason either.
    EXPECT_EQ(done[i].why, "");
  }
  EXPECT_NE(tickets[0], 0u);  // 0 is no change at all to the window
  EXPECT_NE(tickets[0], tickets[1]);
  EXPECT_EQ(done[0].parcel.title, "书");
  EXPECT_EQ(done[2].parcel.title, "新的");
  // What the answers say is in the file.
  EXPECT_EQ(store.FindByNumber("222").size(), 1u);
  EXPECT_FALSE(store.Find(b));
  ASSERT_TRUE(store.Find(a));
  EXPECT_EQ(store.Find(a)->courier, "shentong");
  EXPECT_EQ(store.Find(a)->title, "新的");
}

TEST(DeskWriter, ChangesAskedWhileAnotherProcessHoldsTheLockLandOnceItIsLetGo) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  parcels::Store store = parcels::Store::Open(path);
  const std::int64_t a = store.Add("yuantong", "111", "", 100).parcel.id;
  const std::int64_t b = store.Add("shentong", "222", "", 100).parcel.id;
  Answers answers;
  DeskWriter writer(parcels::Store::Open(path), answers, Patient());
  // Taken after the writer's store is open, so the lock meets only the changes and not the
  // opening.
  OtherWriter other(path);
  // Each call is back while the lock is still held: the asker never waits for it.
  writer.Ask(Add("zhongtong", "333"));
  writer.Ask(Edit(a, "礼物"));
  writer.Ask(Remove(b));
  ASSERT_TRUE(Eventually([&] { return !answers.All().empty(); }));
  std::this_thread::sleep_for(100ms);  // several tries' time: none of them may land
  const std::vector<WriteDone> meanwhile = answers.All();
  // Three changes are asked but one answer has come: the first is waiting, and the other two are
  // queued behind it.
  ASSERT_EQ(meanwhile.size(), 1u);
  EXPECT_EQ(meanwhile[0].outcome, Outcome::Waiting);
  EXPECT_EQ(meanwhile[0].ask.kind, WriteAsk::Kind::Add);
  // The other connection's lock keeps out writers, not readers, so this query works while it is
  // held.
  EXPECT_TRUE(store.FindByNumber("333").empty());

  other.Release();
  ASSERT_TRUE(Eventually([&] { return answers.Final().size() == 3; }));
  for (const WriteDone& done : answers.Final()) {
    EXPECT_EQ(done.outcome, Outcome::Done) << done.why;
    EXPECT_EQ(done.why, "");  // the busy tries before it are no reason any more
  }
  // One Waiting for the first change and three final answers make four.
  EXPECT_EQ(answers.All().size(), 4u);  // the wait was told once
  EXPECT_EQ(store.FindByNumber("333").size(), 1u);
  EXPECT_EQ(store.Find(a)->title, "礼物");
  EXPECT_FALSE(store.Find(b));
}

TEST(DeskWriter, AChangeTheStoreWillNotTakeIsAnsweredWithTheReason) {
  struct Case {
    const char* name;
    const char* other;     // what another connection does first, and keeps
    WriterOptions options;
    bool waited;           // a wait was told before the refusal
    const char* reason;
  };
  const std::vector<Case> cases = {
      // Busy past the time given: tried again until then, then refused.
      {"locked", "BEGIN IMMEDIATE", {20ms, 200ms}, true, "stayed locked by another process"},
      // Not busy: refused at once, however long a lock would have been waited for.
      {"gone", "DROP TABLE events; DROP TABLE parcels", {20ms, 60s}, false, "no such table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("parcels.db");
    // Creates the file and its tables; the temporary store is closed again at the end of the
    // statement.
    parcels::Store::Open(path);
    Answers answers;
    DeskWriter writer(parcels::Store::Open(path), answers, c.options);
    // Must come after the writer's store is opened: the "gone" case drops tables from under a
    // connection already in use.
    OtherWriter other(path, c.other);
    writer.Ask(Add("zhongtong", "333"));
    ASSERT_TRUE(Eventually([&] { return answers.Final().size() == 1; }));
    const std::vector<WriteDone> all = answers.All();
    const WriteDone& refused = all.back();
    EXPECT_EQ(refused.outcome, Outcome::Failed);
    EXPECT_EQ(refused.ask.number, "333");
    EXPECT_NE(refused.why.find(c.reason), std::string::npos) << refused.why;
    EXPECT_NE(refused.why.find("parcels.db"), std::string::npos) << refused.why;
    EXPECT_EQ(all.size(), c.waited ? 2u : 1u);
    if (c.waited) {
      EXPECT_EQ(all.front().outcome, Outcome::Waiting);
    }
  }
}

TEST(DeskWriter, AStopWhileLockedStillAnswersEveryChangeAsked) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  parcels::Store store = parcels::Store::Open(path);
  Answers answers;
  {
    // Declared before the writer, so destroyed after it: the lock is held throughout the stop, and
    // neither change can slip in.
    OtherWriter other(path);
    DeskWriter writer(parcels::Store::Open(path), answers, Patient());
    writer.Ask(Add("zhongtong", "333"));
    writer.Ask(Add("zhongtong", "444"));
    // The first Waiting shows that the writer is in the middle of its tries, with the second
    // change still queued, when the block ends.
    ASSERT_TRUE(Eventually([&] { return !answers.All().empty(); }));
  }  // stopped and joined here, long before the minute it would have waited
  // No polling is needed, as the writer's thread has ended and nothing more can arrive.
  const std::vector<WriteDone> final = answers.Final();
  ASSERT_EQ(final.size(), 2u);
  for (const WriteDone& done : final) {
    EXPECT_EQ(done.outcome, Outcome::Failed);
    EXPECT_NE(done.why.find("locked"), std::string::npos) << done.why;
  }
  EXPECT_EQ(final[1].ask.number, "444");
  EXPECT_TRUE(store.FindByNumber("333").empty());
}

}  // namespace
}  // namespace eq::list
