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

// Printable for UTF-8 text in one line of a table: every control character in caret notation
// (CR LF as "^M^J", ESC as "^["), C1 controls and each ill-formed UTF-8 sequence as U+FFFD.
std::string PrintableUtf8(std::string_view utf8);

// The same for text of several lines: its line breaks (LF, or CR LF) stay, as LF.
std::string PrintableLines(std::string_view utf8);

// DisplayWidth(PrintableUtf8(utf8)), without making the text.
int PrintableWidth(std::string_view utf8);

// Columns that well-formed UTF-8 takes on a terminal: East Asian wide and full-width characters
// two, combining marks none, the rest one.
int DisplayWidth(std::string_view utf8);

// The longest beginning that fits in `width` columns, ending in "..." when something was cut.
std::string CutToWidth(std::string_view utf8, int width);

// "just now", "5 min ago", "3 h ago", "2 days ago"; "never" for 0.
std::string RelativeTime(std::int64_t then, std::int64_t now);

// "2024-05-01T02:00:05Z"; empty for 0.
std::string IsoTime(std::int64_t unixSeconds);
// "2024-05-01 10:00" in the local time zone.
std::string LocalTime(std::int64_t unixSeconds);

// One CSV field (RFC 4180): quoted, with quotes doubled, when it holds a comma, a quote, CR or
// LF; the bytes are otherwise left as they are.
std::string CsvField(std::string_view text);

// An aligned table in two passes over the same rows, so rows need not be kept: Measure every
// row, Fit once, then Line every row. Cells are Printable text.
class TableLayout {
 public:
  explicit TableLayout(std::vector<std::string> headings);
  void Measure(const std::vector<std::string>& cells);
  // One cell's width, for a caller that knows it without making the cell.
  void Measure(std::size_t column, int width);
  // Narrows the columns in `shrinkable` (first the first, each down to `minimum` columns) until
  // a line fits in `columns`; 0 leaves every column as wide as its widest cell.
  void Fit(int columns, const std::vector<std::size_t>& shrinkable, int minimum);
  std::string Heading() const { return Line(headings_); }
  // The cells padded to their columns, two spaces apart, cut where a column was narrowed; no
  // trailing spaces; "\n" at the end.
  std::string Line(const std::vector<std::string>& cells) const;

 private:
  std::vector<std::string> headings_;
  std::vector<int> widths_;
};

}  // namespace eq::cli
