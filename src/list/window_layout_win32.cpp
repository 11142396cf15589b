#include "window_layout_win32.h"

#include <cstdint>

#include "win/registry.h"

namespace eq::list {
namespace {

constexpr const wchar_t* kKey = L"Software\\ExpressQuery";
constexpr const wchar_t* kWidths = L"ListColumnWidths";
constexpr const wchar_t* kSort = L"ListSort";
constexpr const wchar_t* kPlacement = L"ListPlacement";
constexpr const wchar_t* kHistoryShare = L"ListHistoryShare";
constexpr std::uint32_t kDescending = 0x10000;

}  // namespace

WindowLayout LoadLayout(int columns) {
  WindowLayout layout;
  const win::RegistryKey key = win::OpenUserKey(kKey);
  if (!key) return layout;
  std::vector<std::int32_t> widths(static_cast<std::size_t>(columns));
  // Widths of another set of columns (an older version's) are not this one's.
  if (win::ReadBytes(key.get(), kWidths, widths.data(), widths.size() * sizeof(std::int32_t))) {
    for (const std::int32_t width : widths) layout.widths.push_back(width > 0 && width < 4000 ? width : 100);
  }
  if (const auto sort = win::ReadNumber(key.get(), kSort)) {
    const int column = static_cast<int>(*sort & 0xFFFF) - 1;
    if (column < columns) layout.order = {column, (*sort & kDescending) != 0};
  }
  WINDOWPLACEMENT placement{};
  if (win::ReadBytes(key.get(), kPlacement, &placement, sizeof placement) && placement.length == sizeof placement) {
    layout.placement = placement;
  }
  if (const auto share = win::ReadNumber(key.get(), kHistoryShare); share && *share > 0 && *share < 1000) {
    layout.historyShare = static_cast<int>(*share);
  }
  return layout;
}

void SaveLayout(const WindowLayout& layout) {
  const win::RegistryKey key = win::CreateUserKey(kKey);
  if (!key) return;  // kept for this run only
  std::vector<std::int32_t> widths(layout.widths.begin(), layout.widths.end());
  if (!widths.empty()) win::WriteBytes(key.get(), kWidths, widths.data(), widths.size() * sizeof(std::int32_t));
  win::WriteNumber(key.get(), kSort,
                   static_cast<std::uint32_t>(layout.order.column + 1) | (layout.order.descending ? kDescending : 0));
  if (layout.placement) win::WriteBytes(key.get(), kPlacement, &*layout.placement, sizeof *layout.placement);
  if (layout.historyShare > 0) win::WriteNumber(key.get(), kHistoryShare, static_cast<std::uint32_t>(layout.historyShare));
}

}  // namespace eq::list
