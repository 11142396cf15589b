#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "entry/number_check.h"
#include "list/refresh_plan.h"
#include "list/rows.h"

namespace eq::list {
namespace {

using parcels::Parcel;
using parcels::State;

constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kDay = 24 * 60 * 60;

Parcel Make(std::int64_t id, State state, std::int64_t changed, std::string number = "1234567890") {
  Parcel parcel;
  parcel.id = id;
  parcel.courier = "yuantong";
  parcel.number = std::move(number);
  parcel.state = state;
  parcel.added = 1000 + id;
  parcel.changed = changed;
  return parcel;
}

RowFacts Facts(const std::set<std::int64_t>* waiting = nullptr) {
  return {kNow, waiting, [](std::int64_t t) { return t == 0 ? std::string() : "@" + std::to_string(t); }};
}

std::vector<std::int64_t> Ids(const std::vector<Parcel>& rows) {
  std::vector<std::int64_t> ids;
  for (const Parcel& parcel : rows) ids.push_back(parcel.id);
  return ids;
}

TEST(Rows, StuckIsOnItsWayWithNoNewEventForThreeDays) {
  struct Case {
    State state;
    std::int64_t changed;
    bool stuck;
  };
  const Case cases[] = {
      {State::InTransit, kNow - 3 * kDay, true},
      {State::InTransit, kNow - 3 * kDay + 1, false},
      {State::InTransit, 0, true},  // never changed: no news since it was added, long ago
      {State::PickedUp, kNow - 10 * kDay, true},
      {State::OutForDelivery, kNow - 10 * kDay, false},
      {State::AwaitingPickup, kNow - 10 * kDay, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.changed);
    EXPECT_EQ(IsStuck(Make(1, c.state, c.changed), kNow), c.stuck);
  }
  Parcel stuck = Make(1, State::InTransit, kNow - 4 * kDay);
  EXPECT_EQ(CellText(stuck, kState, Facts()), "运输中（滞留）");
  EXPECT_EQ(IconOf(stuck, Facts()), Icon::Stuck);
}

TEST(Rows, AWaitNoLongerCheckedSaysSo) {
  Parcel parcel = Make(1, State::AwaitingPickup, kNow - 4 * kDay);
  parcel.pickupCode = "8821";
  parcel.checked = kNow - kDay;
  parcel.due = kNow;
  EXPECT_EQ(CellText(parcel, kState, Facts()), "待取件");
  parcel.due.reset();
  EXPECT_EQ(CellText(parcel, kState, Facts()), "待取件（不再查询）");
  EXPECT_EQ(CellText(parcel, kPickupCode, Facts()), "8821");
}

TEST(Rows, CellsOfAParcel) {
  Parcel parcel = Make(7, State::AwaitingPickup, 500);
  parcel.latest = "2013-01-28 16:20 到达\x1B[2J驿站";
  parcel.title = "生日\t礼物\x7F";
  parcel.checked = 900;
  parcel.checkKind = query::Kind::Result;
  parcel.pickupCode = "5-2-1103";
  const RowFacts facts = Facts();
  // The code has a column of its own: the state is never cut to make room for it.
  EXPECT_EQ(CellText(parcel, kState, facts), "待取件");
  EXPECT_EQ(CellText(parcel, kPickupCode, facts), "5-2-1103");
  EXPECT_EQ(CellText(parcel, kLatest, facts), "到达^[[2J驿站");
  EXPECT_EQ(CellText(parcel, kTime, facts), "2013-01-28 16:20");
  EXPECT_EQ(CellText(parcel, kNumber, facts), "1234567890");
  EXPECT_EQ(CellText(parcel, kCourier, facts), "圆通");
  EXPECT_EQ(CellText(parcel, kTitle, facts), "生日^I礼物^?");
  EXPECT_EQ(CellText(parcel, kChecked, facts), "@900");
  EXPECT_EQ(IconOf(parcel, facts), Icon::AwaitingPickup);
}

TEST(Rows, WhatTheLastCheckCameToWhenThereIsNoEvent) {
  struct Case {
    std::optional<query::Kind> kind;
    State state;
    const char* stateCell;
    const char* checked;
    const char* latest;
    Icon icon;
  };
  const Case cases[] = {
      {std::nullopt, State::Pending, "待揽收", "@900", "未查询", Icon::Pending},
      {query::Kind::NoRecord, State::Pending, "待揽收", "@900", "暂无记录", Icon::Pending},
      {query::Kind::WrongNumber, State::Pending, "待揽收", "@900", "单号不正确", Icon::Pending},
      // The site not reached: said beside the time of the try, the state as it was.
      {query::Kind::NoAnswer, State::Pending, "待揽收", "无法连接 @900", "无法连接", Icon::NoConnection},
      {query::Kind::NoAnswer, State::InTransit, "运输中", "无法连接 @900", "无法连接", Icon::NoConnection},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.checked);
    Parcel parcel = Make(1, c.state, kNow);
    parcel.checked = 900;
    parcel.checkKind = c.kind;
    EXPECT_EQ(CellText(parcel, kState, Facts()), c.stateCell);
    EXPECT_EQ(CellText(parcel, kChecked, Facts()), c.checked);
    EXPECT_EQ(CellText(parcel, kLatest, Facts()), c.latest);
    EXPECT_EQ(IconOf(parcel, Facts()), c.icon);
  }
  // A parcel that waits for a captcha code says so before anything else.
  Parcel post = Make(3, State::InTransit, kNow - 9 * kDay);
  post.checkKind = query::Kind::NoAnswer;
  const std::set<std::int64_t> waiting = {3};
  EXPECT_EQ(CellText(post, kState, Facts(&waiting)), "需要验证码");
  EXPECT_EQ(IconOf(post, Facts(&waiting)), Icon::NeedsCode);
}

TEST(Rows, TheFindBoxLooksThroughNumberTitleAndCourier) {
  Parcel parcel = Make(1, State::InTransit, 1, "YT-1234567890");
  parcel.title = "Birthday 生日礼物";
  parcel.courier = "yuantong";
  const std::string key = FindKey(parcel);
  struct Case {
    std::string typed;
    bool found;
  };
  const Case cases[] = {
      {"", true},
      {"   ", true},
      {"1234", true},
      {"yt-12", true},          // letters in either case
      {" 生日 ", true},          // blanks around what was typed
      {"birthday", true},
      {"圆通", true},            // the courier's name
      {"YUANTONG", true},       // and its code
      {"申通", false},
      {"7890birth", false},  // never across two fields
      {"礼物圆通", false},
      {"通yuan", false},
      {"0987", false},
      {"12345678901", false},  // every character typed counts, the last too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(Found(key, FindNeedle(c.typed)), c.found);
  }
  // A courier code the catalogue lacks is looked through as it is.
  Parcel unknown = Make(2, State::Pending, 1);
  unknown.courier = "SomeNewCo";
  EXPECT_TRUE(Found(FindKey(unknown), FindNeedle("newco")));
}

TEST(Rows, DefaultOrderIsByStateThenTheLatestChange) {
  std::vector<Parcel> rows = {
      Make(1, State::Delivered, 900),   Make(2, State::InTransit, 100),
      Make(3, State::Exception, 50),    Make(4, State::InTransit, 300),
      Make(5, State::Pending, 0),       Make(6, State::AwaitingPickup, 10),
      Make(7, State::OutForDelivery, 5), Make(8, State::PickedUp, 1),
  };
  SortRows(rows, {}, Facts());
  EXPECT_EQ(Ids(rows), (std::vector<std::int64_t>{3, 6, 7, 4, 2, 8, 5, 1}));
}

TEST(Rows, AColumnClickSortsByItAndASecondTurnsItAround) {
  std::vector<Parcel> rows = {Make(1, State::InTransit, 1, "30"), Make(2, State::Delivered, 2, "10"),
                              Make(3, State::Pending, 3, "20")};
  SortOrder order = Clicked({}, kNumber);
  EXPECT_EQ(order.column, kNumber);
  EXPECT_FALSE(order.descending);
  SortRows(rows, order, Facts());
  EXPECT_EQ(Ids(rows), (std::vector<std::int64_t>{2, 3, 1}));
  order = Clicked(order, kNumber);
  EXPECT_TRUE(order.descending);
  SortRows(rows, order, Facts());
  EXPECT_EQ(Ids(rows), (std::vector<std::int64_t>{1, 3, 2}));
  // Another column starts ascending again.
  EXPECT_FALSE(Clicked(order, kTitle).descending);

  // Equal cells keep the default order among them; the state column sorts by rank, not words.
  rows = {Make(1, State::Delivered, 1), Make(2, State::Exception, 5), Make(3, State::Exception, 9)};
  SortRows(rows, Clicked({}, kState), Facts());
  EXPECT_EQ(Ids(rows), (std::vector<std::int64_t>{3, 2, 1}));
  rows[0].checked = 50;
  rows[1].checked = 7;
  rows[2].checked = 600;
  SortRows(rows, Clicked({}, kChecked), Facts());
  EXPECT_EQ(Ids(rows), (std::vector<std::int64_t>{2, 3, 1}));
  // The state turned around: delivered first, equal states still in the default order.
  rows = {Make(1, State::Delivered, 1), Make(2, State::Exception, 5), Make(3, State::Exception, 9)};
  SortRows(rows, Clicked(Clicked({}, kState), kState), Facts());
  EXPECT_EQ(Ids(rows), (std::vector<std::int64_t>{1, 3, 2}));
}

TEST(Rows, AColumnThatIsNoneSortsInTheDefaultOrder) {
  std::vector<Parcel> rows = {Make(1, State::Delivered, 1, "1"), Make(2, State::Exception, 5, "2")};
  SortRows(rows, {kColumnCount, false}, Facts());
  EXPECT_EQ(Ids(rows), (std::vector<std::int64_t>{2, 1}));
}

TEST(Rows, LocalTimeIsMonthDayAndMinutesAndNothingForNever) {
  EXPECT_EQ(LocalTimeText(0), "");
  const std::string text = LocalTimeText(kNow);
  ASSERT_EQ(text.size(), 11u);  // "01-15 08:00", whatever the zone
  EXPECT_EQ(text[2], '-');
  EXPECT_EQ(text[5], ' ');
  EXPECT_EQ(text[8], ':');
}

TEST(Rows, TrayTipAndNotice) {
  const std::vector<Parcel> rows = {Make(1, State::Delivered, 1), Make(2, State::InTransit, 1),
                                    Make(3, State::Pending, 1)};
  EXPECT_EQ(TrayTip(rows, {}), "我的快递：2 件在途");
  EXPECT_EQ(TrayTip(rows, {3}), "我的快递：2 件在途，1 件需要验证码");

  Parcel parcel = Make(1, State::Delivered, 1);
  parcel.latest = "old";
  Notice notice = NoticeOf(parcel, {"2013-01-28 到达", "2013-01-29 已签收\x07"});
  EXPECT_EQ(notice.title, "圆通 1234567890 已签收");
  EXPECT_EQ(notice.body, "2013-01-29 已签收^G");
  parcel.title = "书\n";
  EXPECT_EQ(NoticeOf(parcel, {}).title, "圆通 书^J 已签收");
  EXPECT_EQ(NoticeOf(parcel, {}).body, "old");
}

TEST(Rows, CourierNamesAndRowsFromTheCatalogue) {
  EXPECT_EQ(CourierRow("ems"), 0);
  EXPECT_EQ(CourierRow("youzhengguonei"), 25);
  EXPECT_EQ(CourierRow("nosuch"), -1);
  EXPECT_EQ(CourierName("youzhengguonei"), "邮政国内");
  EXPECT_EQ(CourierName("ems"), "EMS");
  EXPECT_EQ(CourierName("nosuch"), "nosuch");
}

TEST(RefreshPlan, DueAsTheRulesSetEachParcelsNextCheck) {
  Parcel never = Make(1, State::Pending, 0);
  never.due = never.added;
  Parcel old = Make(2, State::InTransit, 0);
  old.checked = kNow - 3 * 3600;
  old.due = kNow;
  Parcel recent = Make(3, State::InTransit, 0);
  recent.checked = kNow - 100;
  recent.due = kNow + 500;
  Parcel soon = Make(4, State::OutForDelivery, 0);
  soon.checked = kNow - 100;
  soon.due = kNow + 200;
  Parcel done = Make(5, State::Delivered, 0);  // never checked again
  Due due = WhatIsDue({never, old, recent, soon, done}, kNow);
  EXPECT_EQ(due.now, (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(due.next.count(), 200);  // the soonest of the others

  // Held back until a time: due once it has come, and counted for the next wake before.
  due = WhatIsDue({never, recent}, kNow, {{1, kNow + 60}});
  EXPECT_TRUE(due.now.empty());
  EXPECT_EQ(due.next.count(), 60);
  EXPECT_EQ(WhatIsDue({never}, kNow, {{1, kNow}}).now, (std::vector<std::int64_t>{1}));
  // Nothing open: look again after the usual pause.
  EXPECT_EQ(WhatIsDue({}, kNow).next, kRecheckAfter);
}

TEST(NumberCheck, EveryRefusalHasItsReason) {
  EXPECT_EQ(entry::CheckNumber("123").refusal, entry::Refusal::None);
  EXPECT_EQ(entry::CheckNumber(std::string(65, '1')).refusal, entry::Refusal::TooLong);
  EXPECT_EQ(entry::CheckNumber("1\x01").refusal, entry::Refusal::ControlCharacter);
  EXPECT_EQ(entry::CheckNumber("1\xFF").refusal, entry::Refusal::NotUtf8);
  EXPECT_EQ(entry::CheckNumber("1\xF0\x9F\x93\xA6").refusal, entry::Refusal::NotInGbk);
}

}  // namespace
}  // namespace eq::list
