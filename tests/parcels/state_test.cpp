#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "parcels/parcels.h"

namespace eq::parcels {
namespace {

// Lines as couriers' pages word them; each row names the state its line alone stands for, and
// the pickup code a parcel whose last line it is has.
struct LineCase {
  const char* line;
  State state;
  const char* code = "";
};

TEST(DeriveState, OneTableOfRealisticLines) {
  const LineCase cases[] = {
      // Nothing collected yet: an order placed, the courier still to come.
      {"您的订单已下单成功，请等待快递员上门", State::Pending},
      {"【菜鸟】您的包裹待揽收，快递员将尽快上门", State::Pending},
      {"取件任务已分配给快递员王五，电话 13900001111", State::Pending},
      {"您提交了订单，请等待系统确认", State::Pending},
      {"您的订单已经进入京东上海仓库准备出库", State::Pending},
      {"卖家正在通知快递公司揽件", State::Pending},
      {"商品等待发货", State::Pending},
      {"卖家已通知快递员上门取件", State::Pending},
      {"快递员已接单，将尽快上门取件", State::Pending},
      {"快递员将于今日上门取件", State::Pending},
      // Picked up from the sender.
      {"2013-01-28 16:20上海市浦东新区公司 已收件", State::PickedUp},
      {"2013-02-01 09:15广州市 已揽收", State::PickedUp},
      {"【深圳市】顺丰速运 已收取快件，快递员已揽件", State::PickedUp},
      {"2024-03-01 10:12:33 中国邮政 已收寄，揽投员：王五", State::PickedUp},
      {"2024-05-06 09:12【杭州市】快递员已取件，如有疑问请联系快递员 13900001111", State::PickedUp},
      {"【苏州市】韵达快递 苏州吴中区公司 快递小哥已取件", State::PickedUp},
      {"【上海市】快递员已上门取件，感谢使用顺丰速运", State::PickedUp},
      {"【宁波市】申通快递 宁波鄞州区 已揽件，揽件员：李师傅", State::PickedUp},
      {"2024-04-02 17:45 【东莞市】德邦快递 东莞长安营业部 收寄成功", State::PickedUp},
      {"京东快递 您的订单已由仓库发货，快递员已揽收", State::PickedUp},
      {"2024-04-02 18:00 【北京市】EMS 北京邮区中心局 已收寄", State::PickedUp},
      {"【广州市】取件员从【速递易寄件柜】取出您寄的快件", State::PickedUp},
      {"卖家已发货", State::PickedUp},
      {"【苏州吴中区公司】进行收件扫描", State::PickedUp},
      {"快递员已从丰巢柜取出您寄存的快件", State::PickedUp},
      {"您寄出的快件已被快递员取走", State::PickedUp},
      // Whoever delivers, named in a line that says something else.
      {"邮件已由【广州天河揽投部】投递员【张三】揽收", State::PickedUp},
      {"【北京市】邮政快递已揽收，投递员：李四", State::PickedUp},
      // On the way, abroad and at customs too.
      {"2013-01-29 08:00快件已到达 上海转运中心", State::InTransit},
      {"正在发往 北京", State::InTransit},
      {"2013-02-02 21:03快件在途中", State::InTransit},
      {"快件已从【杭州中转部】发出，准备发往【北京分拨中心】", State::InTransit},
      {"快件离开【广州白云区】，航班 CZ3101 运输中", State::InTransit},
      {"2024-05-06 21:40 快件已到达【杭州转运中心】，如有疑问请致电 95311", State::InTransit},
      {"【郑州市】快件已到达郑州分拨交付中心，正在分拣", State::InTransit},
      {"快件已抵达【武汉航空枢纽】", State::InTransit},
      {"快件已装车，发往【成都双流集散中心】", State::InTransit},
      {"【北京市】快件已到达【北京配送中心】", State::InTransit},
      {"2024-03-10 02:10 【首尔】国际快件已交航", State::InTransit},
      {"2024-03-10 06:30 航班已起飞，前往【上海浦东国际机场】", State::InTransit},
      {"2024-03-11 09:00 快件已到达【上海浦东海关监管仓】，清关中", State::InTransit},
      {"2024-03-11 15:20 进口快件海关查验完成，已放行", State::InTransit},
      {"2024-03-11 18:40 快件已清关，移交国内快递继续运输", State::InTransit},
      {"快件已入境，正在办理进口手续", State::InTransit},
      {"【上海市】百世快递 上海航华集散中心 已卸车", State::InTransit},
      {"您的快件正在运输途中，请耐心等待", State::InTransit},
      // A place named for delivery is only a place: arrived at, or bound for.
      {"快件已到达【北京市东城区建国门投递部】", State::InTransit},
      {"您的订单已到达【北京亦庄配送营业部】", State::InTransit},
      {"邮件离开【上海邮区中心局】，正在发往【虹口投递站】", State::InTransit},
      {"到达【杭州西湖投递揽投部】", State::InTransit},
      {"快件到达 【杭州西湖投递揽投部】", State::InTransit},
      // At the door step.
      {"2013-01-30 10:00北京市朝阳区公司 派件中", State::OutForDelivery},
      {"快件已到达【北京朝阳区营业部】，快递员张三正在派送，电话13800000000", State::OutForDelivery},
      {"【广州市】广州天河区 派件员：陈师傅 13711112222 正在为您派件，如有破损请当面拒收",
       State::OutForDelivery},
      {"【北京市】京东配送员【赵六】正在为您配送，请保持电话畅通", State::OutForDelivery},
      {"2024-03-02 08:00 【上海市】邮政 上海市徐汇区揽投部 安排投递，投递员：周七", State::OutForDelivery},
      {"快件正在派送中，若有异常请拨打 95546", State::OutForDelivery},
      {"【北京市东城区建国门投递部】安排投递，投递员：周七", State::OutForDelivery},
      // Asked to be ready to sign, not signed yet.
      {"快件正在派送，请您准备签收", State::OutForDelivery},
      {"签收时请当面验货，快件正在派送中", State::OutForDelivery},
      {"快件待签收，派件员正在为您派件", State::OutForDelivery},
      {"快递员正在为您送货，请保持电话畅通", State::OutForDelivery},
      {"投递员已出发，请保持电话畅通", State::OutForDelivery},
      {"快件已到达【朝阳站点】，派送员正在赶往您的地址", State::OutForDelivery},
      // Waiting for the recipient at a locker or a station.
      {"您的快件已存放至【菜鸟驿站】，请凭取件码 5-2-1103 取件", State::AwaitingPickup, "5-2-1103"},
      {"快件已送达【丰巢快递柜】，请及时取件", State::AwaitingPickup},
      {"2024-05-07 08:05【北京市】快件已放入丰巢智能柜，取件码：87654321，如有疑问请联系快递员",
       State::AwaitingPickup, "87654321"},
      {"【天津市】您的快件已存放在【兔喜生活超市】，提货码 A12-3456，地址：河西区友谊路 8 号",
       State::AwaitingPickup, "A12-3456"},
      {"快件已到达【菜鸟驿站·阳光小区店】，取件码为 8-3-2201，营业时间 08:00-21:00",
       State::AwaitingPickup, "8-3-2201"},
      {"您的快件已被【妈妈驿站】代收，请凭取件码【6-1-0087】前往领取", State::AwaitingPickup,
       "6-1-0087"},
      {"快件已放入快递柜，取件码 \"334455\"", State::AwaitingPickup, "334455"},
      {"快递员已将快件派送至【中通快递超市】，请凭取件码取件", State::AwaitingPickup},
      {"派送成功，已投放至【速递易】智能柜，取件码：902315", State::AwaitingPickup, "902315"},
      {"您的快件待取件，取件地址：浦东新区张江路 100 号", State::AwaitingPickup},
      {"【邮政】您的邮件已到达【上海张江邮政自提点】，请携带有效证件领取", State::AwaitingPickup},
      {"快件已投递至【中国邮政智能快件箱】，提货码：55667788", State::AwaitingPickup, "55667788"},
      {"您的快件在【熊猫快收】代收点，请尽快取件，取件码 3-08", State::AwaitingPickup, "3-08"},
      {"取货码：请查看短信", State::AwaitingPickup},
      // A code has a digit: a word of letters behind 取件码 is none.
      {"快件已放入快递柜，取件码 SMS 查看", State::AwaitingPickup},
      {"【日日顺】快件已到达自提点，提货码 za-7731-BZ，请尽快领取", State::AwaitingPickup, "za-7731-BZ"},
      {"如有疑问请联系派件员【李四，电话：13900001111】，您的快件已存放至【兔喜超市】，取件码 7-3-009",
       State::AwaitingPickup, "7-3-009"},
      // The code behind 凭: digits, or groups of them joined by dashes.
      {"请凭 5-2-1103 到驿站取件", State::AwaitingPickup, "5-2-1103"},
      {"快件已到丰巢柜，凭8821取件", State::AwaitingPickup, "8821"},
      {"快件已到达自提点，请凭【6-1-0087】领取", State::AwaitingPickup, "6-1-0087"},
      {"快件已到达自提点，凭 12-A 取件", State::AwaitingPickup, "12"},
      {"请凭证件到自提点领取", State::AwaitingPickup},
      {"快件已到自提点，凭-8821取件", State::AwaitingPickup},  // a code begins with a digit
      {"您的快件已暂存至【阳光小区】，请于今日 18:00 前取件", State::AwaitingPickup},
      {"快件已入柜，取件码 123456", State::AwaitingPickup, "123456"},
      {"您的快件已放入【速递易】", State::AwaitingPickup},
      {"快件已到达【阳光小区】，已短信通知收件人取件", State::AwaitingPickup},
      // Delivered: signed or collected, whatever courtesy follows.
      {"2013-01-30 15:42已签收，签收人：本人", State::Delivered},
      {"已妥投，投递并签收，签收人：他人收 门卫", State::Delivered},
      {"派送成功，感谢使用", State::Delivered},
      {"您的快件已从丰巢快递柜取出", State::Delivered},
      {"已签收，签收人：本人，如有异常请联系派件员", State::Delivered},
      {"您的快件已签收，如有问题件请致电客服", State::Delivered},
      {"已签收，包装破损请拍照联系客服", State::Delivered},
      {"您的快件已从丰巢快递柜取件", State::Delivered},
      {"快件已被本人取走", State::Delivered},
      {"【丰巢】您的快件已取件，感谢使用丰巢智能柜", State::Delivered},
      {"您的快件已从【菜鸟驿站】取件，如有疑问请电联驿站【王老板，电话：13600001234】",
       State::Delivered},
      {"已签收，签收人凭取件码 5-2-1103 取件", State::Delivered},
      {"【北京市】快件已签收（签收人：前台），感谢您使用中通快递，期待再次为您服务", State::Delivered},
      {"您的快件已由门卫签收成功", State::Delivered},
      {"2024-03-12 16:30 已交付，收件人：LI MING", State::Delivered},
      {"2024-03-02 11:20 投递成功，签收方式：本人签收", State::Delivered},
      {"您的快件已被他人取出，如非本人操作请联系客服", State::Delivered},
      {"（如有疑问请致电 95311）您的快件已从丰巢快递柜取出", State::Delivered},
      {"您的快件已由本人签收，感谢使用", State::Delivered},
      {"快件已被 门卫 签收", State::Delivered},
      {"您的邮件已代签收【前台】", State::Delivered},
      {"您的快件已送达，感谢使用", State::Delivered},
      {"您的快件已于 10:20 送达，感谢使用", State::Delivered},
      {"您的快件已由【小区物业】代收，感谢使用", State::Delivered},
      {"快件已派送至客户指定地点，感谢使用", State::Delivered},
      {"邮件已投递到【信报箱】", State::Delivered},
      {"快件已送至【门卫室】", State::Delivered},
      {"您的快件已放在家门口，如有疑问请联系派件员", State::Delivered},
      {"邮件已投递，代收人：门卫", State::Delivered},
      {"快件已由本人领取，感谢使用", State::Delivered},
      {"您的快件已凭取件码 5-2-1103 完成取件", State::Delivered},
      {"【菜鸟驿站】您的包裹已被领取，取件码 5-2-1103", State::Delivered},
      {"您的包裹已凭取件码取走", State::Delivered},
      // Trouble.
      {"未妥投，原因：收件人不在，将再次投递", State::Exception},
      {"收件人拒收，快件将退回寄件人", State::Exception},
      {"快件已退回，退回原因：地址不详", State::Exception},
      {"问题件：电话无人接听，快件滞留在网点", State::Exception},
      {"派件异常，请联系客服", State::Exception},
      {"快件派送不成功，原因：电话无人接听，明日再次派送", State::Exception},
      {"快件无法派送，收件地址超出派送范围", State::Exception},
      {"收件人地址不详，请联系寄件人补充", State::Exception},
      {"快件已登记为问题件，原因：面单模糊", State::Exception},
      {"【南京市】快件滞留在南京转运中心，原因：天气", State::Exception},
      {"快件在运输途中丢失，请联系客服理赔", State::Exception},
      {"快件外包装破损，已重新打包", State::Exception},
      {"您的快件在驿站超时未取，已退回寄件人", State::Exception},
      {"快件已退件，退件单号 SF1300000000", State::Exception},
      {"2024-03-11 16:00 海关退运，原因：申报不符", State::Exception},
      {"2024-03-11 16:00 快件清关失败，等待处理", State::Exception},
      {"进口快件被海关扣留，需补充材料", State::Exception},
      {"收件人拒签，签收失败", State::Exception},
      {"快件投递失败，将再次投递", State::Exception},
      {"因收件人电话无人接听，快件将于明日再次派送", State::Exception},
      {"快件超派，请联系客服改址", State::Exception},
      {"收件人地址有误，待核实", State::Exception},
      {"快递员联系不上收件人", State::Exception},
      {"收件人未签收，快件留在网点", State::Exception},
      {"快件派件失败，原因：客户不在", State::Exception},
      {"快件超出派送范围，请联系客服", State::Exception},
      {"邮件未投递，原因：收件人要求延迟投递", State::Exception},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    const Standing standing = DeriveStanding({c.line});
    EXPECT_EQ(StateName(standing.state), StateName(c.state));
    EXPECT_EQ(standing.pickupCode, c.code);
  }
}

// One row of fixtures/courier_lines.tsv: a real line, the states a Chinese user would accept
// for it, and its pickup code.
struct LabelledLine {
  std::string line;
  std::string states;  // | between
  std::string code;
};

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, by);) parts.push_back(part);
  if (!text.empty() && text.back() == by) parts.emplace_back();
  return parts;
}

