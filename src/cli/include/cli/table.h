// Text for the parcel list's outputs: what a terminal may be shown, column widths with Chinese
// text two columns wide, aligned tables cut to the terminal, relative times, CSV fields. All
// UTF-8; nothing here touches the terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace eq::cli {

// DisplayWidth(text::CaretForm(utf8)), without making the text.
int PrintableWidth(std::string_view utf8);

// Columns that well-formed UTF-8 takes on a terminal: East Asian wide and full-width characters
// two, combining marks none, the rest one.
int DisplayWidth(std::string_view utf8);

// The longest beginning that fits in `width` columns, ending in "..." when something was cut.
std::string CutToWidth(std::string_view utf8, int width);

// A line fitted to `width` columns: broken at its last blank that fits (within a word only where
// none does), each line after the first `indent` blanks in, so that it goes on under a column;
// "\n" behind every line; cut with "..." where fewer than 16 columns are left beside the indent.
// Width 0 (a pipe) leaves it whole.
std::string WrapToWidth(std::string_view utf8, int width, int indent);

// How long ago, compact for a table column: "now", "5m", "3h", "2d"; "never" for 0.
std::string RelativeTime(std::int64_t then, std::int64_t now);

// An event's time ("2013-01-30 15:42:07", "2013/1/30 15:42") without year and seconds:
// "01-30 15:42". Empty for empty.
std::string ShortTime(std::string_view eventTime);

// "2024-05-01T02:00:05Z"; empty for 0.
std::string IsoTime(std::int64_t unixSeconds);
// "2024-05-01 10:00" in the local time zone.
std::string LocalTime(std::int64_t unixSeconds);

// One CSV field (RFC 4180): quoted, with quotes doubled, when it holds a comma, a quote, CR or
// LF; the bytes are otherwise left as they are.
std::string CsvField(std::string_view text);

// An aligned table in two passes over the same rows, so rows need not be kept: Measure every
// row, Fit once, then Line every row. Cells are in caret form (text::CaretForm).
class TableLayout {
 public:
  explicit TableLayout(std::vector<std::string> headings);
  void Measure(const std::vector<std::string>& cells);
  // One cell's width, for a caller that knows it without making the cell.
  void Measure(std::size_t column, int width);
  struct Give {
    std::size_t column;
    int minimum;
    int keptAtMost = 0;  // narrowed only once no rank below this one is left; 0: at once
  };
  // Makes a line fit in `columns`; 0 leaves every column as wide as its widest cell. `ranks`
  // holds each column's importance, 1 the most. The columns of `give` are narrowed first, in
  // that order, each down to its minimum; when that is not enough, the least important rank is
  // dropped whole and the narrowing starts again, so the room it leaves goes back to `give` in
  // the same order. Rank 1 stays; when even it does not fit, its `give` columns narrow on down
  // to "...". Called once, after every Measure; `give` names columns of the table.
  void Fit(int columns, const std::vector<int>& ranks, const std::vector<Give>& give);
  std::string Heading() const { return Line(headings_); }
  // The cells padded to their columns, two spaces apart, cut where a column was narrowed and
  // left out where it was dropped; no trailing spaces; "\n" at the end.
  std::string Line(const std::vector<std::string>& cells) const;

 private:
  std::vector<std::string> headings_;
  std::vector<int> widths_;
  std::vector<bool> shown_;
};

}  // namespace eq::cli
