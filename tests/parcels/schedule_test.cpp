#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
// last change `quiet` before that check (none when it never changed). With `events`, the latest
// of them is its latest event, and the rules read them all.
struct History {
  const char* name;
  State state;
  std::optional<Kind> kind;
  const char* latest = "";
  int misses = 0;
  std::int64_t checked = kNoon;
  std::int64_t age = kDay;
  std::optional<std::int64_t> quiet = std::nullopt;
  std::vector<std::string> events = {};
};

Parcel ParcelOf(const History& history) {
  Parcel parcel;
  parcel.state = history.state;
  parcel.checkKind = history.kind;
  parcel.latest = history.events.empty() ? history.latest : history.events.back();
  parcel.misses = history.misses;
  parcel.checked = history.checked;
  parcel.added = history.checked - history.age;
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

// A parcel's events in the order seen: picked up, through two hubs, then `last`.
std::vector<std::string> ThroughHubs(std::vector<std::string> last) {
  std::vector<std::string> events = {"【贵港市】 【桂平】 的 冯鑫华 已揽收", "【南宁市】 快件到达 【南宁中转】",
                                     "【南宁市】 快件离开 【南宁中转】 发往 【南昌中转部】",
                                     "【南昌市】 快件到达 【南昌中转部】"};
  events.insert(events.end(), last.begin(), last.end());
  return events;
}

TEST(PlanFor, ATableOfHistoriesAndTheirNextChecks) {
  constexpr std::int64_t kEvening = kNoon + 9 * kHour;  // 21:00
  constexpr std::int64_t kDawn = kNoon + 17 * kHour;    // 05:00 the next day
  const std::pair<History, Expected> cases[] = {
      // Done with.
      {{"delivered", State::Delivered, Kind::Result, "已签收", 0, kNoon, kDay, kHour},
       {std::nullopt, State::Delivered}},
      {{"invalid stays so", State::Invalid, Kind::WrongNumber, "", 3}, {std::nullopt, State::Invalid}},
      {{"expired stays so", State::Expired, Kind::Result, "到达", 0, kNoon, 40 * kDay, 31 * kDay},
       {std::nullopt, State::Expired}},
      // A new parcel: at once, whenever it was added.
      {{"never checked", State::Pending, std::nullopt, "", 0, 0, -kNoon}, {kNoon, State::Pending}},
      // Numbers without a record: an hour, doubling to 6 h.
      {{"no record, first", State::Pending, Kind::NoRecord, "", 1}, {kHour, State::Pending}},
      {{"no record, second", State::Pending, Kind::NoRecord, "", 2}, {2 * kHour, State::Pending}},
      {{"no record, third", State::Pending, Kind::NoRecord, "", 3}, {4 * kHour, State::Pending}},
      {{"no record, fourth", State::Pending, Kind::NoRecord, "", 4}, {6 * kHour, State::Pending}},
      {{"no record, tenth", State::Pending, Kind::NoRecord, "", 10}, {6 * kHour, State::Pending}},
      {{"pending, the site down", State::Pending, Kind::NoAnswer, "", 0}, {kHour, State::Pending}},
      {{"pending, no record after a failure", State::Pending, Kind::NoAnswer, "", 4},
       {kHour, State::Pending}},
      // An order waiting for the courier: as long as it has waited, from an hour to 6 h.
      {{"an order, just placed", State::Pending, Kind::Result, "商品已经下单", 0, kNoon, kDay, 0},
       {kHour, State::Pending}},
      {{"an order, 3 h old", State::Pending, Kind::Result, "包裹正在等待揽收", 0, kNoon, kDay, 3 * kHour},
       {3 * kHour, State::Pending}},
      {{"an order, since yesterday", State::Pending, Kind::Result, "揽收任务已分配给邓洁", 0, kNoon, kDay,
        20 * kHour},
       {6 * kHour, State::Pending}},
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
      // On its way: every 3 h, day and night, just after a pickup or a departure too, since a
      // leg may last only 2 h.
      {{"in transit", State::InTransit, Kind::Result, "快件已到达 北京转运中心", 0, kNoon, kDay, 5 * kHour},
       {3 * kHour, State::InTransit}},
      {{"just picked up", State::PickedUp, Kind::Result, "已揽收", 0, kNoon, kDay, 30 * kMinute},
       {3 * kHour, State::PickedUp}},
      {{"just left a hub", State::InTransit, Kind::Result, "【杭州转运中心】已发出", 0, kNoon, kDay, 0},
       {3 * kHour, State::InTransit}},
      {{"just left a hub at night", State::InTransit, Kind::Result, "【杭州转运中心】已发出", 0, kNight, kDay, 0},
       {3 * kHour, State::InTransit}},
      {{"a hub is no last stop", State::InTransit, Kind::Result, "快件已到达【北京转运中心】", 0, kNoon,
        kDay, 2 * kHour},
       {3 * kHour, State::InTransit}},
      // At the outlet that delivers it: every 28 min while the runs go out, 06:00 to 21:00, then
      // from 06:00.
      {{"at the last stop", State::InTransit, Kind::Result, "快件已到达【北京朝阳望京营业部】", 0, kNoon,
        kDay, 2 * kHour},
       {28 * kMinute, State::InTransit}},
      {{"at the last stop at 20:59", State::InTransit, Kind::Result, "快件到达 【北京海淀七街营业点】", 0,
        kEvening - kMinute, kDay, 0},
       {28 * kMinute, State::InTransit}},
      {{"at the last stop at 21:00", State::InTransit, Kind::Result, "快件到达 【北京海淀七街营业点】", 0,
        kEvening, kDay, 0},
       {9 * kHour, State::InTransit}},
      {{"at the last stop at 05:00", State::InTransit, Kind::Result, "快件已到达【朝阳网点】", 0, kDawn,
        kDay, 2 * kHour},
       {kHour, State::InTransit}},
      {{"at the last stop at 06:00", State::InTransit, Kind::Result, "快件已到达【朝阳网点】", 0,
        kDawn + kHour, kDay, 0},
       {28 * kMinute, State::InTransit}},
      {{"at the last stop since yesterday", State::InTransit, Kind::Result, "到达【朝阳营业部】", 0, kNoon,
        9 * kDay, kDay},
       {3 * kHour, State::InTransit}},
      // Bound for it: by day every hour, at night every 3 h.
      {{"bound for the last stop", State::InTransit, Kind::Result,
        "【北京转运中心】已发出，下一站【北京朝阳望京营业部】", 0, kNoon, kDay, 2 * kHour},
       {kHour, State::InTransit}},
      {{"bound for the last stop at night", State::InTransit, Kind::Result,
        "【北京转运中心】已发出，下一站【北京朝阳望京营业部】", 0, kNight, kDay, 2 * kHour},
       {3 * kHour, State::InTransit}},
      {{"bound for the last stop at 05:00", State::InTransit, Kind::Result,
        "【北京转运中心】已发出，下一站【北京朝阳望京营业部】", 0, kDawn, kDay, 0},
       {kHour, State::InTransit}},
      {{"bound for the last stop since yesterday", State::InTransit, Kind::Result,
        "【北京转运中心】已发出，下一站【北京朝阳望京营业部】", 0, kNoon, 3 * kDay, kDay},
       {3 * kHour, State::InTransit}},
      // A pickup's next stop is where the evening's dispatch goes: no run to the door before it.
      {{"picked up, bound for an outlet", State::PickedUp, Kind::Result,
        "【朝阳望京营业部】已揽收，下一站【朝阳酒仙桥营业部】", 0, kNoon, kDay, kHour},
       {3 * kHour, State::PickedUp}},
      {{"bound for a hub", State::InTransit, Kind::Result, "营业部 已发出，下一站【北京转运中心】", 0,
        kNoon, kDay, kHour},
       {3 * kHour, State::InTransit}},
      {{"bound for a city", State::InTransit, Kind::Result, "离开杭州市 发往西安市", 0, kNoon, kDay, kHour},
       {3 * kHour, State::InTransit}},
      {{"bound for the next stop", State::InTransit, Kind::Result,
        "快件在【深圳总集散中心】装车，已发往下一站", 0, kNoon, kDay, kHour},
       {3 * kHour, State::InTransit}},
      // Out for delivery: every 28 min from 06:00 until the doors close at 23:00.
      {{"out for delivery", State::OutForDelivery, Kind::Result, "派件中", 0, kNoon, kDay, 2 * kHour},
       {28 * kMinute, State::OutForDelivery}},
      {{"out for delivery at 22:59", State::OutForDelivery, Kind::Result, "派件中", 0,
        kNoon + 11 * kHour - kMinute, kDay, 2 * kHour},
       {28 * kMinute, State::OutForDelivery}},
      {{"out for delivery at 23:00", State::OutForDelivery, Kind::Result, "派件中", 0, kNight, kDay,
        2 * kHour},
       {7 * kHour, State::OutForDelivery}},
      {{"out for delivery at 05:30", State::OutForDelivery, Kind::Result, "派件中", 0,
        kDawn + 30 * kMinute, kDay, 2 * kHour},
       {30 * kMinute, State::OutForDelivery}},
      {{"out for delivery since yesterday", State::OutForDelivery, Kind::Result, "派件中", 0, kNoon,
        9 * kDay, kDay},
       {3 * kHour, State::OutForDelivery}},
      {{"out for delivery nearly a day", State::OutForDelivery, Kind::Result, "派件中", 0, kNoon,
        9 * kDay, kDay - 1},
       {28 * kMinute, State::OutForDelivery}},
      // Trouble: settled by people, every 6 h; a try at the door that failed goes out again with
      // a run, as from the outlet.
      {{"exception", State::Exception, Kind::Result, "派送不成功", 0, kNoon, 10 * kDay, 2 * kDay},
       {6 * kHour, State::Exception}},
      {{"an exception at the last stop, its events unread", State::Exception, Kind::Result,
        "快件已到达【朝阳营业部】，派送不成功", 0, kNoon, kDay, kHour},
       {6 * kHour, State::Exception}},
      {{"a failed try", State::Exception, Kind::Result, "", 0, kNoon, kDay, kHour,
        {"已揽收", "【朝阳营业部】派件员：张三 正在为您派件", "快件派送不成功，电话无人接听，明日再次派送"}},
       {28 * kMinute, State::Exception}},
      {{"a failed try at night", State::Exception, Kind::Result, "", 0, kNight, kDay, kHour,
        {"【朝阳营业部】派件员：张三 正在为您派件", "快件派送不成功，电话无人接听，明日再次派送"}},
       {7 * kHour, State::Exception}},
      {{"trouble on the way", State::Exception, Kind::Result, "", 0, kNoon, kDay, kHour,
        {"已揽收", "【南京市】快件滞留在南京转运中心，原因：天气"}},
       {6 * kHour, State::Exception}},
      // At a locker or a station: every 28 min from 07:00 to 23:00 in its first 12 h there, then
      // every 3 h; after 3 days without news, no longer checked.
      {{"awaiting pickup", State::AwaitingPickup, Kind::Result, "已放入丰巢智能柜", 0, kNoon, kDay, kHour},
       {28 * kMinute, State::AwaitingPickup}},
      {{"awaiting pickup at 06:30", State::AwaitingPickup, Kind::Result, "已放入丰巢智能柜", 0,
        kDawn + 90 * kMinute, kDay, kHour},
       {30 * kMinute, State::AwaitingPickup}},
      {{"awaiting pickup at 23:00", State::AwaitingPickup, Kind::Result, "已放入丰巢智能柜", 0, kNight,
        kDay, kHour},
       {3 * kHour, State::AwaitingPickup}},
      {{"awaiting pickup 12 h", State::AwaitingPickup, Kind::Result, "已放入丰巢智能柜", 0, kNoon, kDay,
        12 * kHour},
       {3 * kHour, State::AwaitingPickup}},
      {{"awaiting pickup nearly 12 h", State::AwaitingPickup, Kind::Result, "已放入丰巢智能柜", 0, kNoon,
        kDay, 12 * kHour - 1},
       {28 * kMinute, State::AwaitingPickup}},
      {{"awaiting pickup nearly 3 days", State::AwaitingPickup, Kind::Result, "已放入丰巢智能柜", 0, kNoon,
        10 * kDay, 3 * kDay - 1},
       {3 * kHour, State::AwaitingPickup}},
      {{"awaiting pickup 3 days", State::AwaitingPickup, Kind::Result, "已放入丰巢智能柜", 0, kNoon,
        10 * kDay, 3 * kDay},
       {std::nullopt, State::AwaitingPickup}},
      // Quiet for 3 days on its way (stuck) or in trouble: once a day.
      {{"nearly stuck", State::InTransit, Kind::Result, "已发出", 0, kNoon, 4 * kDay, 3 * kDay - 1},
       {3 * kHour, State::InTransit}},
      {{"stuck", State::InTransit, Kind::Result, "已发出", 0, kNoon, 4 * kDay, 3 * kDay},
       {kDay, State::InTransit}},
      {{"stuck at the last stop", State::InTransit, Kind::Result, "到达【朝阳营业部】", 0, kNoon, 9 * kDay,
        8 * kDay},
       {kDay, State::InTransit}},
      {{"picked up, never moved", State::PickedUp, Kind::Result, "已揽收", 0, kNoon, 5 * kDay},
       {kDay, State::PickedUp}},
      {{"an exception quiet 3 days", State::Exception, Kind::Result, "问题件", 0, kNoon, 5 * kDay, 3 * kDay},
       {kDay, State::Exception}},
      {{"an exception quiet nearly 3 days", State::Exception, Kind::Result, "问题件", 0, kNoon, 5 * kDay,
        3 * kDay - 1},
       {6 * kHour, State::Exception}},
      // No news for 30 days: expired, whatever it was.
      {{"silent a month", State::InTransit, Kind::Result, "已发出", 0, kNoon, 40 * kDay, 30 * kDay},
       {std::nullopt, State::Expired}},
      {{"silent nearly a month", State::InTransit, Kind::Result, "已发出", 0, kNoon, 40 * kDay,
        30 * kDay - 1},
       {kDay, State::InTransit}},
      {{"never a record in a month", State::Pending, Kind::NoRecord, "", 60, kNoon, 30 * kDay},
       {std::nullopt, State::Expired}},
      {{"waiting at a locker a month", State::AwaitingPickup, Kind::Result, "驿站", 0, kNoon, 31 * kDay,
        30 * kDay},
       {std::nullopt, State::Expired}},
      // The last stop by what came before it: any place past a hub, an outlet by its name
      // anywhere but where the parcel was picked up.
      {{"a bare name past the hubs", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        ThroughHubs({"【南昌市】 快件离开 【南昌中转部】 发往 【九江星子】", "【九江市】 快件到达 【九江星子】"})},
       {28 * kMinute, State::InTransit}},
      {{"bound for a bare name past the hubs", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        ThroughHubs({"【南昌市】 快件离开 【南昌中转部】 发往 【九江星子】"})},
       {kHour, State::InTransit}},
      {{"a bare name with no hub before", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        {"已揽收", "快件到达 【九江星子】"}},
       {3 * kHour, State::InTransit}},
      {{"a company that took it in, past a hub", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        {"【广东省东莞市虎门公司】 已收件", "【虎门转运中心】 已收入",
         "【虎门转运中心】 已发出 下一站 【广东省广州市白云龙归公司】", "【广东省广州市白云龙归公司】 已收入"}},
       {28 * kMinute, State::InTransit}},
      {{"a hub that took it in", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        {"【广东省东莞市虎门公司】 已收件", "【虎门转运中心】 已收入"}},
       {3 * kHour, State::InTransit}},
      {{"the outlet it was picked up at", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        {"您的快件已由【广元苍溪营业部】揽收完成", "您的快件已到达【广元苍溪营业部】"}},
       {3 * kHour, State::InTransit}},
      {{"the outlet it was picked up at took it in", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        {"您的快件已由【广元苍溪营业部】揽收完成", "您的快件在【广元苍溪营业部】收货完成"}},
       {3 * kHour, State::InTransit}},
      {{"the outlet it was picked up at, named bare then", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        {"广元苍溪营业部 已揽收", "您的快件已到达【广元苍溪营业部】"}},
       {3 * kHour, State::InTransit}},
      {{"bound for the outlet it was just picked up at", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        {"【朝阳望京营业部】的张三已揽收", "快件已发往【朝阳望京营业部】"}},
       {3 * kHour, State::InTransit}},
      {{"an outlet's own scan of an arrival, past the hubs", State::InTransit, Kind::Result, "", 0, kNoon, kDay,
        0, ThroughHubs({"江苏南京栖霞区仙林公司:到件扫描"})},
       {28 * kMinute, State::InTransit}},
      {{"another outlet of the city, no hub between", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        {"【朝阳望京营业部】已揽收", "快件已到达【朝阳酒仙桥营业部】"}},
       {28 * kMinute, State::InTransit}},
      {{"a hub named after the one before it", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        {"已收件", "快件到达【华南东莞枢纽】，上一站是【SN深圳市场部】扫描员是刘春桥"}},
       {3 * kHour, State::InTransit}},
      {{"an outlet named before the hub it came from", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        ThroughHubs({"快件到达【SN北京朝阳八里庄站010-57306488】，上一站是【北京朝阳集散】（扫描员：赵张松）"})},
       {28 * kMinute, State::InTransit}},
      {{"bound there, and the van left", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        ThroughHubs({"您的快件由【重庆分拣中心】准备发往【重庆渝北营业部】", "您的快件已发车"})},
       {kHour, State::InTransit}},
      // A name that says nothing of a place: empty, or a region's.
      {{"an empty name past the hubs", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        ThroughHubs({"快件已到达【】"})},
       {3 * kHour, State::InTransit}},
      {{"a bare name that took it in, past the hubs", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        ThroughHubs({"九江星子 已收入"})},
       {28 * kMinute, State::InTransit}},
      {{"a city past the hubs", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        ThroughHubs({"快件已到达【九江市】"})},
       {3 * kHour, State::InTransit}},
      {{"a city that took it in, past the hubs", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        ThroughHubs({"九江市 已收入"})},
       {3 * kHour, State::InTransit}},
      // A bracket left open: the name runs to the line's end.
      {{"an outlet's name in a bracket left open", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        {"已揽收", "快件到达【九江 星子营业部"}},
       {28 * kMinute, State::InTransit}},
      {{"bound there, then arrived at a hub", State::InTransit, Kind::Result, "", 0, kNoon, kDay, 0,
        ThroughHubs({"快件由【重庆转运中心】发往【重庆机场公司】", "快件已到达【重庆转运中心】"})},
       {3 * kHour, State::InTransit}},
  };
  for (const auto& [history, expected] : cases) {
    SCOPED_TRACE(history.name);
    const Parcel parcel = ParcelOf(history);
    const Plan plan = PlanFor(parcel, history.events);
    EXPECT_FALSE(plan.rule.empty());
    EXPECT_EQ(plan.state, expected.state);
    if (!expected.wait) {
      EXPECT_EQ(plan.due, std::nullopt);
    } else if (parcel.checked == 0) {
      EXPECT_EQ(plan.due, parcel.added);
    } else {
      ASSERT_TRUE(plan.due.has_value());
      EXPECT_EQ(*plan.due - parcel.checked, *expected.wait);
    }
  }
}

// The timelines of fixtures/courier_timelines.json, each oldest first, its lines as a site
// shows them (the time in front). The file's strings hold no escaped quotes but \", which this
// reader keeps as a quote.
struct RealTimeline {
  std::string id;
  std::vector<std::string> lines;
};

std::vector<RealTimeline> RealTimelines() {
  std::ifstream in(std::string(EQ_COURIER_FIXTURES) + "/courier_timelines.json", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file's strings in order; a key is the string before a colon.
  std::vector<std::string> strings;
  for (std::size_t pos = text.find('"'); pos != std::string::npos; pos = text.find('"', pos + 1)) {
    std::string value;
    for (++pos; pos < text.size() && text[pos] != '"'; ++pos) {
      if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
      value += text[pos];
    }
    strings.push_back(value);
  }
  std::vector<RealTimeline> timelines;
  std::vector<std::pair<std::string, std::string>> events;  // time, text
  const auto finish = [&](bool newestFirst) {
    if (newestFirst) std::reverse(events.begin(), events.end());
    std::stable_sort(events.begin(), events.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [time, line] : events) timelines.back().lines.push_back(time + " " + line);
    events.clear();
  };
  for (std::size_t i = 0; i + 1 < strings.size(); ++i) {
    if (strings[i] == "id") timelines.push_back({strings[i + 1], {}});
    if (strings[i] == "time") events.emplace_back(strings[i + 1], "");
    if (strings[i] == "text" && !events.empty()) events.back().second = strings[i + 1];
    if (strings[i] == "order_as_given") finish(strings[i + 1] == "newest first");
  }
  return timelines;
}

TEST(PlanFor, EveryOutletArrivalOfRealTimelinesIsTheLastStop) {
  // Read by hand: the arrivals at the outlet that delivers the parcel, as couriers word them
  // (营业部, 营业点, 揽投部, 星配站, 投递局, …公司 with 已收入, bare names, a station named before the
  // hub it came from). 韵达's 到达目的地网点，快件将很快进行派送 is out for delivery by its words.
  const std::vector<std::pair<std::string, std::string>> outlets = {
      {"ems2", "已到达【日本】投递局"},
      {"ems5", "快件到达【上海市虹口区飞虹路揽投部】"},
      {"jd4", "您的快件已到达【重庆渝北营业部】"},
      {"jd5", "您的快件已到达【重庆恒大同景国际京东星配站】"},
      {"jd5", "您的快件已到达【重庆奥园越时代京东星配站】"},
      {"sf2", "快件到达 【北京海淀七街营业点】"},
      {"sto3", "快件已到达【重庆机场公司】"},
      {"tt1", "快件到达【SN北京朝阳东郊"},
      {"tt1", "快件到达【SN北京朝阳八里庄站"},
      {"yd8", "到达目的地网点"},
      {"yto2", "【浙江省嘉兴市秀洲公司】 已收入"},
      {"yto5", "【河南省郑州市东建材公司】 已收入"},
      {"zto3", "快件到达 【九江星子】"},
      {"e1_1", "快件已经到达 【常熟天下淘宝四】"},
  };
  // And the tries at the door that failed: the parcel is back at its outlet.
  const std::vector<std::pair<std::string, std::string>> tries = {
      {"ems5", "将再次联系收件人进行投递"},
      {"zto3", "已进行【问题件】上报"},
  };
  const auto among = [](const std::vector<std::pair<std::string, std::string>>& lines, const RealTimeline& timeline,
                        const std::string& line) {
    return std::any_of(lines.begin(), lines.end(), [&](const auto& one) {
      return one.first == timeline.id && line.find(one.second) != std::string::npos;
    });
  };
  const std::vector<RealTimeline> timelines = RealTimelines();
  ASSERT_EQ(timelines.size(), 17u);  // the whole file was read
  std::size_t found = 0;
  for (const RealTimeline& timeline : timelines) {
    for (std::size_t i = 0; i < timeline.lines.size(); ++i) {
      const std::vector<std::string> events(timeline.lines.begin(), timeline.lines.begin() + i + 1);
      Parcel parcel;
      parcel.state = DeriveState(events);
      parcel.latest = events.back();
      parcel.added = kNoon - kDay;
      parcel.checked = kNoon;
      parcel.changed = kNoon;
      const bool outlet = among(outlets, timeline, parcel.latest);
      const std::string_view rule = PlanFor(parcel, events).rule;
      const bool atTheDoorStep = rule == "at the last stop" || rule == "out for delivery";
      found += outlet ? 1 : 0;
      EXPECT_EQ(atTheDoorStep,
                outlet || among(tries, timeline, parcel.latest) || parcel.state == State::OutForDelivery)
          << timeline.id << ": " << parcel.latest << " (" << rule << ")";
    }
  }
  EXPECT_EQ(found, outlets.size());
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

TEST(WaitedDays, OnlyOfAWaitTheRulesNoLongerCheck) {
  Parcel parcel;
  parcel.state = State::AwaitingPickup;
  parcel.added = kNoon - 10 * kDay;
  parcel.changed = kNoon - 4 * kDay;
  parcel.checked = kNoon;
  EXPECT_EQ(WaitedDays(parcel), 4);
  parcel.due = kNoon + kHour;  // still checked
  EXPECT_EQ(WaitedDays(parcel), 0);
  parcel.due.reset();
  parcel.state = State::Delivered;
  EXPECT_EQ(WaitedDays(parcel), 0);
  parcel.state = State::AwaitingPickup;
  parcel.checked = 0;  // never checked
  EXPECT_EQ(WaitedDays(parcel), 0);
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
