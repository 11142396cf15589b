#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "list/desk_worker.h"
#include "parcels/store.h"
#include "eventually.h"
#include "temp_dir.h"

namespace eq::list {
namespace {

using namespace std::chrono_literals;
using eq::testing::Eventually;
using eq::testing::TempDir;

// What the worker told, as the window would have seen it.
class Seen : public DeskEvents {
 public:
  parcels::CaptchaAnswer CaptchaCode(const parcels::Parcel& parcel) override {
    std::lock_guard lock(mutex);
    asked.push_back(parcel.number);
    return code.empty() ? parcels::CaptchaAnswer{noCode, ""}
                        : parcels::CaptchaAnswer{parcels::CaptchaAnswer::Kind::Code, code};
  }
  void Changed(const parcels::Change& change) override {
    std::lock_guard lock(mutex);
    changed.push_back(change.parcel.number + ":" + change.newLines.back());
  }
  void Recorded(const parcels::Parcel& parcel) override {
    std::lock_guard lock(mutex);
    recorded.push_back(parcel.number);
  }
  void Busy(bool busy) override { busyNow = busy; ++busyCalls; }
  void StoreFailed(const std::string& why) override {
    std::lock_guard lock(mutex);
    failures.push_back(why);
  }
  void Wrote(const WriteDone&) override {}  // the worker writes nothing the window asked for
  template <typename T>
  T Get(const T& field) {
    std::lock_guard lock(mutex);
    return field;
  }

  std::mutex mutex;
  std::string code;
  // The answer while `code` is empty.
  parcels::CaptchaAnswer::Kind noCode = parcels::CaptchaAnswer::Kind::Unanswered;
  std::vector<std::string> asked, changed, recorded, failures;
  std::atomic<bool> busyNow{false};
  std::atomic<int> busyCalls{0};
};

// Each lookup of a number gives one more status line than the one before, as F-GROW does;
// numbers beginning with "never" are never answered until the round stops them.
class GrowingSite {
 public:
  parcels::Lookup lookup() {
    return [this](const query::QueryInput& input) {
      query::Utf8Answer answer;
      if (input.number.rfind("never", 0) == 0) {
        started = true;
        while (!input.limits.stop.stop_requested()) std::this_thread::sleep_for(5ms);
        answer.error = "stopped";
        return answer;
      }
      int n;
      {
        std::lock_guard lock(mutex_);
        n = ++counts_[input.number];
        codes_.push_back(input.captchaCode);
        hosts_.push_back(input.host);
      }
      answer.outcome.kind = query::Kind::Result;
      for (int i = 1; i <= n; ++i) answer.outcome.lines.push_back("2013-01-2" + std::to_string(i) + " 第" + std::to_string(i) + "站");
      return answer;
    };
  }
  int Count(const std::string& number) {
    std::lock_guard lock(mutex_);
    return counts_[number];
  }
  std::vector<std::string> Codes() {
    std::lock_guard lock(mutex_);
    return codes_;
  }
  std::vector<std::string> Hosts() {
    std::lock_guard lock(mutex_);
    return hosts_;
  }
  std::atomic<bool> started{false};

 private:
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  std::vector<std::string> codes_;
  std::vector<std::string> hosts_;
};

DeskOptions Options(const std::string& path, GrowingSite& site) {
  DeskOptions options;
  options.storePath = path;
  options.lookup = site.lookup();
  options.retryPause = 1ms;
  options.idleLook = 60s;  // only a wake or a request moves an idle worker in these tests
  options.base.host = "tracking.test:8080";
  options.pace = 6000;  // the fake site takes any pace
  return options;
}

TEST(DeskWorker, LooksUpWhatIsDueAtOnceAndWhatIsAskedForWhileIdle) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  parcels::Store store = parcels::Store::Open(path);
  store.Add("yuantong", "111", "", 100);
  GrowingSite site;
  Seen seen;
  DeskWorker worker(Options(path, site), seen);
  const std::int64_t version = store.DataVersion();
  worker.Start();
  ASSERT_TRUE(Eventually([&] { return seen.Get(seen.recorded).size() == 1; }));
  EXPECT_EQ(seen.Get(seen.changed), (std::vector<std::string>{"111:2013-01-21 第1站"}));
  // The worker's own connection wrote: this one's data version shows it.
  EXPECT_NE(store.DataVersion(), version);
  ASSERT_TRUE(Eventually([&] { return !seen.busyNow && seen.busyCalls == 2; }));

  // A new parcel asked for by id, while the worker sleeps a minute: looked up now, alone.
  const std::int64_t id = store.Add("shentong", "222", "", 200).parcel.id;
  worker.LookUp(id);
  ASSERT_TRUE(Eventually([&] { return site.Count("222") == 1; }));
  EXPECT_EQ(site.Count("111"), 1);

  // A parcel that the console added: a wake is enough, the plan finds it due.
  store.Add("shentong", "333", "", 300);
  worker.Wake();
  ASSERT_TRUE(Eventually([&] { return site.Count("333") == 1; }));
  EXPECT_EQ(site.Count("111"), 1);

