// The wide list-view control on its own, in a hidden parent that passes WM_NOTIFY on as the
// desktop list does: its columns, its rows asked for only when read, the texts and images it
// hands the control, the selection and the notifications it lets through. Runs under Wine.
#include "win/list_view.h"

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace eq::win {
namespace {

class ListViewTest : public ::testing::Test {
 protected:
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
    SetWindowLongPtrW(parent_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ASSERT_TRUE(view_.Create(parent_, 77, {10, 20, 410, 320}, {{L"状态", 100}, {L"最新动态", 230}, {L"单号", 0}}));
    view_.BindCells([this](int row, int column) {
      asked_.emplace_back(row, column);
      return cells_(row, column);
    });
  }
  void TearDown() override { DestroyWindow(parent_); }

  static LRESULT CALLBACK ParentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<ListViewTest*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_NOTIFY && self) {
      const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
      LRESULT result = 12345;  // whatever the reply was before: the control's own is 0
      if (self->view_.OnNotify(header, result)) return result;
      self->passedOn_.push_back(header.code);
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  // What the control shows in a cell, read as any caller of the control reads it.
  std::wstring Shown(int row, int column, int room = 260) {
    std::wstring buffer(static_cast<std::size_t>(room), L'#');
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = room;
    SendMessageW(view_.hwnd(), LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return item.pszText;
  }
  int ShownImage(int row) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = row;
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
    return SendMessageW(parent_, WM_NOTIFY, notice.hdr.idFrom, reinterpret_cast<LPARAM>(&notice));
  }

  HWND parent_ = nullptr;
  ListView view_;
  std::function<std::wstring(int, int)> cells_ = [](int row, int column) {
    return L"r" + std::to_wstring(row) + L"c" + std::to_wstring(column);
  };
  std::vector<std::pair<int, int>> asked_;
  std::vector<UINT> passedOn_;
};

TEST_F(ListViewTest, IsAReportOfOneSelectableRowWithTheColumnsGiven) {
  const HWND view = view_.hwnd();
  EXPECT_EQ(GetParent(view), parent_);
  EXPECT_EQ(GetDlgCtrlID(view), 77);
  const LONG_PTR style = GetWindowLongPtrW(view, GWL_STYLE);
  EXPECT_EQ(style & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_TRUE(style & LVS_OWNERDATA);
  EXPECT_TRUE(style & LVS_SINGLESEL);
  EXPECT_TRUE(ListView_GetExtendedListViewStyle(view) & LVS_EX_FULLROWSELECT);
  // Readable before its owner gives it a font of its own.
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageW(view, WM_GETFONT, 0, 0)), GetStockObject(DEFAULT_GUI_FONT));
  RECT placed{};
  GetWindowRect(view, &placed);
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
}

// An image list of one image, and the bitmap it keeps that image in: deleted with the list.
std::pair<HIMAGELIST, HBITMAP> OneImage() {
  const HIMAGELIST images = ImageList_Create(16, 16, ILC_COLOR24, 1, 0);
  const HDC screen = GetDC(nullptr);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, 16, 16);
  ReleaseDC(nullptr, screen);
  ImageList_Add(images, bitmap, nullptr);
  DeleteObject(bitmap);
  IMAGEINFO info{};
  ImageList_GetImageInfo(images, 0, &info);
  return {images, info.hbmImage};
}

TEST_F(ListViewTest, AnImageListGivenIsDrawnFromAndDeletedWhenReplacedOrWithTheControl) {
  const auto [first, firstBitmap] = OneImage();
  const auto [second, secondBitmap] = OneImage();
  ASSERT_NE(GetObjectType(firstBitmap), 0u);
  {
    ListView view;
    ASSERT_TRUE(view.Create(parent_, 79, {0, 0, 50, 50}, {{L"x", 10}}));
    view.SetImages(ImageList(first));
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(view.hwnd(), LVM_GETIMAGELIST, LVSIL_SMALL, 0)), first);
    view.SetImages(ImageList(second));
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(view.hwnd(), LVM_GETIMAGELIST, LVSIL_SMALL, 0)), second);
    EXPECT_EQ(GetObjectType(firstBitmap), 0u);
    EXPECT_NE(GetObjectType(secondBitmap), 0u);
  }
  EXPECT_EQ(GetObjectType(secondBitmap), 0u);
}

