// The wide list-view control on its own, in a hidden parent that passes WM_NOTIFY on as the
// desktop list does: its columns, its rows asked for only when read, the texts and images it
// hands the control, the selection and the notifications it lets through. Runs under Wine.
#include "ui/list_view.h"

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace eq::app::ui {
namespace {

// The tests drive one list-view control under a parent window that is never shown, so the tests
// themselves set off the reads they check. Requests from the control arrive at ParentProc as
// WM_NOTIFY and are offered to view_.OnNotify, which may call back into cells_. Codes it refuses
// are kept in passedOn_, and the cells it asks for in asked_. Tests either message the control and
// look at what comes back, or use Notify to send the parent a made-up notification.
class ListViewTest : public ::testing::Test {
 protected:
  // Both registrations must come before SetUp: the parent is created by this class name, and the
  // list-view class has to exist before view_.Create. Once for the suite is enough, since a window
  // class outlives the windows made from it.
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSW parentClass{};
    parentClass.lpfnWndProc = &ParentProc;
    parentClass.hInstance = GetModuleHandleW(nullptr);
    parentClass.lpszClassName = L"EqListViewTestParent";
    RegisterClassW(&parentClass);
  }
  void SetUp() override {
    parent_ = CreateWindowExW(0, L"EqListViewTestParent", L"", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                              nullptr, GetModuleHandleW(nullptr), this);
    ASSERT_TRUE(parent_);
    // Set before view_.Create, so that notifications sent while the control is being built already
    // find the fixture. Messages from the parent's own creation come earlier, see a null pointer
    // and go to DefWindowProcW.
    SetWindowLongPtrW(parent_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The rectangle holds edges, not a size: 10 to 410 and 20 to 320 make a control of 400 by 300.
    // The last column has width 0 but still counts as a column with its own index.
    ASSERT_TRUE(view_.Create(parent_, 77, {10, 20, 410, 320}, {{L"状态", 100}, {L"最新动态", 230}, {L"单号", 0}}));
    // Looks cells_ up at each call, so a test can replace cells_ later without binding again.
    view_.BindCells([this](int row, int column) {
      asked_.emplace_back(row, column);
      return cells_(row, column);
    });
  }
  // Destroying the parent takes its child controls along. Done here and not in a destructor,
  // because the window still points to the fixture and its members must be alive for any message
  // sent on the way down.
  void TearDown() override { DestroyWindow(parent_); }

  static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ListViewTest*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NOTIFY && self) {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      ++self->notifications_;
      LRESULT result = 0;
      // A notification that is taken ends here with the result OnNotify filled in; DefWindowProcW
      // does not see it.
      if (self->view_.OnNotify(header, result)) return result;
      self->passedOn_.push_back(header.code);
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  // What the control shows in a cell, read as any caller of the control reads it.
  std::wstring Shown(int row, int column, int room = 260) {
    // The filler makes a buffer the control never wrote to differ from an empty text. The room
    // includes the terminating null, so 260 leaves 259 characters.
    std::wstring buffer(static_cast<std::size_t>(room), L'#');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = room;
    SendMessageW(view_.hwnd(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    // Read through item.pszText and up to the first null, so the filler behind the text is left
    // out.
    return item.pszText;
  }
  int ShownImage(int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
    // A start value that no test expects: an answer of -1 then has to come from the control and
    // not from an untouched field.
    item.iImage = -7;
    SendMessageW(view_.hwnd(), LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    return item.iImage;
  }
  // A notification as the control would send it to the parent.
  LRESULT Notify(UINT code, HWND from, int item = 0, int subItem = 0, UINT oldState = 0, UINT newState = 0,
                 UINT changed = LVIF_STATE) {
    NMLISTVIEW notice{};
    notice.hdr.hwndFrom = from;
    notice.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(from));
    notice.hdr.code = code;
    notice.iItem = item;
    notice.iSubItem = subItem;
    notice.uOldState = oldState;
    notice.uNewState = newState;
    notice.uChanged = changed;
    // Sent, not posted: the callbacks have run by the time this returns. The control's own state
    // stays as it was, since the parent alone gets the message.
    return SendMessageW(parent_, WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
  }

  HWND parent_ = nullptr;
  ListView view_;
  std::function<std::wstring(int, int)> cells_ = [](int row, int column) {
    return L"r" + std::to_wstring(row) + L"c" + std::to_wstring(column);
  };
  std::vector<std::pair<int, int>> asked_;
  int notifications_ = 0;
  std::vector<UINT> passedOn_;
};

TEST_F(ListViewTest, IsAReportOfOneSelectableRowWithTheColumnsGiven) {
  const HWND view = view_.hwnd();
  EXPECT_EQ(GetParent(view), parent_);
  EXPECT_EQ(GetDlgCtrlID(view), 77);
  const LONG_PTR style = GetWindowLongPtrW(view, GWL_STYLE);
  // The view types are values within a mask, not single bits: LVS_LIST is 3 and would pass a plain
  // bit test for LVS_REPORT, which is 1.
  EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(style & LVS_OWNERDATA);
  EXPECT_TRUE(style & LVS_SINGLESEL);
  EXPECT_TRUE(ListView_GetExtendedListViewStyle(view) & LVS_EX_FULLROWSELECT);
  RECT placed{};
  GetWindowRect(view, &placed);
  // GetWindowRect answers in screen coordinates. Mapping the rectangle as two points turns both
  // corners into the parent's client coordinates, the ones given to Create.
  MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&placed), 2);
  EXPECT_EQ(placed.left, 10);
  EXPECT_EQ(placed.top, 20);
  EXPECT_EQ(placed.right, 410);
  EXPECT_EQ(placed.bottom, 320);

  const std::vector<std::pair<std::wstring, int>> expected = {{L"状态", 100}, {L"最新动态", 230}, {L"单号", 0}};
  ASSERT_EQ(Header_GetItemCount(ListView_GetHeader(view)), static_cast<int>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    wchar_t heading[32] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = heading;
    column.cchTextMax = 32;
    ASSERT_TRUE(SendMessageW(view, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(std::wstring(heading), expected[i].first);
    EXPECT_EQ(column.cx, expected[i].second);
    EXPECT_EQ(column.iSubItem, static_cast<int>(i));
  }

  view_.Move({0, 0, 200, 100});
  GetWindowRect(view, &placed);
  EXPECT_EQ(placed.right - placed.left, 200);
  EXPECT_EQ(placed.bottom - placed.top, 100);
}

TEST_F(ListViewTest, RowsAreOnlyACountUntilACellIsRead) {
  view_.SetRowCount(10000);
  EXPECT_EQ(view_.RowCount(), 10000);
  EXPECT_TRUE(asked_.empty());
  EXPECT_EQ(Shown(9999, 2), L"r9999c2");
  EXPECT_EQ(Shown(0, 0), L"r0c0");
  // Compares the whole record, so a cell asked for twice or a neighbour read ahead would fail too.
  EXPECT_EQ(asked_, (std::vector<std::pair<int, int>>{{9999, 2}, {0, 0}}));
  view_.SetRowCount(0);
  EXPECT_EQ(view_.RowCount(), 0);
}

TEST_F(ListViewTest, CellTextsReachTheControlWholeUpToItsRoom) {
  view_.SetRowCount(1);
  struct Case {
    const char* name;
    std::wstring text;
    int room;
    std::wstring shown;
  };
  const std::wstring wide(300, L'宽');  // far wider than its column: cutting there is the control's
  const std::vector<Case> cases = {
      {"chinese", L"运输中：快件已到达【北京转运中心】", 260, L"运输中：快件已到达【北京转运中心】"},
      {"empty", L"", 260, L""},
      {"wider than the column", wide, 301, wide},
      {"longer than the room", wide, 260, wide.substr(0, 259)},
      {"room for one", L"abc", 2, L"a"},
      {"room for none", L"abc", 1, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Holds the case by reference, so it is good for the read in the same pass.
    cells_ = [&](int, int) { return c.text; };
    EXPECT_EQ(Shown(0, 1, c.room), c.shown);
  }
}

TEST_F(ListViewTest, ImagesComeFromTheirSourceForTheFirstColumn) {
  view_.SetRowCount(5);
  EXPECT_EQ(ShownImage(3), -1);  // none bound
  view_.BindImages([](int row) { return row * 2; });
  EXPECT_EQ(ShownImage(3), 6);
  EXPECT_EQ(ShownImage(0), 0);
  // Taken over: the control draws from it.
  const HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24, 1, 0);
  view_.SetImages(images);
  EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(view_.hwnd(), LVM_GETIMAGELIST, LVSIL_SMALL, 0)), images);
}

TEST_F(ListViewTest, OneRowIsSelectedAndTheChangeIsToldWithTheNewSelection) {
  std::vector<int> told;
  // Asks for the selection inside the callback: the new row must already be in place when the
  // change is told.
  view_.BindSelectionChange([&] { told.push_back(view_.Selected()); });
  view_.SetRowCount(10000);
  EXPECT_EQ(view_.Selected(), -1);

  view_.Select(3);
  EXPECT_EQ(view_.Selected(), 3);
  ASSERT_FALSE(told.empty());
  // Checks just the last report, because moving from one row to another may be told in more than
  // one step.
  EXPECT_EQ(told.back(), 3);
  EXPECT_EQ(ListView_GetItemState(view_.hwnd(), 3, LVIS_FOCUSED), static_cast<UINT>(LVIS_FOCUSED));

  // Another row: the first is no longer selected; a far one is scrolled to.
  view_.Select(9000);
  EXPECT_EQ(view_.Selected(), 9000);
  EXPECT_EQ(ListView_GetItemState(view_.hwnd(), 3, LVIS_SELECTED), 0u);
  EXPECT_EQ(ListView_GetSelectedCount(view_.hwnd()), 1u);
  EXPECT_EQ(told.back(), 9000);
  const int top = ListView_GetTopIndex(view_.hwnd());
  EXPECT_LE(top, 9000);
  EXPECT_GT(top + ListView_GetCountPerPage(view_.hwnd()), 9000);

  view_.Select(-1);
  EXPECT_EQ(view_.Selected(), -1);
  EXPECT_EQ(told.back(), -1);
}

TEST_F(ListViewTest, ANewCountKeepsTheSelectedRowUnlessItIsGone) {
  view_.SetRowCount(10);
  view_.Select(5);
  // Eight rows are 0 to 7 and still hold row 5; four rows end at 3, so the selection goes.
  view_.SetRowCount(8);
  EXPECT_EQ(view_.Selected(), 5);
  view_.SetRowCount(4);
  EXPECT_EQ(view_.Selected(), -1);
}

TEST_F(ListViewTest, OnlyItsOwnNotificationsAreTakenAndOnlySelectionChangesTold) {
  int changes = 0;
  std::vector<int> clicked;
  view_.BindSelectionChange([&] { ++changes; });
  view_.BindColumnClick([&](int column) { clicked.push_back(column); });
  view_.SetRowCount(3);
  const HWND view = view_.hwnd();

  struct Case {
    const char* name;
    UINT code;
    UINT oldState, newState, changed;
    int changes;  // selection changes told
  };
  // A change is told when LVIF_STATE is set and LVIS_SELECTED differs between the old and new
  // state. Focus moving on a row that stays selected is therefore silent.
  const std::vector<Case> cases = {
      {"selected", LVN_ITEMCHANGED, 0, LVIS_SELECTED, LVIF_STATE, 1},
      {"unselected", LVN_ITEMCHANGED, LVIS_SELECTED | LVIS_FOCUSED, LVIS_FOCUSED, LVIF_STATE, 1},
      {"focus only", LVN_ITEMCHANGED, 0, LVIS_FOCUSED, LVIF_STATE, 0},
      {"selected still", LVN_ITEMCHANGED, LVIS_SELECTED, LVIS_SELECTED | LVIS_FOCUSED, LVIF_STATE, 0},
      {"no state", LVN_ITEMCHANGED, 0, LVIS_SELECTED, LVIF_TEXT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changes = 0;
    Notify(c.code, view, 1, 0, c.oldState, c.newState, c.changed);
    EXPECT_EQ(changes, c.changes);
  }

  // The clicked column travels in iSubItem; iItem is -1 because no row is involved.
  Notify(LVN_COLUMNCLICK, view, -1, 2);
  EXPECT_EQ(clicked, std::vector<int>{2});

  // A double click is the parent's to handle, as is anything of another control's.
  passedOn_.clear();
  Notify(NM_DBLCLK, view);
  ListView other;
  // Shares the parent, so its notifications are offered to view_ as well, which has to tell them
  // apart by the sender.
  ASSERT_TRUE(other.Create(parent_, 78, {0, 0, 50, 50}, {{L"x", 10}}));
  other.SetRowCount(1);
  asked_.clear();
  changes = 0;
  Notify(LVN_ITEMCHANGED, other.hwnd(), 0, 0, 0, LVIS_SELECTED);
  Notify(LVN_COLUMNCLICK, other.hwnd(), -1, 0);
  EXPECT_EQ(passedOn_, (std::vector<UINT>{static_cast<UINT>(NM_DBLCLK), LVN_ITEMCHANGED, LVN_COLUMNCLICK}));
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(clicked, std::vector<int>{2});
  // The other control's cells are not this one's to give.
  passedOn_.clear();
  wchar_t buffer[16] = L"untouched";
  LVITEMW item{};
  item.pszText = buffer;
  item.cchTextMax = 16;
  SendMessageW(other.hwnd(), LVM_GETITEMTEXTW, 0, reinterpret_cast<LPARAM>(&item));
  EXPECT_TRUE(asked_.empty());
  // The other list stores no texts and must ask the parent; view_ refuses the request, so it lands
  // here with cells_ never called.
  EXPECT_EQ(passedOn_, std::vector<UINT>{LVN_GETDISPINFOW});
}

TEST_F(ListViewTest, TheControlGoesWithIt) {
  HWND made = nullptr;
  {
    ListView view;
    ASSERT_TRUE(view.Create(parent_, 79, {0, 0, 50, 50}, {{L"x", 10}}));
    // The handle is copied out because the object is gone when it is checked. The parent is still
    // alive then, so it is the destructor that removed the control.
    made = view.hwnd();
    EXPECT_TRUE(IsWindow(made));
  }
  EXPECT_FALSE(IsWindow(made));
}

}  // namespace
}  // namespace eq::app::ui
