// What the user made of the window, kept between runs in HKCU\Software\ExpressQuery: the
// columns' widths, the sort order, the window's place and size, and the splitter between the
// list and the history.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "list/rows.h"

namespace eq::list {

struct WindowLayout {
  std::vector<int> widths;  // one per column; empty: the defaults
  SortOrder order;
  std::optional<WINDOWPLACEMENT> placement;
  int historyShare = 0;  // the history's share of the height both panes have, per mille; 0: the default
};

WindowLayout LoadLayout(int columns);
void SaveLayout(const WindowLayout& layout);

}  // namespace eq::list
