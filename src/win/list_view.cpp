#include "win/list_view.h"

#include <algorithm>

#include "win/window.h"

namespace eq::win {

namespace {

constexpr DWORD kStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | LVS_REPORT | LVS_OWNERDATA |
                         LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS;

HWND MakeList(HWND parent, int id, RECT rect) {
  return CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, L"", kStyle, rect.left, rect.top, rect.right - rect.left,
                         rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

// The image list is this class's alone (LVS_SHAREIMAGELISTS): the control would otherwise delete
// it too when it goes, also when its parent takes it down first. The window goes first.
ListView::~ListView() { window_.reset(); }

bool ListView::Create(Window& parent, int id, RECT rect, const std::vector<Column>& columns) {
  return Made(MakeList(parent.hwnd(), id, rect), &parent, columns);
}

bool ListView::Create(HWND parent, int id, RECT rect, const std::vector<Column>& columns) {
  return Made(MakeList(parent, id, rect), nullptr, columns);
}

bool ListView::Made(HWND window, Window* parent, const std::vector<Column>& columns) {
  if (!window) return false;
  window_ = ChildWindow(window);
  Took(parent, window);
  SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  ListView_SetExtendedListViewStyle(window, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = const_cast<wchar_t*>(columns[i].heading.c_str());
    column.cx = columns[i].width;
    column.iSubItem = static_cast<int>(i);
    SendMessageW(window, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
  }
  return true;
}

void ListView::SetImages(ImageList images) {
  SendMessageW(hwnd(), LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images.get()));
  // The control no longer draws from the old list, so it can go now.
  images_ = std::move(images);
}

void ListView::SetRowCount(int count) {
  SendMessageW(hwnd(), LVM_SETITEMCOUNT, static_cast<WPARAM>(count), LVSICF_NOSCROLL);
  InvalidateRect(hwnd(), nullptr, FALSE);
}

int ListView::RowCount() const { return static_cast<int>(SendMessageW(hwnd(), LVM_GETITEMCOUNT, 0, 0)); }

int ListView::Selected() const {
  return static_cast<int>(SendMessageW(hwnd(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void ListView::Select(int row) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  item.state = 0;
  SendMessageW(hwnd(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  if (row < 0) return;
  item.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(hwnd(), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
  SendMessageW(hwnd(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

void ListView::Move(RECT rect) {
  MoveWindow(hwnd(), rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, TRUE);
}

int ListView::RowsPerPage() const { return static_cast<int>(SendMessageW(hwnd(), LVM_GETCOUNTPERPAGE, 0, 0)); }

int ListView::ColumnCount() const {
  const auto header = reinterpret_cast<HWND>(SendMessageW(hwnd(), LVM_GETHEADER, 0, 0));
  return header ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

int ListView::ColumnWidth(int column) const {
  return static_cast<int>(SendMessageW(hwnd(), LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
}

void ListView::SetColumnWidth(int column, int width) {
  SendMessageW(hwnd(), LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column), MAKELPARAM(width, 0));
}

void ListView::StretchLastColumn(int least) {
  const int count = ColumnCount();
  if (count <= 0) return;
  RECT client{};
  GetClientRect(hwnd(), &client);
  int others = 0;
  for (int column = 0; column + 1 < count; ++column) others += ColumnWidth(column);
  const int width = std::max(least, static_cast<int>(client.right) - others);
  if (width != ColumnWidth(count - 1)) SetColumnWidth(count - 1, width);
}

void ListView::ShowSortArrow(int column, bool ascending) {
  const auto header = reinterpret_cast<HWND>(SendMessageW(hwnd(), LVM_GETHEADER, 0, 0));
  const int count = ColumnCount();
  for (int i = 0; i < count; ++i) {
    HDITEMW item{};
    item.mask = HDI_FORMAT;
    SendMessageW(header, HDM_GETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
    if (i == column) item.fmt |= ascending ? HDF_SORTUP : HDF_SORTDOWN;
    SendMessageW(header, HDM_SETITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
}

bool ListView::Owns(HWND window) const {
  if (window == hwnd()) return true;
  // The heading sends its own notifications (a divider dragged) to the list's parent only
  // through the list, but some come straight from the header control.
  return window && window == reinterpret_cast<HWND>(SendMessageW(hwnd(), LVM_GETHEADER, 0, 0));
}

bool ListView::OnNotify(const NMHDR& header, LRESULT& result) {
  if (!Owns(header.hwndFrom)) return false;
  result = 0;
  switch (header.code) {
    case LVN_GETDISPINFOW: {
      LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(const_cast<NMHDR*>(&header))->item;
      if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
        cellText_ = cells_ ? cells_(item.iItem, item.iSubItem) : std::wstring();
        // The control shows what fits in its buffer, and cuts at the column's width itself.
        const std::size_t room = static_cast<std::size_t>(item.cchTextMax) - 1;
        const std::size_t length = std::min(cellText_.size(), room);
        std::copy_n(cellText_.data(), length, item.pszText);
        item.pszText[length] = L'\0';
      }
      if ((item.mask & LVIF_IMAGE) && item.iSubItem == 0) item.iImage = imageOf_ ? imageOf_(item.iItem) : -1;
      return true;
    }
    case LVN_COLUMNCLICK:
      if (onColumnClick_) onColumnClick_(reinterpret_cast<const NMLISTVIEW*>(&header)->iSubItem);
      return true;
    case LVN_ITEMCHANGED: {
      const auto& change = *reinterpret_cast<const NMLISTVIEW*>(&header);
      if ((change.uChanged & LVIF_STATE) && ((change.uNewState ^ change.uOldState) & LVIS_SELECTED) &&
          onSelectionChange_) {
        onSelectionChange_();
      }
      return true;
    }
    case LVN_KEYDOWN:
      if (!onKey_) return false;
      onKey_(reinterpret_cast<const NMLVKEYDOWN*>(&header)->wVKey);
      return true;
    case NM_DBLCLK:
      if (!onDoubleClick_) return false;
      onDoubleClick_();
      return true;
    case HDN_ITEMCHANGEDW:
    case HDN_ITEMCHANGEDA: {
      // After the width changed, by a drag of a divider or by the program.
      const HDITEMW* item = reinterpret_cast<const NMHEADERW*>(&header)->pitem;
      if (item && (item->mask & HDI_WIDTH) && onColumnResize_) onColumnResize_();
      return false;
    }
    default:
      return false;
  }
}

}  // namespace eq::win