std::vector<LabelledLine> RealCouriersLines() {
  std::ifstream in(std::string(EQ_COURIER_FIXTURES) + "/courier_lines.tsv", std::ios::binary);
  std::vector<LabelledLine> lines;
  for (std::string row; std::getline(in, row);) {
    if (row.empty() || row[0] == '#') continue;
    const std::vector<std::string> fields = Split(row, '\t');
    if (fields.size() < 3) {
      ADD_FAILURE() << "a row without its labels: " << row;
      continue;
    }
    lines.push_back({fields[0], fields[1], fields[2]});
  }
  return lines;
}

TEST(DeriveState, EveryLineOfRealCouriersReadsAsItsLabel) {
  const std::vector<LabelledLine> lines = RealCouriersLines();
  EXPECT_EQ(lines.size(), 166u);  // the whole file was read
  for (const LabelledLine& labelled : lines) {
    const Standing standing = DeriveStanding({labelled.line});
    EXPECT_THAT(Split(labelled.states, '|'), ::testing::Contains(std::string(StateName(standing.state))))
        << StateName(standing.state) << " for " << labelled.line << " (" << labelled.states << ")";
    EXPECT_EQ(standing.pickupCode, labelled.code) << labelled.line;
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
  // Behind a pick-up, a line no rule knows is the journey; behind the rest it changes nothing.
  EXPECT_EQ(DeriveState({"已揽收", "【杭州萧山】已装袋，下一站【北京顺义】"}), State::InTransit);
  EXPECT_EQ(DeriveState({"已揽收", "【杭州萧山】已装袋，下一站【北京顺义】", "客服电话 95543"}), State::InTransit);
  // A line that begins with a sign says something all the same.
  EXPECT_EQ(DeriveState({"已揽收", "[北京市] 快件已交接"}), State::InTransit);
  EXPECT_EQ(DeriveState({"已放入快递柜，取件码 1234", "客服电话 95543"}), State::AwaitingPickup);
  EXPECT_EQ(DeriveState({"快件已退回", "客服电话 95543"}), State::Exception);
  // Advice alone is no event: it neither moves a pick-up on nor counts as one.
  EXPECT_EQ(DeriveState({"已揽收", "2024-05-06 09:20 如有疑问请联系快递员【张三，电话：13800000000】"}),
            State::PickedUp);
  EXPECT_EQ(DeriveState({"已揽收", "(如有疑问请联系快递员)"}), State::PickedUp);
  EXPECT_EQ(DeriveState({"如有疑问请致电客服"}), State::InTransit);
  // An order and the courier's coming are before any pickup; a line no rule knows changes
  // nothing behind them.
  EXPECT_EQ(DeriveState({"商品已经下单", "包裹正在等待揽收", "仓库处理中"}), State::Pending);
  EXPECT_EQ(DeriveState({"揽收任务已分配给邓洁", "京东快递 已收取快件"}), State::PickedUp);
  // The courtesy of a signature names no next delivery: 期待再次为您服务 is no failed try.
  EXPECT_EQ(DeriveState({"派件中", "已签收，期待再次为您服务，投递员：张三"}), State::Delivered);
}

TEST(DeriveState, ThePickupCodeOfTheWait) {
  // A reminder without the code keeps the one the wait began with; the newer code wins.
  EXPECT_EQ(DeriveStanding({"已揽收", "快件已存放至菜鸟驿站，取件码 5-2-1103",
                            "您的快件仍在驿站，请尽快取件", "客服电话 95543"})
                .pickupCode,
            "5-2-1103");
  EXPECT_EQ(DeriveStanding({"已放入快递柜，取件码 1111", "已放入快递柜，取件码 2222"}).pickupCode,
            "2222");
  // A code from before the wait is none of it: the parcel left the locker in between.
  const Standing moved = DeriveStanding(
      {"已放入快递柜，取件码 1111", "快件已由快递员派送中", "快件已存放至菜鸟驿站，请凭短信取件"});
  EXPECT_EQ(moved.state, State::AwaitingPickup);
  EXPECT_EQ(moved.pickupCode, "");
  // Collected: the code is gone with the wait.
  EXPECT_EQ(DeriveStanding({"已放入快递柜，取件码 1111", "您的快件已从快递柜取出"}).pickupCode, "");
  // The second of two code words has the digits.
  EXPECT_EQ(DeriveStanding({"请凭取件码取件，取件码：4455"}).pickupCode, "4455");
}

TEST(StateName, EveryStateRoundTrips) {
  const std::vector<std::string> names = {"pending",   "picked-up", "in-transit",
                                          "out-for-delivery", "delivered", "exception",
                                          "awaiting-pickup"};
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
      {"2013-001-28 16:20 x", "", "2013-001-28 16:20 x"},  // a month has two digits at most
      {"2013-01-28 16:20", "2013-01-28 16:20", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const EventTime split = SplitEventTime(c.line);
    EXPECT_EQ(split.time, c.time);
    EXPECT_EQ(split.rest, c.rest);
  }
  // A part of a longer line ends where it ends: the rules read the words before a place so.
  const std::string_view line = "2013-01-28 16:20:59  已收入";
  EXPECT_EQ(SplitEventTime(line.substr(5)).time, "");  // no year, though a dash stands before it
  const EventTime cut = SplitEventTime(line.substr(0, 18));
  EXPECT_EQ(cut.time, "2013-01-28 16:20");  // one digit of the seconds: none
  EXPECT_EQ(cut.rest, ":5");
  const EventTime spaces = SplitEventTime(line.substr(0, 20));
  EXPECT_EQ(spaces.time, "2013-01-28 16:20:59");
  EXPECT_EQ(spaces.rest, "");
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
