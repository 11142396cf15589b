// The state rules: one table, read from the latest event back.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "parcels/parcels.h"

namespace eq::parcels {
namespace {

struct StateRule {
  std::string_view keyword;  // UTF-8, found anywhere in the line
  State state;
  std::string_view then = {};  // when given, found behind the keyword in the same clause too
  // Words that, standing right before or behind the keyword, take its meaning away (准备签收 is
  // no signature, 签收时 advice); a word that names a place (投递局, 到达【北京亦庄配送营业部】) is
  // no delivery either.
  std::span<const std::string_view> notAfter = {};
  std::span<const std::string_view> notBefore = {};
  bool notAPlace = false;
};

// Before 签收: asked for or awaited, not done (请您准备签收, 待签收), or refused.
constexpr auto kNotSignedYet = std::to_array<std::string_view>(
    {"准备", "请", "请您", "待", "等待", "注意", "及时", "可", "需", "须", "未", "无人", "拒绝", "拒"});
// Behind 签收: advice to whoever signs (签收时请当面验货, 签收前请检查), or a failure.
constexpr auto kNotASignature = std::to_array<std::string_view>({"时", "前", "失败"});
// Behind a word of the door step: the title of whoever delivers (投递员, 派件员), named in lines of
// every kind (已揽收，投递员：李四); a pickup, a signature, trouble or a locker in the line wins.
constexpr auto kATitle = std::to_array<std::string_view>({"员"});

// The first rule whose keyword a line holds gives the line's state, so the order matters:
// - a delivery that failed or was refused, before delivery and the door step (未妥投 holds 妥投,
//   签收失败 签收, 再次联系收件人进行投递 投递);
// - an order placed or waiting for the courier, before the pickup it waits for (等待揽收 holds
//   揽收, 取件任务 取件);
// - the courier's collecting from the sender, before the recipient's (快递员已取件, 已取件;
//   收件员从快递柜取出快件, 取出);
// - signed or collected, before trouble: the courtesy behind it (包装破损请拍照联系客服) is no
//   event of its own;
// - trouble, before waiting at a locker or station (超时未取，已退回 ... 驿站);
// - waiting, before the softer words of delivery and the door step (派送成功，已放入快递柜;
//   已送达【丰巢快递柜】; 已由菜鸟驿站代收; 派送至菜鸟驿站，请凭取件码取件);
// - the door step before transit (到达 ... 正在派件), pick-up before transit (已揽收，发往 ...).
constexpr StateRule kStateRules[] = {
    // Failed or refused at the door: the parcel stays out, or goes back.
    {"未妥投", State::Exception},
    {"签收失败", State::Exception},
    {"未签收", State::Exception},
    {"无人签收", State::Exception},
    {"拒收", State::Exception},
    {"拒签", State::Exception},
    {"拒绝", State::Exception},
    {"派送不成功", State::Exception},
    {"派送失败", State::Exception},
    {"派件失败", State::Exception},
    {"配送失败", State::Exception},
    {"投递失败", State::Exception},
    {"投递不成功", State::Exception},
    {"未投递", State::Exception},
    {"无法派送", State::Exception},
    {"无法投递", State::Exception},
    {"无法送达", State::Exception},
    {"超派", State::Exception},  // beyond the outlet's area
    {"超区", State::Exception},
    {"超出", State::Exception, "范围"},  // 超出派送范围
    {"再次", State::Exception, "投递"},  // to be delivered again: this try failed
    {"再次", State::Exception, "派送"},
    {"已取消", State::Exception},
    // Nothing collected yet: an order placed, a courier on the way to the sender.
    {"待揽", State::Pending},
    {"待发货", State::Pending},  // 等待发货: still with the seller
    {"通知", State::Pending, "揽件"},  // 正在通知快递公司揽件
    {"通知", State::Pending, "揽收"},
    {"通知快递", State::Pending},  // 已通知快递员上门取件: the courier is sent for
    {"接单", State::Pending},      // 快递员已接单: the courier took the order to collect it
    {"将", State::Pending, "上门取件"},  // 快递员将于今日上门取件
    {"揽收任务", State::Pending},
    {"揽件任务", State::Pending},
    {"取件任务", State::Pending},
    {"下单", State::Pending},
    {"提交了订单", State::Pending},
    {"订单已提交", State::Pending},
    {"准备出库", State::Pending},  // still in the seller's warehouse
    // A courier collecting from the sender, a locker of the sender's too.
    {"员已取件", State::PickedUp},
    {"小哥已取件", State::PickedUp},
    {"已上门取件", State::PickedUp},
    {"收件员", State::PickedUp},
    {"取件员", State::PickedUp},
    {"快递员", State::PickedUp, "取出"},  // out of the sender's locker: 快递员已从丰巢柜取出
    {"快递员", State::PickedUp, "取走"},
    // Signed for, by anyone (本人, 家人, 门卫, 单位收发章, a photo): 已签收, 代签收, 投递并签收.
    {"签收", State::Delivered, {}, kNotSignedYet, kNotASignature},
    {"代签", State::Delivered},
    // Collected by the recipient.
    {"已取件", State::Delivered},
    {"已从", State::Delivered, "取件"},
    {"已凭", State::Delivered, "取"},
    {"取件成功", State::Delivered},
    {"取件完成", State::Delivered},
    {"完成取件", State::Delivered},
    {"取出", State::Delivered},
    {"取走", State::Delivered},
    {"已领取", State::Delivered},
    {"已由", State::Delivered, "领取"},  // 已由本人领取
    {"被领取", State::Delivered},
    {"领取成功", State::Delivered},
    {"已自提", State::Delivered},
    {"自提成功", State::Delivered},
    {"已提货", State::Delivered},
    {"提货成功", State::Delivered},
    // Trouble on the way or at the outlet.
    {"退回", State::Exception},
    {"退件", State::Exception},
    {"退运", State::Exception},
    {"问题件", State::Exception},
    {"疑难件", State::Exception},
    {"异常", State::Exception},
    {"滞留", State::Exception},
    {"丢失", State::Exception},
    {"遗失", State::Exception},
    {"破损", State::Exception},
    {"不详", State::Exception},  // 地址不详, 名址不详
    {"有误", State::Exception},  // 地址有误
    {"无人接听", State::Exception},
    {"无法接通", State::Exception},
    {"无法联系", State::Exception},
    {"联系不上", State::Exception},
    {"清关失败", State::Exception},
    {"扣留", State::Exception},
    // At a locker or a station, for the recipient to collect.
    {"取件码", State::AwaitingPickup},
    {"提货码", State::AwaitingPickup},
    {"取货码", State::AwaitingPickup},
    {"待取件", State::AwaitingPickup},
    {"及时取件", State::AwaitingPickup},
    {"尽快取件", State::AwaitingPickup},
    {"请", State::AwaitingPickup, "取件"},  // 请及时取件, 请于…前取件
    {"通知", State::AwaitingPickup, "取件"},  // 已短信通知收件人取件
    {"取件地址", State::AwaitingPickup},
    {"凭", State::AwaitingPickup, "取"},
    {"领取", State::AwaitingPickup},
    {"已放入", State::AwaitingPickup},
    {"已存放", State::AwaitingPickup},
    {"存放至", State::AwaitingPickup},
    {"存放在", State::AwaitingPickup},
    {"已存入", State::AwaitingPickup},
    {"已投放", State::AwaitingPickup},
    {"暂放", State::AwaitingPickup},
    {"暂存", State::AwaitingPickup},
    {"入柜", State::AwaitingPickup},
    {"驿站", State::AwaitingPickup},
    {"快递柜", State::AwaitingPickup},
    {"智能柜", State::AwaitingPickup},
    {"快件柜", State::AwaitingPickup},
    {"快件箱", State::AwaitingPickup},
    {"丰巢", State::AwaitingPickup},
    {"自提", State::AwaitingPickup},
    {"代收点", State::AwaitingPickup},
    {"快递超市", State::AwaitingPickup},
    {"速递易", State::AwaitingPickup},  // lockers and stations by their names
    {"近邻宝", State::AwaitingPickup},
    {"兔喜", State::AwaitingPickup},
    // Delivered, in softer words: handed over, or taken in for the recipient (已由客户指定地点代收).
    {"妥投", State::Delivered},
    {"投递成功", State::Delivered},
    {"派送成功", State::Delivered},
    {"已交付", State::Delivered},
    {"已送达", State::Delivered},
    {"已经送达", State::Delivered},
    {"送达成功", State::Delivered},
    {"成功送达", State::Delivered},
    {"已于", State::Delivered, "送达"},
    {"已派送至", State::Delivered},  // left with someone or somewhere: 已派送至客户指定地点
    {"已投递至", State::Delivered},
    {"已投递到", State::Delivered},
    {"已送至", State::Delivered},
    {"已送到", State::Delivered},
    {"已放在", State::Delivered},
    {"已放置", State::Delivered},
    {"已投递", State::Delivered},  // without a place behind it: handed over
    {"已送货", State::Delivered},
    {"送货完成", State::Delivered},
    {"代收人", State::Delivered},
    {"配送完成", State::Delivered},
    {"派送完成", State::Delivered},
    {"投递完成", State::Delivered},
    {"由", State::Delivered, "代收"},
    {"被", State::Delivered, "代收"},
    {"已代收", State::Delivered},
    // Out to the door; a place named for it (投递局, 配送站) is only a place.
    {"配送中心", State::InTransit},
    {"派件", State::OutForDelivery, {}, {}, kATitle, true},
    {"派送", State::OutForDelivery, {}, {}, kATitle, true},
    {"投递", State::OutForDelivery, {}, {}, kATitle, true},
    {"配送", State::OutForDelivery, {}, {}, kATitle, true},
    {"送货", State::OutForDelivery},  // 正在为您送货
    {"揽收", State::PickedUp},
    {"揽件", State::PickedUp},
    {"已收件", State::PickedUp},
    {"收寄", State::PickedUp},
    {"已收取", State::PickedUp},
    {"收件扫描", State::PickedUp},
    {"发货", State::PickedUp},  // the seller handed it over: 卖家已发货
    // Whoever delivers, named with no other word of the door step: assigned to the last leg.
    {"派件员", State::OutForDelivery},
    {"派送员", State::OutForDelivery},
    {"投递员", State::OutForDelivery},
    {"配送员", State::OutForDelivery},
    {"到达", State::InTransit},
    {"抵达", State::InTransit},
    {"发往", State::InTransit},
    {"转运", State::InTransit},
    {"运输", State::InTransit},
    {"在途", State::InTransit},
    {"途中", State::InTransit},
    {"中转", State::InTransit},
    {"离开", State::InTransit},
    {"发出", State::InTransit},
    {"分拣", State::InTransit},
    {"分拨", State::InTransit},
    {"航班", State::InTransit},
    {"起飞", State::InTransit},
    {"交航", State::InTransit},
    {"清关", State::InTransit},
    {"海关", State::InTransit},
    {"入境", State::InTransit},
    {"出境", State::InTransit},
    {"装车", State::InTransit},
    {"卸车", State::InTransit},
    {"集散", State::InTransit},
};

// A clause that begins so is advice, never an event: 如有异常请联系派件员, 如有疑问请致电客服,
// 如有破损请当面拒收.
constexpr auto kAdvice = std::to_array<std::string_view>({
    "如有", "若有", "如需", "如您", "若您", "如对", "有任何", "有疑问", "有问题请"});

// What ends a clause; those inside brackets do not (【张三，电话：138...】).
constexpr auto kClauseEnds = std::to_array<std::string_view>({
    "，", "。", "；", "！", "？", ",", ";", "!", "?", "\n"});
constexpr auto kOpening = std::to_array<std::string_view>({"【", "（", "(", "[", "「", "《"});
constexpr auto kClosing = std::to_array<std::string_view>({"】", "）", ")", "]", "」", "》"});

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetterOrDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Which of `words` stands at `pos`, if any: its length.
template <std::size_t N>
std::size_t WordAt(std::string_view text, std::size_t pos,
                   const std::array<std::string_view, N>& words) {
  for (const std::string_view word : words) {
    if (text.substr(pos, word.size()) == word) return word.size();
  }
  return 0;
}

// Where the clause that `pos` stands in ends: at a clause's end, or at a bracket that closes
// around it.
std::size_t ClauseEnd(std::string_view text, std::size_t pos) {
  int depth = 0;
  while (pos < text.size()) {
    std::size_t length = 0;
    if ((length = WordAt(text, pos, kOpening)) != 0) {
      ++depth;
    } else if ((length = WordAt(text, pos, kClosing)) != 0) {
      // Advice in brackets ends with them: （如有疑问请致电 95311）您的快件已签收.
      if (depth == 0) return pos;
      --depth;
    } else if (depth == 0 && WordAt(text, pos, kClauseEnds) != 0) {
      return pos;
    }
    pos += length != 0 ? length : 1;
  }
  return pos;
}

// The line without its advice: from each advice word to the end of its clause.
std::string WithoutAdvice(std::string_view line) {
  std::string kept;
  for (std::size_t pos = 0; pos < line.size();) {
    if (WordAt(line, pos, kAdvice) != 0) {
      pos = ClauseEnd(line, pos);
    } else {
      kept += line[pos++];
    }
  }
  return kept;
}

// Whether anything but a time, spaces and punctuation is left.
bool SaysSomething(std::string_view text) {
  constexpr auto kPunctuation = std::to_array<std::string_view>({
      "，", "。", "；", "！", "？", "：", "、", "【", "】", "（", "）", "…"});
  text = SplitEventTime(text).rest;
  for (std::size_t pos = 0; pos < text.size();) {
    if (const std::size_t length = WordAt(text, pos, kPunctuation); length != 0) {
      pos += length;
      continue;
    }
    if (static_cast<unsigned char>(text[pos]) >= 0x80 || IsAsciiLetterOrDigit(text[pos])) return true;
    ++pos;
  }
  return false;
}

enum class LineKind { Advice, Unknown, Known };

struct LineState {
  LineKind kind;
  State state = State::InTransit;
};

// Words of a place that a delivery word may begin: 投递局, 投递部, 配送站, 配送营业部.
constexpr auto kPlaceNouns = std::to_array<std::string_view>(
    {"局", "部", "站", "点", "所", "中心", "公司", "营业", "网点"});
// Words that a place's name follows: 到达【…】, 发往【…】.
constexpr auto kToOrFrom = std::to_array<std::string_view>(
    {"到达", "抵达", "到", "离开", "发往", "下一站", "前往", "进入", "至"});

bool EndsWithOneOf(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.ends_with(word); });
}
bool BeginsWithOneOf(std::string_view text, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return text.starts_with(word); });
}

