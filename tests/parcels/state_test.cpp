#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parcels/parcels.h"

namespace eq::parcels {
namespace {

// Lines as couriers' pages word them; each row names the state its line alone stands for.
struct LineCase {
  const char* line;
  State state;
};

TEST(DeriveState, OneTableOfRealisticLines) {
  const LineCase cases[] = {
      {"2013-01-28 16:20上海市浦东新区公司 已收件", State::PickedUp},
      {"2013-02-01 09:15广州市 已揽收", State::PickedUp},
      {"【深圳市】顺丰速运 已收取快件，快递员已揽件", State::PickedUp},
      {"2024-03-01 10:12:33 中国邮政 已收寄，揽投员：王五", State::PickedUp},
      {"2013-01-29 08:00快件已到达 上海转运中心", State::InTransit},
      {"正在发往 北京", State::InTransit},
      {"2013-02-02 21:03快件在途中", State::InTransit},
      {"快件已从【杭州中转部】发出，准备发往【北京分拨中心】", State::InTransit},
      {"快件离开【广州白云区】，航班 CZ3101 运输中", State::InTransit},
      {"2013-01-30 10:00北京市朝阳区公司 派件中", State::OutForDelivery},
      {"快件已到达【北京朝阳区营业部】，快递员张三正在派送，电话13800000000", State::OutForDelivery},
      {"您的快件已存放至【菜鸟驿站】，请凭取件码 5-2-1103 取件", State::OutForDelivery},
      {"快件已送达【丰巢快递柜】，请及时取件", State::OutForDelivery},
      {"2013-01-30 15:42已签收，签收人：本人", State::Delivered},
      {"已妥投，投递并签收，签收人：他人收 门卫", State::Delivered},
      {"派送成功，感谢使用", State::Delivered},
      {"您的快件已从丰巢快递柜取出", State::Delivered},
      {"未妥投，原因：收件人不在，将再次投递", State::Exception},
      {"收件人拒收，快件将退回寄件人", State::Exception},
      {"快件已退回，退回原因：地址不详", State::Exception},
      {"问题件：电话无人接听，快件滞留在网点", State::Exception},
      {"派件异常，请联系客服", State::Exception},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(StateName(DeriveState({c.line})), StateName(c.state));
  }
}

TEST(DeriveState, TheLatestRecognisedEventDecides) {
  EXPECT_EQ(DeriveState({}), State::Pending);
  // A line no rule knows says that the parcel moves at least.
  EXPECT_EQ(DeriveState({"2013-01-28 16:20 客服电话 95543"}), State::InTransit);
  // Read from the latest back: the unknown line defers to the one before it.
  EXPECT_EQ(DeriveState({"上海市浦东新区公司 已收件", "派件中", "客服电话 95543"}),
            State::OutForDelivery);
  EXPECT_EQ(DeriveState({"已收件", "快件已到达 上海转运中心", "已签收，签收人：本人"}),
            State::Delivered);
  // A refused parcel that comes back and is signed for is delivered after all.
  EXPECT_EQ(DeriveState({"收件人拒收", "退回途中", "已签收，签收人：寄件人"}), State::Delivered);
  EXPECT_EQ(DeriveState({"已签收", "快件已退回"}), State::Exception);
}

TEST(StateName, EveryStateRoundTrips) {
  const std::vector<std::string> names = {"pending",   "picked-up", "in-transit",
                                          "out-for-delivery", "delivered", "exception"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(StateName(static_cast<State>(i)), names[i]);
    EXPECT_EQ(StateFromName(names[i]), static_cast<State>(i));
  }
  EXPECT_EQ(StateFromName("lost"), std::nullopt);
}

TEST(SplitEventTime, TheTimeALineBeginsWith) {
  struct Case {
    const char* line;
    const char* time;
    const char* rest;
  };
  const Case cases[] = {
      {"2013-01-28 16:20上海市浦东新区公司 已收件", "2013-01-28 16:20", "上海市浦东新区公司 已收件"},
      {"2024-03-01 10:12:33 中国邮政 已收寄", "2024-03-01 10:12:33", "中国邮政 已收寄"},
      {"2024/3/1 9:05 到达", "2024/3/1 9:05", "到达"},
      {"2024-03-01T10:12 x", "2024-03-01T10:12", "x"},
      {"正在发往 北京", "", "正在发往 北京"},
      {"2013-01-28 快件", "", "2013-01-28 快件"},    // a date alone is no time
      {"2013-01-28 16:2 x", "", "2013-01-28 16:2 x"},  // minutes have two digits
      {"13-01-28 16:20 x", "", "13-01-28 16:20 x"},
      {"2013-01-28 16:20", "2013-01-28 16:20", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const EventTime split = SplitEventTime(c.line);
    EXPECT_EQ(split.time, c.time);
    EXPECT_EQ(split.rest, c.rest);
  }
}

TEST(NormaliseNumber, SpacesAtEitherEndGo) {
  EXPECT_EQ(NormaliseNumber("1234567890"), "1234567890");
  EXPECT_EQ(NormaliseNumber("1234567890 \t "), "1234567890");
  EXPECT_EQ(NormaliseNumber("\xE3\x80\x80 123\xE3\x80\x80 \xE3\x80\x80"), "123");
  EXPECT_EQ(NormaliseNumber(" \t12 3"), "12 3");
  EXPECT_EQ(NormaliseNumber("   "), "");
}

}  // namespace
}  // namespace eq::parcels
