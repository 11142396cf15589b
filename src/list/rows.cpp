#include "list/rows.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "parcels/schedule.h"
#include "query/query.h"
#include "text/codepage.h"

namespace eq::list {
namespace {

using parcels::Parcel;
using parcels::State;

// What wants the user first; the store's order of states says nothing of that.
int Rank(State state) {
  switch (state) {
    case State::Exception: return 0;
    case State::AwaitingPickup: return 1;
    case State::OutForDelivery: return 2;
    case State::InTransit: return 3;
    case State::PickedUp: return 4;
    case State::Pending: return 5;
    case State::Delivered: return 6;
    // No longer checked: below the delivered ones.
    case State::Invalid: return 7;
    case State::Expired: return 8;
  }
  return 9;
}

// The latest change, or the adding for a parcel that never changed.
std::int64_t LastMove(const Parcel& parcel) { return parcel.changed != 0 ? parcel.changed : parcel.added; }

// Stands in for the latest event while a parcel has none, so the last check's outcome is told
// instead.
std::string_view CheckWords(const Parcel& parcel) {
  if (!parcel.checkKind) return "未查询";
  switch (*parcel.checkKind) {
    case query::Kind::NoRecord: return "暂无记录";
    case query::Kind::WrongNumber:
    case query::Kind::BadInput: return "单号不正确";
    case query::Kind::Blocked: return "查询被拒绝";
    case query::Kind::CaptchaWrong: return "验证码错误";
    case query::Kind::NoAnswer: return "无法连接";
    // An answer that brought no event line ends here too, and reads as no news rather than as an
    // error.
    case query::Kind::Result:
    case query::Kind::IncompleteResult:
    case query::Kind::Unrecognised: break;
  }
  return "暂无动态";
}

}  // namespace

std::string_view ColumnHeading(Column column) {
  static constexpr std::array<std::string_view, kColumnCount> kHeadings = {
      "状态", "取件码", "更新于", "单号", "快递公司", "标题", "时间", "最新动态"};
  return kHeadings.at(static_cast<std::size_t>(column));
}

std::string_view StateWords(State state) {
  switch (state) {
    case State::Pending: return "待揽收";
    case State::PickedUp: return "已揽收";
    case State::InTransit: return "运输中";
    case State::OutForDelivery: return "派送中";
    case State::Delivered: return "已签收";
    case State::Exception: return "异常";
    case State::AwaitingPickup: return "待取件";
    case State::Invalid: return "单号无效";
    case State::Expired: return "已过期";
  }
  return "";
}

bool IsStuck(const Parcel& parcel, std::int64_t now) { return parcels::StuckDays(parcel, now) > 0; }

int CourierRow(std::string_view courierCode) {
  // Each name's code once: a code is pinyin made anew, and every drawn cell asks.
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> made;
    for (const std::string_view name : query::CourierCatalogue) made.push_back(query::CourierCode(name));
    return made;
  }();
  for (std::size_t row = 0; row < codes.size(); ++row) {
    if (codes[row] == courierCode) return static_cast<int>(row);
  }
  return -1;
}

std::string CourierName(std::string_view courierCode) {
  const int row = CourierRow(courierCode);
  // A code the catalogue lacks is shown as it is, so the cell is never blank for it.
  if (row < 0) return std::string(courierCode);
  return text::GbkToUtf8(query::CourierCatalogue[static_cast<std::size_t>(row)]);
}

std::string LocalTimeText(std::int64_t unixSeconds) {
  if (unixSeconds == 0) return {};
  const std::time_t time = static_cast<std::time_t>(unixSeconds);
  // The window's thread is the only caller, so localtime's one buffer is enough.
  const std::tm* local = std::localtime(&time);
  if (!local) return {};
  char text[32];
  return std::strftime(text, sizeof text, "%m-%d %H:%M", local) ? text : "";
}

bool NoConnection(const Parcel& parcel) {
  // An empty checkKind equals no kind, so a parcel never checked is not taken for a failed one.
  return parcel.checkKind == query::Kind::NoAnswer;
}

Icon IconOf(const Parcel& parcel, const RowFacts& facts) {
  if (facts.waitingForCode && facts.waitingForCode->count(parcel.id)) return Icon::NeedsCode;
  if (NoConnection(parcel)) return Icon::NoConnection;
  if (IsStuck(parcel, facts.now)) return Icon::Stuck;
  switch (parcel.state) {
    case State::Invalid: return Icon::Invalid;
    case State::Expired: return Icon::Expired;
    // The cast needs Icon to number these states as State does; a state inserted in one
    // enumeration alone would shift the icons.
    default: return static_cast<Icon>(static_cast<int>(parcel.state));
  }
}