// Whether the word at [at, end) is part of a place's name: a place noun follows it (已到达【日本】
// 投递局), or it stands in the brackets of a place arrived at or left (到达【北京亦庄配送营业部】).
bool InAPlaceName(std::string_view text, std::size_t at, std::size_t end) {
  if (BeginsWithOneOf(text.substr(end), kPlaceNouns)) return true;
  const std::string_view before = text.substr(0, at);
  const std::size_t open = before.rfind("【");
  if (open == std::string_view::npos || before.find("】", open) != std::string_view::npos) return false;
  std::string_view lead = before.substr(0, open);
  while (!lead.empty() && lead.back() == ' ') lead.remove_suffix(1);
  return EndsWithOneOf(lead, kToOrFrom);
}

// Whether the rule's keyword stands at `at` in the sense the rule means.
bool Fits(const StateRule& rule, std::string_view text, std::size_t at) {
  const std::size_t end = at + rule.keyword.size();
  if (EndsWithOneOf(text.substr(0, at), rule.notAfter)) return false;
  if (BeginsWithOneOf(text.substr(end), rule.notBefore)) return false;
  if (rule.notAPlace && InAPlaceName(text, at, end)) return false;
  return rule.then.empty() || text.substr(end, ClauseEnd(text, end) - end).find(rule.then) != std::string_view::npos;
}

