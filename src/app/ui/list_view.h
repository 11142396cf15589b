// A report-view list control with owner data: the control keeps only the row count and asks
// for each visible cell as it draws it, so ten thousand rows cost nothing until seen. Wide
// (UTF-16) throughout, for the programs that use the W functions; it needs no TopWindow, only
// a parent that passes its WM_NOTIFY on.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

namespace eq::app::ui {

class ListView {
 public:
  struct Column {
    std::wstring heading;
    int width;
  };
  ListView() = default;
  ListView(const ListView&) = delete;
  ListView& operator=(const ListView&) = delete;
  ~ListView();

  // A child of `parent` with these columns; full-row selection, one row at a time.
  bool Create(HWND parent, int id, RECT rect, const std::vector<Column>& columns);
  HWND hwnd() const { return hwnd_; }

  // Takes the image list (small icons), deleted with the control.
  void SetImages(HIMAGELIST images);
  // The rows are asked for again; the selection stays on its row number unless it is gone.
  void SetRowCount(int count);
  int RowCount() const;
  // -1 when none.
  int Selected() const;
  void Select(int row);
  void Move(RECT rect);

  using CellSource = std::function<std::wstring(int row, int column)>;
  void BindCells(CellSource cells) { cells_ = std::move(cells); }
  void BindImages(std::function<int(int row)> images) { images_ = std::move(images); }
  void BindColumnClick(std::function<void(int column)> handler) { onColumnClick_ = std::move(handler); }
  void BindSelectionChange(std::function<void()> handler) { onSelectionChange_ = std::move(handler); }

  // The parent's WM_NOTIFY: true when it was this control's, with the reply in `result`.
  bool OnNotify(const NMHDR& header, LRESULT& result);

 private:
  HWND hwnd_ = nullptr;
  HIMAGELIST imageList_ = nullptr;
  CellSource cells_;
  std::function<int(int row)> images_;
  std::function<void(int column)> onColumnClick_;
  std::function<void()> onSelectionChange_;
  // The text handed to the control lives until it asks for the next one.
  std::wstring cellText_;
};

}  // namespace eq::app::ui