std::string CellText(const Parcel& parcel, Column column, const RowFacts& facts) {
  const parcels::EventTime latest = parcels::SplitEventTime(parcel.latest);
  switch (column) {
    case kState: {
      if (facts.waitingForCode && facts.waitingForCode->count(parcel.id)) return "需要验证码";
      std::string words(StateWords(parcel.state));
      if (IsStuck(parcel, facts.now)) words += "（滞留）";
      // Left at a locker or a station for days: the rules no longer check it.
      if (parcels::WaitedDays(parcel) > 0) words += "（不再查询）";
      return words;
    }
    case kPickupCode: return CaretForm(parcel.pickupCode);
    case kLatest:
      return parcel.latest.empty() ? std::string(CheckWords(parcel)) : CaretForm(latest.rest);
    case kTime: return CaretForm(latest.time);
    case kNumber: return CaretForm(parcel.number);
    case kCourier: return CourierName(parcel.courier);
    case kTitle: return CaretForm(parcel.title);
    case kChecked:
      // Built in steps: GCC 12 takes "literal" + std::string&& for an overlapping copy.
      if (NoConnection(parcel)) return std::string("无法连接 ").append(facts.timeText(parcel.checked));
      return facts.timeText(parcel.checked);
    case kColumnCount: break;
  }
  return {};
}

namespace {

void AppendLowered(std::string& out, std::string_view text) {
  for (const char c : text) out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string FindKey(const Parcel& parcel) {
  std::string key;
  // A separator that no typed text holds (a window's text ends at a NUL), so that a match never
  // spans two fields.
  AppendLowered(key, parcel.number);
  key += '\0';
  AppendLowered(key, parcel.title);
  key += '\0';
  key += CourierName(parcel.courier);
  key += '\0';
  AppendLowered(key, parcel.courier);
  return key;
}

std::string FindNeedle(std::string_view typed) {
  const std::string_view blanks = " \t\r\n";
  const std::size_t first = typed.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  typed = typed.substr(first, typed.find_last_not_of(blanks) + 1 - first);
  std::string needle;
  AppendLowered(needle, typed);
  return needle;
}

SortOrder Clicked(SortOrder current, int column) {
  if (current.column == column) return {column, !current.descending};
  return {column, false};
}

void SortRows(std::vector<Parcel>& rows, SortOrder order, const RowFacts& facts) {
  const auto byDefault = [](const Parcel& a, const Parcel& b) {
    // Negating LastMove puts the newest first within a rank; the id settles what is left, so the
    // order is the same at every sort.
    return std::make_tuple(Rank(a.state), -LastMove(a), a.id) < std::make_tuple(Rank(b.state), -LastMove(b), b.id);
  };
  if (order.column < 0 || order.column >= kColumnCount) {
    std::sort(rows.begin(), rows.end(), byDefault);
    return;
  }
  const auto column = static_cast<Column>(order.column);
  // Each row's key is made once: texts cost more than the comparisons.
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::string key;
    switch (column) {
      // Ranks are single digits, so their text order is their numeric order.
      case kState: key = std::to_string(Rank(rows[i].state)); break;
      // The offset gives every key 13 digits: 999 and 1000 become 1000000000999 and 1000000001000,
      // where plain "999" would sort after "1000".
      case kChecked: key = std::to_string(1'000'000'000'000 + rows[i].checked); break;
      default: key = CellText(rows[i], column, facts); break;
    }
    keys.emplace_back(std::move(key), i);
  }
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    // Ties keep the default order in both directions; descending turns round only the keys.
    if (a.first == b.first) return byDefault(rows[a.second], rows[b.second]);
    return order.descending ? b.first < a.first : a.first < b.first;
  });
  std::vector<Parcel> sorted;
  sorted.reserve(rows.size());
  // Rows are moved only now, as the comparison above still reads them; each index occurs once, so
  // none is moved twice.
  for (const auto& key : keys) sorted.push_back(std::move(rows[key.second]));
  rows = std::move(sorted);
}

std::string TrayTip(const std::vector<Parcel>& rows, const std::set<std::int64_t>& waitingForCode) {
  const auto onTheWay = std::count_if(rows.begin(), rows.end(),
                                      [](const Parcel& parcel) { return parcel.state != State::Delivered; });
  std::string tip = "我的快递：" + std::to_string(onTheWay) + " 件在途";
  if (!waitingForCode.empty()) tip += "，" + std::to_string(waitingForCode.size()) + " 件需要验证码";
  return tip;
}

Notice NoticeOf(const Parcel& parcel, const std::vector<std::string>& newLines) {
  Notice notice;
  notice.title = CourierName(parcel.courier) + " " +
                 CaretForm(parcel.title.empty() ? parcel.number : parcel.title) + " " +
                 std::string(StateWords(parcel.state));
  // New lines come in order, so of A then B the notice shows B; without any, the stored latest
  // event serves.
  const std::string& newest = newLines.empty() ? parcel.latest : newLines.back();
  notice.body = CaretForm(newest);
  return notice;
}

}  // namespace eq::list