LineState StateOfLine(std::string_view line) {
  const std::string said = WithoutAdvice(line);
  const std::string_view text = said;
  for (const StateRule& rule : kStateRules) {
    for (std::size_t at = text.find(rule.keyword); at != std::string_view::npos;
         at = text.find(rule.keyword, at + 1)) {
      if (Fits(rule, text, at)) return {LineKind::Known, rule.state};
    }
  }
  return {SaysSomething(text) ? LineKind::Unknown : LineKind::Advice};
}

// The code behind 取件码 / 提货码 / 取货码 in the line (letters, digits and dashes, one digit at
// least: 5-2-1103, A12-3456), or behind 凭 (digits, or groups of them joined by dashes: 凭
// 5-2-1103 取件; 凭证件 has none); empty when there is none.
std::string PickupCodeOf(std::string_view line) {
  constexpr auto kCodeWords = std::to_array<std::string_view>({"取件码", "提货码", "取货码"});
  constexpr auto kWith = std::to_array<std::string_view>({"凭"});
  constexpr auto kBefore = std::to_array<std::string_view>({
      " ", "\t", ":", "：", "为", "是", "【", "[", "(", "（", "「", "\"", "“"});
  for (std::size_t pos = 0; pos < line.size(); ++pos) {
    const std::size_t word = WordAt(line, pos, kCodeWords);
    const std::size_t with = word == 0 ? WordAt(line, pos, kWith) : 0;
    if (word == 0 && with == 0) continue;
    std::size_t start = pos + word + with;
    while (const std::size_t skip = WordAt(line, start, kBefore)) start += skip;
    std::size_t end = start;
    bool digit = false;
    if (word != 0) {
      while (end < line.size() && (IsAsciiLetterOrDigit(line[end]) || line[end] == '-')) {
        digit = digit || IsDigit(line[end]);
        ++end;
      }
    } else {
      // A dash belongs to the code only with a digit behind it.
      while (end < line.size() && (IsDigit(line[end]) || (line[end] == '-' && end > start &&
                                                           end + 1 < line.size() && IsDigit(line[end + 1])))) {
        digit = true;
        ++end;
      }
    }
    if (digit) return std::string(line.substr(start, end - start));
  }
  return {};
}

