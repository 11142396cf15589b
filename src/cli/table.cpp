#include "cli/table.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/civil_time.h"
#include "text/utf8.h"

namespace eq::cli {
namespace {

constexpr std::string_view kEllipsis = "...";
constexpr int kGap = 2;

char32_t Decode(std::string_view utf8, std::size_t pos, std::size_t length) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[pos + i])); };
  switch (length) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

struct Range {
  char32_t first, last;
};

// East Asian Wide (W) and Fullwidth (F) blocks, the ones text from couriers and users holds.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F5},   {0x26FA, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},
    {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},
    {0x16FE0, 0x18AFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD},
};

constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x200B, 0x200F}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F},
    {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

bool In(const Range* begin, const Range* end, char32_t cp) {
  const Range* it = std::lower_bound(begin, end, cp, [](const Range& r, char32_t c) { return r.last < c; });
  return it != end && it->first <= cp;
}

int Width(char32_t cp) {
  // The common cases first: a table of thousands of rows is mostly ASCII and hanzi.
  if (cp < 0x300) return 1;
  if (cp >= 0x4E00 && cp <= 0x9FFF) return 2;
  if (In(std::begin(kZeroWidth), std::end(kZeroWidth), cp)) return 0;
  if (In(std::begin(kWide), std::end(kWide), cp)) return 2;
  return 1;
}

// Calls `each(pos, length, width)` for every character, widest scripts counted two; an
// ill-formed sequence is one character of width 1 (it is shown as U+FFFD), and an ASCII control
// is `controlWidth` wide. `each` returning false stops the walk.
template <typename Each>
void Walk(std::string_view utf8, int controlWidth, Each each) {
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[pos]);
    if (c < 0x80) {
      if (!each(pos, 1, c < 0x20 || c == 0x7F ? controlWidth : 1)) return;
      ++pos;
      continue;
    }
    const text::Utf8Sequence sequence = text::ScanUtf8(utf8, pos);
    const int width = sequence.wellFormed ? Width(Decode(utf8, pos, sequence.length)) : 1;
    if (!each(pos, sequence.length, width)) return;
    pos += sequence.length;
  }
}

int SumOfWidths(std::string_view utf8, int controlWidth) {
  int total = 0;
  Walk(utf8, controlWidth, [&](std::size_t, std::size_t, int width) { return (total += width), true; });
  return total;
}

}  // namespace

int PrintableWidth(std::string_view utf8) { return SumOfWidths(utf8, 2); }  // ^X, or U+FFFD

int DisplayWidth(std::string_view utf8) { return SumOfWidths(utf8, 1); }

std::string CutToWidth(std::string_view utf8, int width) {
  if (DisplayWidth(utf8) <= width) return std::string(utf8);
  const int room = width - static_cast<int>(kEllipsis.size());
  if (room < 0) return std::string(kEllipsis.substr(0, static_cast<std::size_t>(std::max(width, 0))));
  std::size_t end = 0;
  int used = 0;
  Walk(utf8, 1, [&](std::size_t pos, std::size_t length, int w) {
    if (used + w > room) return false;
    used += w;
    end = pos + length;
    return true;
  });
  return std::string(utf8.substr(0, end)) + std::string(kEllipsis);
}

std::string WrapToWidth(std::string_view utf8, int width, int indent) {
  if (width <= 0 || DisplayWidth(utf8) <= width) return std::string(utf8) + "\n";
  // Too little room under the column for words to be read: cut instead.
  constexpr int kLeastRoom = 16;
  if (width - indent < kLeastRoom) return CutToWidth(utf8, width) + "\n";
  std::string lines;
  std::size_t start = 0;  // of the line being filled
  int used = 0;           // its columns so far, the indent of a continuation counted
  std::size_t lastBlank = std::string_view::npos;  // the line's last blank after its first text
  int atBlank = 0;                                 // the columns before that blank
  const auto end = [&](std::size_t at, std::size_t next) {
    std::string_view line = utf8.substr(start, at - start);
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    lines += std::string(line) + "\n" + std::string(static_cast<std::size_t>(indent), ' ');
    start = next;
    lastBlank = std::string_view::npos;
  };
  Walk(utf8, 1, [&](std::size_t pos, std::size_t length, int w) {
    if (used + w > width) {
      if (lastBlank != std::string_view::npos) {
        // Mid-word no more: the words after the last blank go on the next line.
        end(lastBlank, lastBlank + 1);
        used = indent + (used - atBlank - 1);
      } else {
        end(pos, pos);
        used = indent;
      }
    }
    if (utf8[pos] == ' ' && pos > start && used > indent) {
      lastBlank = pos;
      atBlank = used;
    }
    used += w;
    (void)length;
    return true;
  });
  return lines + std::string(utf8.substr(start)) + "\n";
}

std::string RelativeTime(std::int64_t then, std::int64_t now) {
  if (then == 0) return "never";
  const std::int64_t ago = now - then;
  if (ago < 60) return "now";
  if (ago < 3600) return std::to_string(ago / 60) + "m";
  if (ago < 86400) return std::to_string(ago / 3600) + "h";
  return std::to_string(ago / 86400) + "d";
}