  // 立即刷新: every open parcel again, checked a moment ago or not.
  worker.RefreshAll();
  ASSERT_TRUE(Eventually([&] { return site.Count("111") == 2 && site.Count("222") == 2 && site.Count("333") == 2; }));
  ASSERT_TRUE(Eventually([&] { return seen.Get(seen.changed).size() == 6; }));
  EXPECT_EQ(seen.Get(seen.changed).back(), "333:2013-01-22 第2站");
  worker.Stop();
  EXPECT_TRUE(seen.Get(seen.failures).empty());
  const std::vector<std::string> hosts = site.Hosts();
  EXPECT_TRUE(std::all_of(hosts.begin(), hosts.end(), [](const std::string& host) { return host == "tracking.test:8080"; }));
  // Its queries took their slots of the pace that the list keeps for the host.
  EXPECT_EQ(store.PaceOf("tracking.test:8080")->spacingMs, 10);
  EXPECT_GT(store.PaceOf("tracking.test:8080")->nextSlotMs, 0);
}

// Nobody answered, or there was no code to give: either way the parcel is held back.
TEST(DeskWorker, AParcelWithoutACodeWaitsUntilAskedFor) {
  using Kind = parcels::CaptchaAnswer::Kind;
  for (const auto& [noCode, name] : {std::pair{Kind::Unanswered, "unanswered"}, std::pair{Kind::Skip, "skipped"}}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const std::string path = dir.File("parcels.db");
    parcels::Store store = parcels::Store::Open(path);
    const std::int64_t id = store.Add("youzhengguonei", "444", "", 100).parcel.id;
    GrowingSite site;
    Seen seen;
    seen.noCode = noCode;
    DeskWorker worker(Options(path, site), seen);
    worker.Start();
    ASSERT_TRUE(Eventually([&] { return !seen.Get(seen.asked).empty(); }));
    ASSERT_TRUE(Eventually([&] { return seen.busyCalls >= 2; }));
    // Woken again, it does not ask for the code once more: the parcel is held back.
    worker.Wake();
    store.Add("yuantong", "555", "", 200);
    worker.Wake();
    ASSERT_TRUE(Eventually([&] { return site.Count("555") == 1; }));
    EXPECT_EQ(seen.Get(seen.asked).size(), 1u);
    EXPECT_EQ(site.Count("444"), 0);
    EXPECT_EQ(store.Find(id)->checked, 0);

    // Asked for by id (the window was shown), with a code this time: it is sent.
    {
      std::lock_guard lock(seen.mutex);
      seen.code = "a1b2";
    }
    worker.LookUp(id);
    ASSERT_TRUE(Eventually([&] { return site.Count("444") == 1; }));
    EXPECT_EQ(site.Codes().back(), "a1b2");
    EXPECT_EQ(seen.Get(seen.asked).size(), 2u);
  }
}

TEST(DeskWorker, AStopEndsALookupInFlightAndRecordsNothing) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  parcels::Store store = parcels::Store::Open(path);
  const std::int64_t id = store.Add("yuantong", "never1", "", 100).parcel.id;
  GrowingSite site;
  Seen seen;
  {
    DeskWorker worker(Options(path, site), seen);
    worker.Start();
    ASSERT_TRUE(Eventually([&] { return site.started.load(); }));
    EXPECT_TRUE(seen.busyNow);  // the round is under way
  }  // stopped and joined here
  EXPECT_FALSE(seen.busyNow);
  const std::optional<parcels::Parcel> parcel = store.Find(id);
  ASSERT_TRUE(parcel);
  EXPECT_EQ(parcel->checked, 0);
  EXPECT_TRUE(seen.Get(seen.recorded).empty());
}

TEST(DeskWorker, AnAnswerTheStoreWillNotRecordIsSaid) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  parcels::Store::Open(path).Add("yuantong", "111", "", 100);
  GrowingSite site;
  DeskOptions options = Options(path, site);
  // Once the worker has its store open, another connection makes every change of a parcel fail;
  // reading the list still works, so only the round can tell.
  options.lookup = [&path, answer = site.lookup()](const query::QueryInput& input) {
    sqlite3* other = nullptr;
    sqlite3_open(path.c_str(), &other);
    sqlite3_exec(other,
                 "CREATE TRIGGER IF NOT EXISTS refuse BEFORE UPDATE ON parcels "
                 "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END",
                 nullptr, nullptr, nullptr);
    sqlite3_close(other);
    return answer(input);
  };
  Seen seen;
  DeskWorker worker(options, seen);
  worker.Start();
  ASSERT_TRUE(Eventually([&] { return !seen.Get(seen.failures).empty(); }));
  EXPECT_NE(seen.Get(seen.failures).front().find("parcels.db"), std::string::npos) << seen.Get(seen.failures).front();
  worker.Stop();
  EXPECT_TRUE(seen.Get(seen.recorded).empty());
}

TEST(DeskWorker, ARefusedStoreIsSaidAndTheWorkerStillStops) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  eq::testing::WriteBytes(path, "this is no database, only text that is long enough to be looked at");
  GrowingSite site;
  Seen seen;
  DeskWorker worker(Options(path, site), seen);
  worker.Start();
  ASSERT_TRUE(Eventually([&] { return !seen.Get(seen.failures).empty(); }));
  EXPECT_NE(seen.Get(seen.failures).front().find("parcels.db"), std::string::npos);
  worker.Stop();
  EXPECT_EQ(eq::testing::ReadBytes(path), "this is no database, only text that is long enough to be looked at");
}

}  // namespace
}  // namespace eq::list