constexpr auto kStateNames = std::to_array<std::string_view>({
    "pending",   "picked-up", "in-transit",     "out-for-delivery",
    "delivered", "exception", "awaiting-pickup", "invalid", "expired"});

// Digits from `pos`, at least `min` and at most `max` of them; the position behind them, or
// npos.
std::size_t Digits(std::string_view text, std::size_t pos, std::size_t min, std::size_t max) {
  std::size_t end = pos;
  while (end < text.size() && end - pos < max && text[end] >= '0' && text[end] <= '9') ++end;
  return end - pos >= min ? end : std::string_view::npos;
}

// The position behind `c` at `pos` (one of `chars`), or npos.
std::size_t Char(std::string_view text, std::size_t pos, std::string_view chars) {
  if (pos == std::string_view::npos || pos >= text.size()) return std::string_view::npos;
  return chars.find(text[pos]) != std::string_view::npos ? pos + 1 : std::string_view::npos;
}

std::size_t Then(std::string_view text, std::size_t pos, std::size_t min, std::size_t max) {
  return pos == std::string_view::npos ? pos : Digits(text, pos, min, max);
}

}  // namespace

std::string_view StateName(State state) { return kStateNames[static_cast<std::size_t>(state)]; }

std::optional<State> StateFromName(std::string_view name) {
  for (std::size_t i = 0; i < kStateNames.size(); ++i) {
    if (kStateNames[i] == name) return static_cast<State>(i);
  }
  return std::nullopt;
}