std::string ShortTime(std::string_view eventTime) {
  // The numbers in it: year, month, day, hour, minute (and seconds).
  int parts[5] = {};
  std::size_t count = 0;
  for (std::size_t pos = 0; pos < eventTime.size() && count < 5;) {
    if (eventTime[pos] < '0' || eventTime[pos] > '9') {
      ++pos;
      continue;
    }
    int value = 0;
    for (; pos < eventTime.size() && eventTime[pos] >= '0' && eventTime[pos] <= '9'; ++pos) {
      if (value < 10000) value = value * 10 + (eventTime[pos] - '0');
    }
    parts[count++] = value;
  }
  if (count < 5) return std::string(eventTime);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d %02d:%02d", parts[1] % 100, parts[2] % 100,
                parts[3] % 100, parts[4] % 100);
  return text;
}

namespace {

std::string FormatTime(std::int64_t unixSeconds, const char* format) {
  const std::time_t time = static_cast<std::time_t>(unixSeconds);
  const std::tm* parts = std::localtime(&time);
  if (parts == nullptr) return {};
  char text[32];
  std::strftime(text, sizeof text, format, parts);
  return text;
}

}  // namespace

std::string IsoTime(std::int64_t unixSeconds) {
  if (unixSeconds == 0) return {};
  const CivilTime time = CivilFromUnix(unixSeconds);
  if (time.year < 0 || time.year > 9999) return {};
  // Digit by digit: snprintf alone would cost more than the arithmetic.
  std::string text = "0000-00-00T00:00:00Z";
  const auto put = [&text](std::size_t end, std::int64_t value, int digits) {
    for (int i = 1; i <= digits; ++i, value /= 10) text[end - i] = static_cast<char>('0' + value % 10);
  };
  put(4, time.year, 4);
  put(7, time.month, 2);
  put(10, time.day, 2);
  put(13, time.hour, 2);
  put(16, time.minute, 2);
  put(19, time.second, 2);
  return text;
}

std::string LocalTime(std::int64_t unixSeconds) {
  return FormatTime(unixSeconds, "%Y-%m-%d %H:%M");
}

std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

TableLayout::TableLayout(std::vector<std::string> headings)
    : headings_(std::move(headings)), shown_(headings_.size(), true) {
  for (const std::string& heading : headings_) widths_.push_back(DisplayWidth(heading));
}

void TableLayout::Measure(const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size() && i < widths_.size(); ++i) {
    widths_[i] = std::max(widths_[i], DisplayWidth(cells[i]));
  }
}

void TableLayout::Measure(std::size_t column, int width) {
  if (column < widths_.size()) widths_[column] = std::max(widths_[column], width);
}

void TableLayout::Fit(int columns, const std::vector<int>& ranks, const std::vector<Give>& give) {
  if (columns <= 0) return;
  const auto rank = [&](std::size_t column) { return column < ranks.size() ? ranks[column] : 1; };
  const auto total = [&] {
    int sum = 0;
    for (std::size_t i = 0; i < widths_.size(); ++i) {
      if (shown_[i]) sum += widths_[i] + kGap;
    }
    return sum - kGap;
  };
  int kept = 1;
  // `floor` of 0 keeps each column's own minimum.
  const auto narrow = [&](int floor) {
    for (const Give& one : give) {
      const int over = total() - columns;
      if (over <= 0) return;
      if (one.keptAtMost > 0 && kept > one.keptAtMost) continue;
      const int minimum = floor > 0 ? std::min(one.minimum, floor) : one.minimum;
      widths_[one.column] -= std::max(0, std::min(over, widths_[one.column] - minimum));
    }
  };
  const std::vector<int> natural = widths_;
  for (std::size_t i = 0; i < widths_.size(); ++i) kept = std::max(kept, rank(i));
  for (;; --kept) {
    widths_ = natural;
    for (std::size_t i = 0; i < widths_.size(); ++i) shown_[i] = rank(i) <= kept;
    narrow(0);
    if (total() <= columns) return;
    if (kept == 1) break;
  }
  narrow(static_cast<int>(kEllipsis.size()));
}

std::string TableLayout::Line(const std::vector<std::string>& cells) const {
  std::string line;
  int pad = 0;  // behind the last cell written
  for (std::size_t i = 0; i < widths_.size(); ++i) {
    if (!shown_[i]) continue;
    line.append(static_cast<std::size_t>(pad), ' ');
    const std::string_view cell = i < cells.size() ? std::string_view(cells[i]) : "";
    int width = DisplayWidth(cell);
    if (width <= widths_[i]) {
      line += cell;
    } else {
      const std::string cut = CutToWidth(cell, widths_[i]);
      width = DisplayWidth(cut);
      line += cut;
    }
    pad = widths_[i] - width + kGap;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line + "\n";
}

}  // namespace eq::cli
