// What the desktop list shows of each parcel: its row's cells, its icon, its place in the
// order, the stuck mark, and the words of the tray. Portable, UTF-8; the window turns the
// texts into UTF-16 as it draws them.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "parcels/parcels.h"
#include "text/caret_form.h"

namespace eq::list {

// The columns, in the order shown: what the parcel is and when it was looked at first, the
// latest event last, where it has the room that is left.
enum Column : int { kState, kPickupCode, kChecked, kNumber, kCourier, kTitle, kTime, kLatest, kColumnCount };

// The headings: 状态, 取件码, 更新于, 单号, 快递公司, 标题, 时间, 最新动态.
std::string_view ColumnHeading(Column column);

// The state in the words a Chinese user knows ("运输中", "已签收").
std::string_view StateWords(parcels::State state);

// On its way with no new event for three days, as the watch's rules say.
bool IsStuck(const parcels::Parcel& parcel, std::int64_t now);

// A title or an event in caret form, as the command line shows it: it cannot break a row or
// the tooltip.
using text::CaretForm;

// The courier's display name in UTF-8 ("圆通"), or its code when the catalogue lacks it.
std::string CourierName(std::string_view courierCode);
// The catalogue row of a courier code; -1 when no row has it.
int CourierRow(std::string_view courierCode);

// A moment as the list shows it, in local time: "12-21 09:30".
using TimeText = std::function<std::string(std::int64_t unixSeconds)>;
std::string LocalTimeText(std::int64_t unixSeconds);

// What the list knows of a parcel beyond the store: its domestic-post check waits for a code.
struct RowFacts {
  std::int64_t now = 0;
  const std::set<std::int64_t>* waitingForCode = nullptr;
  TimeText timeText = LocalTimeText;
};

// The text of one cell. The state cell holds the state alone; the pickup code has a column of
// its own, and a check that could not reach the site says so beside its time (更新于).
std::string CellText(const parcels::Parcel& parcel, Column column, const RowFacts& facts);

// What the find box looks through: the number, the title and the courier (its name and its
// code), ASCII letters in lower case.
std::string FindKey(const parcels::Parcel& parcel);
// What was typed, as it is looked for: blanks at both ends dropped, ASCII letters lowered.
std::string FindNeedle(std::string_view typed);
// Whether a parcel's key holds the needle; the empty needle is in every key.
inline bool Found(std::string_view key, std::string_view needle) {
  return needle.empty() || key.find(needle) != std::string_view::npos;
}

// The icon of a row: one per state, then the marks that outrank the state.
enum class Icon : int { Pending, PickedUp, InTransit, OutForDelivery, Delivered, Exception,
                        AwaitingPickup, Stuck, NoConnection, NeedsCode, Invalid, Expired, kCount };
Icon IconOf(const parcels::Parcel& parcel, const RowFacts& facts);

// The last check came to nothing: the site could not be reached.
bool NoConnection(const parcels::Parcel& parcel);

// The order of the rows: by a column, either way. The default is by state (what wants the
// user first: an exception, a parcel to collect, one out for delivery ... delivered last) and
// then by the latest change, newest first.
struct SortOrder {
  int column = -1;  // -1: the default order
  bool descending = false;
};
// A click on a column's heading: that column ascending, or the other way when it was already.
SortOrder Clicked(SortOrder current, int column);
void SortRows(std::vector<parcels::Parcel>& rows, SortOrder order, const RowFacts& facts);

// The tray's tooltip: how many are on the way, and how many wait for a code.
std::string TrayTip(const std::vector<parcels::Parcel>& rows, const std::set<std::int64_t>& waitingForCode);

// A change as the tray tells it: "圆通 1234567890 已签收", the title in place of the number
// when there is one; the body is the newest event.
struct Notice {
  std::string title;
  std::string body;
};
Notice NoticeOf(const parcels::Parcel& parcel, const std::vector<std::string>& newLines);

}  // namespace eq::list