Standing DeriveStanding(const std::vector<std::string>& events) {
  if (events.empty()) return {State::Pending, {}};
  bool movedOn = false;  // an event no rule knows came after
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    const LineState line = StateOfLine(*it);
    if (line.kind == LineKind::Advice) continue;
    if (line.kind == LineKind::Unknown) {
      movedOn = true;
      continue;
    }
    // What follows a pick-up is the journey.
    if (line.state == State::PickedUp && movedOn) return {State::InTransit, {}};
    if (line.state != State::AwaitingPickup) return {line.state, {}};
    // The code may have come with an earlier line of the same wait, not with the reminder.
    Standing standing{State::AwaitingPickup, {}};
    for (auto back = it; back != events.rend() && standing.pickupCode.empty(); ++back) {
      const LineState earlier = StateOfLine(*back);
      if (earlier.kind == LineKind::Known && earlier.state != State::AwaitingPickup) break;
      standing.pickupCode = PickupCodeOf(*back);
    }
    return standing;
  }
  return {State::InTransit, {}};
}

State DeriveState(const std::vector<std::string>& events) { return DeriveStanding(events).state; }
EventTime SplitEventTime(std::string_view line) {
  // YYYY-MM-DD HH:MM[:SS], with "/" allowed between the parts of the date.
  std::size_t pos = Digits(line, 0, 4, 4);
  pos = Then(line, Char(line, pos, "-/"), 1, 2);
  pos = Then(line, Char(line, pos, "-/"), 1, 2);
  pos = Then(line, Char(line, pos, " T"), 1, 2);
  pos = Then(line, Char(line, pos, ":"), 2, 2);
  if (pos == std::string_view::npos) return {{}, line};
  const std::size_t seconds = Then(line, Char(line, pos, ":"), 2, 2);
  if (seconds != std::string_view::npos) pos = seconds;
  std::size_t rest = pos;
  while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t')) ++rest;
  return {line.substr(0, pos), line.substr(rest)};
}

std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace eq::parcels
