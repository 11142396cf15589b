// A report-view list control with owner data: the control keeps only the row count and asks
// for each visible cell as it draws it, so ten thousand rows cost nothing until seen. Wide
// (UTF-16) throughout. Made in a Window it gets its notifications reflected; made in any other
// parent, that parent passes its WM_NOTIFY on to OnNotify.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "win/controls.h"
#include "win/gdi.h"

namespace eq::win {

class ListView : public Control {
 public:
  struct Column {
    std::wstring heading;
    int width;
  };
  ListView() = default;
  ~ListView() override;

  // A child of `parent` with these columns; full-row selection, one row at a time.
  bool Create(Window& parent, int id, RECT rect, const std::vector<Column>& columns);
  bool Create(HWND parent, int id, RECT rect, const std::vector<Column>& columns);

  // Takes the image list (small icons); it goes when replaced or with the control.
  void SetImages(ImageList images);
  // The rows are asked for again; the selection stays on its row number unless it is gone.
  void SetRowCount(int count);
  int RowCount() const;
  // -1 when none.
  int Selected() const;
  void Select(int row);
  void Move(RECT rect);
  // How many whole rows the control shows at its height.
  int RowsPerPage() const;

  int ColumnCount() const;
  int ColumnWidth(int column) const;
  void SetColumnWidth(int column, int width);
  // The last column takes what the others leave of the client width, never less than `least`.
  void StretchLastColumn(int least);
  // The heading's sort arrow on `column` (up when ascending); -1 takes it off every column.
  void ShowSortArrow(int column, bool ascending);

  using CellSource = std::function<std::wstring(int row, int column)>;
  void BindCells(CellSource cells) { cells_ = std::move(cells); }
  void BindImages(std::function<int(int row)> images) { imageOf_ = std::move(images); }
  void BindColumnClick(std::function<void(int column)> handler) { onColumnClick_ = std::move(handler); }
  void BindSelectionChange(std::function<void()> handler) { onSelectionChange_ = std::move(handler); }
  void BindDoubleClick(std::function<void()> handler) { onDoubleClick_ = std::move(handler); }
  // A key pressed in the list (LVN_KEYDOWN), by its virtual-key code.
  void BindKey(std::function<void(WORD key)> handler) { onKey_ = std::move(handler); }
  // A column's width changed by the user's drag of its divider.
  void BindColumnResize(std::function<void()> handler) { onColumnResize_ = std::move(handler); }

  bool Owns(HWND window) const override;
  // The parent's WM_NOTIFY: true when it was this control's, with the reply in `result`.
  bool OnNotify(const NMHDR& header, LRESULT& result) override;

 private:
  bool Made(HWND window, Window* parent, const std::vector<Column>& columns);

  ChildWindow window_;
  ImageList images_;
  CellSource cells_;
  std::function<int(int row)> imageOf_;
  std::function<void(int column)> onColumnClick_;
  std::function<void()> onSelectionChange_;
  std::function<void()> onDoubleClick_;
  std::function<void(WORD key)> onKey_;
  std::function<void()> onColumnResize_;
  // The text handed to the control lives until it asks for the next one.
  std::wstring cellText_;
};

}  // namespace eq::win