TEST_F(ListViewTest, ARequestGetsOnlyWhatItAsksForAndNoMoreThanItsRoom) {
  view_.SetRowCount(3);
  view_.BindImages([](int row) { return row + 40; });
  cells_ = [](int, int) { return std::wstring(L"在途"); };
  struct Case {
    const char* name;
    UINT mask;
    int subItem;
    bool buffer;  // a buffer given, else none
    int room;
    const wchar_t* text;  // what the buffer holds after; null: no buffer
    int image;            // -7: left as it was
    bool asked;           // the cell was asked for
  };
  const std::vector<Case> cases = {
      {"text", LVIF_TEXT, 1, true, 16, L"在途", -7, true},
      {"text and image", LVIF_TEXT | LVIF_IMAGE, 0, true, 16, L"在途", 42, true},
      {"image only", LVIF_IMAGE, 0, true, 16, L"untouched", 42, false},
      {"image of a later column", LVIF_IMAGE, 1, true, 16, L"untouched", -7, false},
      {"text of the first column", LVIF_TEXT, 0, true, 16, L"在途", -7, true},
      {"no room", LVIF_TEXT, 1, true, 0, L"untouched", -7, false},
      {"no buffer", LVIF_TEXT, 1, false, 16, nullptr, -7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wchar_t buffer[16] = L"untouched";
    NMLVDISPINFOW request{};
    request.hdr.hwndFrom = view_.hwnd();
    request.hdr.idFrom = 77;
    request.hdr.code = LVN_GETDISPINFOW;
    request.item.mask = c.mask;
    request.item.iItem = 2;
    request.item.iSubItem = c.subItem;
    request.item.pszText = c.buffer ? buffer : nullptr;
    request.item.cchTextMax = c.room;
    request.item.iImage = -7;
    asked_.clear();
    passedOn_.clear();
    EXPECT_EQ(SendMessageW(parent_, WM_NOTIFY, 77, reinterpret_cast<LPARAM>(&request)), 0);
    EXPECT_TRUE(passedOn_.empty());
    if (c.text) {
      EXPECT_EQ(std::wstring(buffer), c.text);
    }
    EXPECT_EQ(request.item.iImage, c.image);
    EXPECT_EQ(!asked_.empty(), c.asked);
  }
}

TEST_F(ListViewTest, ANewCountHasTheShownRowsAskedForAgain) {
  view_.SetRowCount(5);
  ShowWindow(parent_, SW_SHOWNOACTIVATE);
  UpdateWindow(view_.hwnd());
  ASSERT_FALSE(asked_.empty());  // the rows in sight were drawn
  asked_.clear();
  view_.SetRowCount(5);  // the same count, other texts behind it
  UpdateWindow(view_.hwnd());
  EXPECT_FALSE(asked_.empty());
}

TEST_F(ListViewTest, ACreateThatFailsSaysSo) {
  ListView view;
  EXPECT_FALSE(view.Create(reinterpret_cast<HWND>(static_cast<INT_PTR>(0x7654)), 80, {0, 0, 50, 50}, {{L"x", 10}}));
  EXPECT_EQ(view.hwnd(), nullptr);
}

TEST_F(ListViewTest, OneRowIsSelectedAndTheChangeIsToldWithTheNewSelection) {
  std::vector<int> told;
  view_.BindSelectionChange([&] { told.push_back(view_.Selected()); });
  view_.SetRowCount(10000);
  EXPECT_EQ(view_.Selected(), -1);

  view_.Select(3);
  EXPECT_EQ(view_.Selected(), 3);
  ASSERT_FALSE(told.empty());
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

  view_.Select(0);
  EXPECT_EQ(view_.Selected(), 0);
  EXPECT_EQ(told.back(), 0);

  view_.Select(-1);
  EXPECT_EQ(view_.Selected(), -1);
  EXPECT_EQ(ListView_GetNextItem(view_.hwnd(), -1, LVNI_FOCUSED), -1);
  EXPECT_EQ(told.back(), -1);
}

TEST_F(ListViewTest, ANewCountKeepsTheSelectedRowUnlessItIsGone) {
  view_.SetRowCount(10);
  view_.Select(5);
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
  const std::vector<Case> cases = {
      {"selected", LVN_ITEMCHANGED, 0, LVIS_SELECTED, LVIF_STATE, 1},
      {"unselected", LVN_ITEMCHANGED, LVIS_SELECTED | LVIS_FOCUSED, LVIS_FOCUSED, LVIF_STATE, 1},
      {"focus only", LVN_ITEMCHANGED, 0, LVIS_FOCUSED, LVIF_STATE, 0},
      {"selected still", LVN_ITEMCHANGED, LVIS_SELECTED, LVIS_SELECTED | LVIS_FOCUSED, LVIF_STATE, 0},
      {"no state", LVN_ITEMCHANGED, 0, LVIS_SELECTED, LVIF_TEXT, 0},
  };
  passedOn_.clear();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    changes = 0;
    EXPECT_EQ(Notify(c.code, view, 1, 0, c.oldState, c.newState, c.changed), 0);
    EXPECT_EQ(changes, c.changes);
  }

  EXPECT_EQ(Notify(LVN_COLUMNCLICK, view, -1, 2), 0);
  EXPECT_EQ(clicked, std::vector<int>{2});
  EXPECT_TRUE(passedOn_.empty());  // all of them this control's

  // A double click is the parent's to handle, as is anything of another control's.
  passedOn_.clear();
  Notify(NM_DBLCLK, view);
  ListView other;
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
  EXPECT_EQ(passedOn_, std::vector<UINT>{LVN_GETDISPINFOW});
}

TEST_F(ListViewTest, TheControlGoesWithIt) {
  HWND made = nullptr;
  {
    ListView view;
    ASSERT_TRUE(view.Create(parent_, 79, {0, 0, 50, 50}, {{L"x", 10}}));
    made = view.hwnd();
    EXPECT_TRUE(IsWindow(made));
  }
  EXPECT_FALSE(IsWindow(made));
}

}  // namespace
}  // namespace eq::win
