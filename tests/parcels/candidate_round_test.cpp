// The candidate rounds against the simulator over real sockets: its numbers of one courier
// answer "no record" under every other, so the ranking's candidates are asked in turn, each
// query through the pace.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "parcels/pace.h"
#include "parcels/refresh.h"
#include "parcels/store.h"
#include "query/courier_shapes.h"
#include "query/query.h"
#include "support/simulator_process.h"
#include "temp_dir.h"

namespace eq::parcels {
namespace {

using eq::testing::SimulatorProcess;
using eq::testing::TempDir;

std::vector<std::string> CandidatesOf(const std::string& number) {
  std::vector<std::string> codes;
  for (const query::CourierMatch& match : query::RankCouriers(number).Candidates()) {
    codes.emplace_back(match.code);
  }
  return codes;
}

// The couriers the site was asked for `number`, in order, from its request log.
std::vector<std::string> CouriersAsked(SimulatorProcess& sim, const std::string& number) {
  std::vector<std::string> couriers;
  const std::string log = sim.RequestLog();
  for (std::size_t at = log.find("GET /wap_result.jsp?"); at != std::string::npos;
       at = log.find("GET /wap_result.jsp?", at + 1)) {
    const std::string line = log.substr(at, log.find("\r\n", at) - at);
    if (line.find("&postid=" + number + "&") == std::string::npos) continue;
    const std::size_t id = line.find("&id=") + 4;
    couriers.push_back(line.substr(id, line.find('&', id) - id));
  }
  return couriers;
}

class Events : public RefreshEvents {
 public:
  CaptchaAnswer CaptchaCode(const Parcel&) override { return {}; }
  void Changed(const Change& change) override { changes.push_back(change); }
  void Failed(const Parcel& parcel, const Check&) override { failed.push_back(parcel.number); }
  void CourierFound(const Parcel& parcel) override {
    found.push_back(parcel.number + " " + parcel.courier);
  }
  std::vector<Change> changes;
  std::vector<std::string> failed;
  std::vector<std::string> found;
};

TEST(CandidateRound, TheCandidatesAreAskedOverSocketsUntilTheOwnerAnswers) {
  SimulatorProcess sim;
  ASSERT_TRUE(sim.running());
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  // The simulator's numbers of one courier, with the candidates its README gives them.
  const std::vector<std::string> twelve = {"zhongtong", "yuantong", "shentong", "shunfeng",
                                           "tiantian",  "lianbangkuaidi", "kuaijiesudi", "suer"};
  ASSERT_EQ(CandidatesOf("75100000000001"), std::vector<std::string>{"zhongtong"});
  ASSERT_EQ(CandidatesOf("433000000000002"), (std::vector<std::string>{"yunda", "shentong"}));
  ASSERT_EQ(CandidatesOf("400000000003"), twelve);
  ASSERT_EQ(CandidatesOf("400000000006"), twelve);
  for (const char* number : {"75100000000001", "433000000000002", "400000000003", "400000000006"}) {
    ASSERT_TRUE(store.AddUnsettled(CandidatesOf(number), number, "", UnixNow()).added);
  }
  // Fast, so that the test does not wait; kept to even so.
  Pacer pacer(store.Reopen(), sim.host(), 600);
  RoundOptions options;
  options.base.host = sim.host();
  options.base.limits.deadline = std::chrono::seconds(30);
  options.pacer = &pacer;
  options.retryPause = std::chrono::milliseconds(10);
  const Lookup lookup = [](const query::QueryInput& input) { return query::RunQueryInUtf8(input); };
  Events events;

  const RoundResult round = RefreshRound(store, lookup, events, options);
  EXPECT_TRUE(events.failed.empty());
  EXPECT_EQ(CouriersAsked(sim, "75100000000001"), std::vector<std::string>{"zhongtong"});
  EXPECT_EQ(CouriersAsked(sim, "433000000000002"), (std::vector<std::string>{"yunda", "shentong"}));
  EXPECT_EQ(CouriersAsked(sim, "400000000003"),
            (std::vector<std::string>{"zhongtong", "yuantong", "shentong"}));
  EXPECT_EQ(CouriersAsked(sim, "400000000006"),
            (std::vector<std::string>{"zhongtong", "yuantong", "shentong"}));
  EXPECT_EQ(events.found, (std::vector<std::string>{"75100000000001 zhongtong",
                                                    "433000000000002 shentong",
                                                    "400000000003 shentong"}));
  EXPECT_EQ(round.found.size(), 3u);
  ASSERT_EQ(events.changes.size(), 3u);
  EXPECT_EQ(events.changes[0].newLines.size(), 5u);  // 1234567890's record
  EXPECT_EQ(events.changes[1].newLines.size(), 2u);  // 9876543210's
  for (const Change& change : events.changes) EXPECT_TRUE(change.courierFound);
  const Parcel waiting = store.FindByNumber("400000000006").at(0);
  EXPECT_FALSE(waiting.courierSettled);
  EXPECT_EQ(waiting.courier, "shunfeng");
  // Every query took its slot of the site's pace.
  ASSERT_TRUE(store.PaceOf(sim.host()));
  EXPECT_GT(store.PaceOf(sim.host())->nextSlotMs, 0);

  // Each later check asks the next candidate, until the owner answers.
  options.only = {waiting.id};
  RefreshRound(store, lookup, events, options);
  EXPECT_EQ(CouriersAsked(sim, "400000000006").back(), "shunfeng");
  const RoundResult last = RefreshRound(store, lookup, events, options);
  EXPECT_EQ(CouriersAsked(sim, "400000000006").size(), 5u);
  EXPECT_EQ(CouriersAsked(sim, "400000000006").back(), "tiantian");
  ASSERT_EQ(last.found.size(), 1u);
  EXPECT_EQ(last.found[0].courier, "tiantian");
  EXPECT_TRUE(last.found[0].courierSettled);
  EXPECT_EQ(events.changes.back().newLines.size(), 4u);  // 5550001111's record
  EXPECT_EQ(store.Find(waiting.id)->state, State::Delivered);  // collected from the locker
}

}  // namespace
}  // namespace eq::parcels
