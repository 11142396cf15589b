/*
 * Feeds parcel histories to the scheduling rules and checks when each parcel is next due and which
 * state it is then in. The bulk is one table: a row gives times relative to the last check,
 * ParcelOf turns them into a Parcel with absolute times, and PlanFor's answer is compared again as
 * a wait after that check. Two smaller tests set Parcel fields by hand and change them step by
 * step, so their lines depend on their order. They cover the helpers around the plan: IsTracked,
 * StuckDays and DueWithin. Times are fixed numbers, never the machine's clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "parcels/parcels.h"
#include "parcels/schedule.h"

namespace eq::parcels {
namespace {

// The unit is the second, for points in time and waits alike. A "- 1" in a row below is therefore
// one second short of a limit.
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;
// 2026-12-01 12:00 in China (04:00 UTC): the couriers are out.
constexpr std::int64_t kNoon = 1796097600;
// 23:00 in China the same day: nothing is brought to the door.
constexpr std::int64_t kNight = kNoon + 11 * kHour;

using query::Kind;

// A parcel's history as the rules see it: added `age` before its last check at `checked`, its
// last change `quiet` before that check (none when it never changed).
struct History {
  // Shown by the trace when a check fails; it has no part in building the parcel.
  const char* name;
  State state;
  // Without a default, so that each row says how its last check ended; nullopt is for the parcel
  // that was never checked.
  std::optional<Kind> kind;
  // The wording alone can decide the wait. With all else equal, two hours after arriving at 北京转运中心
  // the wait is 3 h, but at 北京朝阳望京营业部 it is 28 minutes.
  const char* latest = "";
  // Drives the waits of a pending parcel: with NoRecord, 4 misses give 8 h, and 5 give 12 h where
  // doubling would give 16. With WrongNumber, 3 or more make it invalid.
  int misses = 0;
  // Noon by default, so a row that leaves this out is judged in the daytime. Zero stands for a
  // parcel never checked.
  std::int64_t checked = kNoon;
  // Counted backwards from the check, so a negative age puts the adding after it. The never
  // checked row needs that: checked 0 and age -kNoon give added = kNoon.
  std::int64_t age = kDay;
  // None and zero differ. None leaves the parcel without a change, and its silence then runs from
  // the adding: "picked up, never moved" is 5 days old and gets the 6 h of a stuck parcel. Zero
  // means that it changed at the very check.
  std::optional<std::int64_t> quiet = std::nullopt;
};

// Leaves parcel.due alone, since the due time is what PlanFor has to work out.
Parcel ParcelOf(const History& history) {
  Parcel parcel;
  parcel.state = history.state;
  parcel.checkKind = history.kind;
  parcel.latest = history.latest;
  parcel.misses = history.misses;
  parcel.checked = history.checked;
  parcel.added = history.checked - history.age;
  // Asks whether a value is present, not whether it is nonzero: the "sent on" row has quiet 0 and
  // must get changed = checked, from which its 5 h wait counts.
  if (history.quiet) parcel.changed = history.checked - *history.quiet;
  return parcel;
}

// What a plan is held to exactly. Its rule text is only required not to be empty.
struct Expected {
  // In the never checked row only the presence of a value matters, as that row's due time is
  // compared with the adding instead.
  std::optional<std::int64_t> wait;  // after the check; none: never again
  // The state after planning, which can differ from the one in the history: a third wrong number
  // turns Pending into Invalid, and 30 silent days turn InTransit into Expired.
  State state;
};

// Limits are pinned from both sides, so moving one means changing two rows. A parcel silent for 3
// days less a second waits 3 h, and at 3 days exactly 6 h. Where rules meet, the numbers show
// which wins: 59 minutes out of a hub leaves 4 h 1 min of the 5 h leg, but after 4 h 59 min the
// wait is 3 h, not the one minute left.
TEST(PlanFor, ATableOfHistoriesAndTheirNextChecks) {
  // Rows are filled by position and fields left off at the end take their defaults. A new History
  // field belongs at the end; put in the middle, it would shift the values of the longer rows.
  const std::pair<History, Expected> cases[] = {
      // Done with.
      {{"delivered", State::Delivered, Kind::Result, "已签收", 0, kNoon, kDay, kHour},
       {std::nullopt, State::Delivered}},
      {{"invalid stays so", State::Invalid, Kind::WrongNumber, "", 3}, {std::nullopt, State::Invalid}},
      {{"expired stays so", State::Expired, Kind::Result, "到达", 0, kNoon, 40 * kDay, 31 * kDay},
       {std::nullopt, State::Expired}},
      // A new parcel: at once, whenever it was added.
      {{"never checked", State::Pending, std::nullopt, "", 0, 0, -kNoon}, {kNoon, State::Pending}},
      // Numbers without a record: an hour, doubling to 12 h.
      {{"no record, first", State::Pending, Kind::NoRecord, "", 1}, {kHour, State::Pending}},
      {{"no record, second", State::Pending, Kind::NoRecord, "", 2}, {2 * kHour, State::Pending}},
      {{"no record, fourth", State::Pending, Kind::NoRecord, "", 4}, {8 * kHour, State::Pending}},
      {{"no record, fifth", State::Pending, Kind::NoRecord, "", 5}, {12 * kHour, State::Pending}},
      {{"no record, sixth", State::Pending, Kind::NoRecord, "", 6}, {12 * kHour, State::Pending}},
      {{"no record, tenth", State::Pending, Kind::NoRecord, "", 10}, {12 * kHour, State::Pending}},
      {{"pending, the site down", State::Pending, Kind::NoAnswer, "", 0}, {kHour, State::Pending}},
      {{"pending, no record after a failure", State::Pending, Kind::NoAnswer, "", 4},
       {kHour, State::Pending}},
      // Wrong numbers: a day apart, three times, then invalid.
      {{"wrong number, first", State::Pending, Kind::WrongNumber, "", 1}, {kDay, State::Pending}},
      {{"wrong number, second", State::Pending, Kind::WrongNumber, "", 2}, {kDay, State::Pending}},
      {{"wrong number, third", State::Pending, Kind::WrongNumber, "", 3}, {std::nullopt, State::Invalid}},
      {{"bad input, third", State::Pending, Kind::BadInput, "", 3}, {std::nullopt, State::Invalid}},
      {{"wrong number after no records", State::Pending, Kind::WrongNumber, "", 4},
       {std::nullopt, State::Invalid}},
      // A number the site called wrong once it had events is not thrown away.
      {{"wrong number of a moving parcel", State::InTransit, Kind::WrongNumber, "快件已到达 北京", 3,
        kNoon, kDay, 5 * kHour},
       {3 * kHour, State::InTransit}},
      // On its way.
      {{"in transit", State::InTransit, Kind::Result, "快件已到达 北京转运中心", 0, kNoon, kDay, 5 * kHour},
       {3 * kHour, State::InTransit}},
      // A leg begun (collected, or out of a place): the next scan is 5 h off at the least.
      {{"just picked up", State::PickedUp, Kind::Result, "已揽收", 0, kNoon, kDay, 30 * kMinute},
       {4 * kHour + 30 * kMinute, State::PickedUp}},
      {{"picked up 2 h ago", State::PickedUp, Kind::Result, "已揽收", 0, kNoon, kDay, 2 * kHour},
       {3 * kHour, State::PickedUp}},
      {{"picked up 5 h ago", State::PickedUp, Kind::Result, "已揽收", 0, kNoon, kDay, 5 * kHour},
       {3 * kHour, State::PickedUp}},
      {{"just left a hub", State::InTransit, Kind::Result, "【杭州转运中心】已发出", 0, kNoon, kDay, 59 * kMinute},
       {4 * kHour + kMinute, State::InTransit}},
      {{"sent on", State::InTransit, Kind::Result, "快件已发往 北京", 0, kNoon, kDay, 0},
       {5 * kHour, State::InTransit}},
      {{"left a hub 4:59 ago", State::InTransit, Kind::Result, "已发出", 0, kNoon, kDay, 5 * kHour - kMinute},
       {3 * kHour, State::InTransit}},
      {{"left a hub 5 h ago", State::InTransit, Kind::Result, "已发出", 0, kNoon, kDay, 5 * kHour},
       {3 * kHour, State::InTransit}},
      {{"arrived at a hub just now", State::InTransit, Kind::Result, "快件已到达【北京转运中心】", 0, kNoon,
        kDay, 10 * kMinute},
       {3 * kHour, State::InTransit}},
      {{"at the last stop", State::InTransit, Kind::Result, "快件已到达【北京朝阳望京营业部】", 0, kNoon,
        kDay, 2 * kHour},
       {28 * kMinute, State::InTransit}},
      // Arrived in the evening: it goes out with the morning's run, at 07:00.
      {{"at the last stop at night", State::InTransit, Kind::Result, "快件已到达【朝阳网点】", 0,
        kNight, kDay, 2 * kHour},
       {8 * kHour, State::InTransit}},
      {{"at the last stop since 17:00", State::InTransit, Kind::Result, "快件已到达【朝阳网点】", 0,
        kNoon + 5 * kHour, kDay, 0},
       {14 * kHour, State::InTransit}},
      {{"at the last stop since 15:59", State::InTransit, Kind::Result, "快件已到达【朝阳网点】", 0,
        kNoon + 4 * kHour - 60, kDay, 0},
       {28 * kMinute, State::InTransit}},
      {{"at the last stop since 16:00", State::InTransit, Kind::Result, "快件已到达【朝阳网点】", 0,
        kNoon + 4 * kHour, kDay, 0},
       {15 * kHour, State::InTransit}},
      {{"at the last stop since last evening, at 07:00", State::InTransit, Kind::Result,
        "快件已到达【朝阳网点】", 0, kNoon + 19 * kHour, kDay, 14 * kHour},
       {28 * kMinute, State::InTransit}},
      // The arrival's own time counts, when the line gives one: seen late, it may have come by
      // day, or before a morning run that has begun since.
      {{"arrived 15:30, seen 16:30", State::InTransit, Kind::Result,
        "2026-12-01 15:30 快件已到达【朝阳网点】", 0, kNoon + 4 * kHour + 30 * kMinute, kDay, 0},
       {28 * kMinute, State::InTransit}},
      {{"arrived 17:00, seen 17:30", State::InTransit, Kind::Result,
        "2026-12-01 17:00 快件已到达【朝阳网点】", 0, kNoon + 5 * kHour + 30 * kMinute, kDay, 0},
       {13 * kHour + 30 * kMinute, State::InTransit}},
      {{"arrived 07:10, seen 16:30", State::InTransit, Kind::Result,
        "2026-12-01 07:10 快件已到达【朝阳网点】", 0, kNoon + 4 * kHour + 30 * kMinute, kDay, 0},
       {28 * kMinute, State::InTransit}},
      {{"arrived 06:31, seen 07:43", State::InTransit, Kind::Result,
        "2026-12-02 06:31 快件已到达【朝阳网点】", 0, kNoon + 19 * kHour + 43 * kMinute, kDay, 0},
       {28 * kMinute, State::InTransit}},
      {{"arrived 05:00, seen 06:00", State::InTransit, Kind::Result,
        "2026-12-02 05:00 快件已到达【朝阳网点】", 0, kNoon + 18 * kHour, kDay, 0},
       {kHour, State::InTransit}},
      {{"at the last stop before dawn", State::InTransit, Kind::Result, "快件已到达【朝阳网点】", 0,
        kNoon + 18 * kHour, kDay, 2 * kHour},
       {kHour, State::InTransit}},
      {{"bound for the last stop", State::InTransit, Kind::Result,
        "【北京转运中心】已发出，下一站【北京朝阳望京营业部】", 0, kNoon, kDay, 2 * kHour},
       {2 * kHour, State::InTransit}},
      {{"bound for the last stop at night", State::InTransit, Kind::Result, "发往 朝阳网点", 0, kNight,
        kDay, 2 * kHour},
       {2 * kHour, State::InTransit}},
      {{"bound for a hub", State::InTransit, Kind::Result, "营业部 已发出，下一站【北京转运中心】", 0,
        kNoon, kDay, kHour},
       {4 * kHour, State::InTransit}},
      {{"bound for the last stop since yesterday", State::InTransit, Kind::Result, "发往 朝阳网点", 0,
        kNoon, 3 * kDay, kDay},
       {3 * kHour, State::InTransit}},
      {{"a hub is no last stop", State::InTransit, Kind::Result, "快件已到达【北京转运中心】", 0, kNoon,
        kDay, 2 * kHour},
       {3 * kHour, State::InTransit}},
      {{"out for delivery", State::OutForDelivery, Kind::Result, "派件中", 0, kNoon, kDay, 2 * kHour},
       {28 * kMinute, State::OutForDelivery}},
      {{"out for delivery at night", State::OutForDelivery, Kind::Result, "派件中", 0, kNight, kDay,
        2 * kHour},
       {3 * kHour, State::OutForDelivery}},
      {{"out for delivery at 06:30", State::OutForDelivery, Kind::Result, "派件中", 0,
        kNoon + 18 * kHour + 30 * kMinute, kDay, 2 * kHour},
       {30 * kMinute, State::OutForDelivery}},
      {{"out for delivery at 22:00", State::OutForDelivery, Kind::Result, "派件中", 0,
        kNoon + 10 * kHour, kDay, 2 * kHour},
       {3 * kHour, State::OutForDelivery}},
      // A failed delivery at the outlet is an exception, not a parcel about to go out.
      {{"an exception at the last stop", State::Exception, Kind::Result,
        "快件已到达【朝阳营业部】，派送不成功", 0, kNoon, kDay, kHour},
       {6 * kHour, State::Exception}},
      {{"out for delivery at 21:59", State::OutForDelivery, Kind::Result, "派件中", 0,
        kNoon + 10 * kHour - kMinute, kDay, 2 * kHour},
       {28 * kMinute, State::OutForDelivery}},
      {{"out for delivery at 07:00", State::OutForDelivery, Kind::Result, "派件中", 0,
        kNoon + 19 * kHour, kDay, 2 * kHour},
       {28 * kMinute, State::OutForDelivery}},
      {{"awaiting pickup", State::AwaitingPickup, Kind::Result, "已放入丰巢智能柜", 0, kNoon, 10 * kDay,
        9 * kDay},
       {3 * kHour, State::AwaitingPickup}},
      {{"exception", State::Exception, Kind::Result, "派送不成功", 0, kNoon, 10 * kDay, 5 * kDay},
       {6 * kHour, State::Exception}},
      // Stuck: on its way without news for three days.
      {{"nearly stuck", State::InTransit, Kind::Result, "已发出", 0, kNoon, 4 * kDay, 3 * kDay - 1},
       {3 * kHour, State::InTransit}},
      {{"stuck", State::InTransit, Kind::Result, "已发出", 0, kNoon, 4 * kDay, 3 * kDay},
       {6 * kHour, State::InTransit}},
      {{"stuck at the last stop", State::InTransit, Kind::Result, "到达【朝阳营业部】", 0, kNoon, 9 * kDay,
        8 * kDay},
       {6 * kHour, State::InTransit}},
      {{"at the last stop since yesterday", State::InTransit, Kind::Result, "到达【朝阳营业部】", 0, kNoon,
        9 * kDay, kDay},
       {3 * kHour, State::InTransit}},
      {{"out for delivery since yesterday", State::OutForDelivery, Kind::Result, "派件中", 0, kNoon,
        9 * kDay, kDay},
       {3 * kHour, State::OutForDelivery}},
      {{"out for delivery nearly a day", State::OutForDelivery, Kind::Result, "派件中", 0, kNoon,
        9 * kDay, kDay - 1},
       {28 * kMinute, State::OutForDelivery}},
      {{"picked up, never moved", State::PickedUp, Kind::Result, "已揽收", 0, kNoon, 5 * kDay},
       {6 * kHour, State::PickedUp}},
      // No news for 30 days: expired, whatever it was.
      {{"silent a month", State::InTransit, Kind::Result, "已发出", 0, kNoon, 40 * kDay, 30 * kDay},
       {std::nullopt, State::Expired}},
      {{"silent nearly a month", State::InTransit, Kind::Result, "已发出", 0, kNoon, 40 * kDay,
        30 * kDay - 1},
       {6 * kHour, State::InTransit}},
      {{"never a record in a month", State::Pending, Kind::NoRecord, "", 60, kNoon, 30 * kDay},
       {std::nullopt, State::Expired}},
      {{"waiting at a locker a month", State::AwaitingPickup, Kind::Result, "驿站", 0, kNoon, 31 * kDay,
        30 * kDay},
       {std::nullopt, State::Expired}},
  };
  // Each row builds its own parcel, so rows can be added or reordered freely.
  for (const auto& [history, expected] : cases) {
    SCOPED_TRACE(history.name);
    const Parcel parcel = ParcelOf(history);
    // No current time is passed in. The hour of day a row is about comes from checked: kNight is
    // 23:00, and its 8 h wait at the last stop ends at 07:00.
    const Plan plan = PlanFor(parcel);
    // Holds for finished parcels too: a plan without a next check still has to name its rule.
    EXPECT_FALSE(plan.rule.empty());
    EXPECT_EQ(plan.state, expected.state);
    if (!expected.wait) {
      EXPECT_EQ(plan.due, std::nullopt);
    } else if (parcel.checked == 0) {
      // There is no check to count a wait from, so the due time must be the moment of adding
      // itself.
      EXPECT_EQ(plan.due, parcel.added);
    } else {
      // Has to be an ASSERT, because the next line dereferences the optional. When it fails, the
      // test ends there and the remaining rows are not run.
      ASSERT_TRUE(plan.due.has_value());
      // Compared as a difference, so a failure prints two waits in seconds, such as 10800 for 3 h,
      // rather than two long timestamps.
      EXPECT_EQ(*plan.due - parcel.checked, *expected.wait);
    }
  }
}

// The states are listed by hand in two groups, so a newly added state is not covered until it is
// put into one of them.
TEST(PlanFor, TrackedStatesAndStuckDays) {
  for (const State state : {State::Delivered, State::Invalid, State::Expired}) {
    // The loop has no trace, so the name is appended to tell which state failed.
    EXPECT_FALSE(IsTracked(state)) << StateName(state);
  }
  for (const State state : {State::Pending, State::PickedUp, State::InTransit, State::OutForDelivery,
                            State::Exception, State::AwaitingPickup}) {
    EXPECT_TRUE(IsTracked(state)) << StateName(state);
  }
  // One parcel serves all the StuckDays checks below. It starts without a change, so the days
  // first count from added.
  Parcel parcel;
  parcel.state = State::InTransit;
  parcel.added = kNoon;
  // Gives 0 and not 2: below three full days a parcel does not count as stuck at all.
  EXPECT_EQ(StuckDays(parcel, kNoon + 3 * kDay - 1), 0);
  EXPECT_EQ(StuckDays(parcel, kNoon + 3 * kDay), 3);
  // Seven days and all but one second of the eighth: whole days, rounded down.
  EXPECT_EQ(StuckDays(parcel, kNoon + 7 * kDay + kDay - 1), 7);
  parcel.changed = kNoon + kDay;  // the last change counts, not the adding
  // The same moment gave 3 above, but now lies only two days after the change.
  EXPECT_EQ(StuckDays(parcel, kNoon + 3 * kDay), 0);
  EXPECT_EQ(StuckDays(parcel, kNoon + 4 * kDay), 3);
  // Eight days have passed since the change by the time asked about, yet the answer is 0, so the
  // state matters and not just the silence.
  parcel.state = State::OutForDelivery;
  EXPECT_EQ(StuckDays(parcel, kNoon + 9 * kDay), 0);
}

// The bound counts from the last check and can only bring a due time forward. The due time is set
// by hand here, so PlanFor has no part in the result.
TEST(DueWithin, TheLongestWaitBoundsEveryRule) {
  Parcel parcel;
  parcel.state = State::Exception;
  parcel.checked = kNoon;
  parcel.due = kNoon + 6 * kHour;
  // The bound would allow noon plus 24 h; the stored due time is earlier and stays.
  EXPECT_EQ(DueWithin(parcel, std::chrono::hours(24)), kNoon + 6 * kHour);
  // Now the bound is the earlier of the two: 30 minutes after the check instead of 6 h.
  EXPECT_EQ(DueWithin(parcel, std::chrono::minutes(30)), kNoon + 30 * kMinute);
  parcel.checked = 0;  // never checked: due as added, however short the bound
  parcel.due = kNoon - kDay;
  // Bounding from a check at 0 would give 1, a second after the epoch. The stored time has to come
  // back unchanged, even though it lies in the past.
  EXPECT_EQ(DueWithin(parcel, std::chrono::seconds(1)), kNoon - kDay);
  // The due time from above is still set, so this shows that a finished state alone is enough to
  // get none.
  parcel.state = State::Delivered;
  EXPECT_EQ(DueWithin(parcel, std::chrono::seconds(1)), std::nullopt);
  // Back to a tracked state, so that the last result comes from the missing due time and not from
  // the state.
  parcel.state = State::InTransit;
  // A bound shortens a wait but does not create one: without a due time the answer stays none.
  parcel.due.reset();
  EXPECT_EQ(DueWithin(parcel, std::chrono::seconds(1)), std::nullopt);
}

}  // namespace
}  // namespace eq::parcels
