// The state rules: one table, read from the latest event back.
#include <array>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parcels/parcels.h"

namespace eq::parcels {
namespace {

struct StateRule {
  std::string_view keyword;  // UTF-8, found anywhere in the line
  State state;
};

// The first rule whose keyword a line holds gives the line's state, so the order matters:
// trouble before delivery (未妥投 holds 妥投), delivery before the door step (派送成功 holds
// 派送), the door step before transit (到达 ... 正在派件), pick-up before transit (已揽收,
// 发往 ...).
constexpr std::array<StateRule, 42> kStateRules = {{
    {"未妥投", State::Exception},
    {"签收失败", State::Exception},
    {"拒收", State::Exception},
    {"拒签", State::Exception},
    {"退回", State::Exception},
    {"退件", State::Exception},
    {"问题件", State::Exception},
    {"异常", State::Exception},
    {"无法派送", State::Exception},
    {"无法投递", State::Exception},
    {"滞留", State::Exception},
    {"丢失", State::Exception},
    {"破损", State::Exception},
    {"已签收", State::Delivered},
    {"签收人", State::Delivered},
    {"妥投", State::Delivered},
    {"投递成功", State::Delivered},
    {"派送成功", State::Delivered},
    {"取出", State::Delivered},
    {"派件", State::OutForDelivery},
    {"派送", State::OutForDelivery},
    {"投递", State::OutForDelivery},
    {"驿站", State::OutForDelivery},
    {"快递柜", State::OutForDelivery},
    {"取件码", State::OutForDelivery},
    {"待取件", State::OutForDelivery},
    {"揽收", State::PickedUp},
    {"揽件", State::PickedUp},
    {"已收件", State::PickedUp},
    {"收寄", State::PickedUp},
    {"已取件", State::PickedUp},
    {"到达", State::InTransit},
    {"发往", State::InTransit},
    {"转运", State::InTransit},
    {"运输", State::InTransit},
    {"在途", State::InTransit},
    {"途中", State::InTransit},
    {"中转", State::InTransit},
    {"离开", State::InTransit},
    {"发出", State::InTransit},
    {"分拣", State::InTransit},
    {"航班", State::InTransit},
}};

std::optional<State> StateOfLine(std::string_view line) {
  for (const StateRule& rule : kStateRules) {
    if (line.find(rule.keyword) != std::string_view::npos) return rule.state;
  }
  return std::nullopt;
}

constexpr std::array<std::string_view, 6> kStateNames = {
    "pending", "picked-up", "in-transit", "out-for-delivery", "delivered", "exception"};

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

State DeriveState(const std::vector<std::string>& events) {
  if (events.empty()) return State::Pending;
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (const std::optional<State> state = StateOfLine(*it)) return *state;
  }
  return State::InTransit;
}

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

std::string NormaliseNumber(std::string_view number) {
  constexpr std::string_view kIdeographicSpace = "\xE3\x80\x80";  // U+3000, GBK A1 A1
  for (;;) {
    if (!number.empty() && (number.back() == ' ' || number.back() == '\t')) {
      number.remove_suffix(1);
    } else if (!number.empty() && (number.front() == ' ' || number.front() == '\t')) {
      number.remove_prefix(1);
    } else if (number.size() >= 3 && number.substr(number.size() - 3) == kIdeographicSpace) {
      number.remove_suffix(3);
    } else if (number.size() >= 3 && number.substr(0, 3) == kIdeographicSpace) {
      number.remove_prefix(3);
    } else {
      return std::string(number);
    }
  }
}

}  // namespace eq::parcels
