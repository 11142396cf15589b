#include "cli/printer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/format.h"
#include "cli/table.h"
#include "parcels/schedule.h"
#include "platform/console.h"
#include "query/query.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

using parcels::Parcel;

// Written a chunk at a time: one write per row would cost more than the row.
class Chunks {
 public:
  Chunks(Output& out, bool data) : out_(out), data_(data) {}
  ~Chunks() { Flush(); }
  Chunks(const Chunks&) = delete;
  Chunks& operator=(const Chunks&) = delete;
  void Add(const std::string& text) {
    chunk_ += text;
    if (chunk_.size() >= 64 * 1024) Flush();
  }

 private:
  void Flush() {
    if (chunk_.empty()) return;
    if (data_) {
      out_.Data(chunk_);
    } else {
      out_.Text(chunk_);
    }
    chunk_.clear();
  }

  Output& out_;
  const bool data_;
  std::string chunk_;
};

// The list's columns, in the order shown: the event's time and words last, where a cut shows
// least.
enum ListColumn : std::size_t {
  kTitle, kCourier, kNumber, kChecked, kChanged, kState, kTime, kLatest
};

std::vector<std::string> ListCells(const Parcel& parcel, std::int64_t now) {
  const parcels::EventTime latest = parcels::SplitEventTime(parcel.latest);
  return {text::CaretForm(parcel.title),
          ParcelCourierName(parcel),
          text::CaretForm(parcel.number),
          RelativeTime(parcel.checked, now),
          RelativeTime(parcel.changed, now),
          StateInWords(parcel, now),
          ShortTime(latest.time),
          parcel.latest.empty() ? std::string(CheckInWords(parcel.checkKind))
                                : text::CaretForm(latest.rest)};
}

class TextPrinter : public Printer {
 public:
  using Printer::Printer;

  void Couriers() override { out().Text(FormatCouriers()); }

  void Answer(std::string_view courierCode, std::string_view number,
              const query::Utf8Answer& answer, std::string_view host) override {
    if (answer.error.empty()) {
      out().Text(FormatBlock(courierCode, number, answer.displayText));
      return;
    }
    // The window's fallback text would say nothing of why. No URL: the request was not made.
    const std::string why = answer.url.empty()
                                ? answer.error
                                : "no answer from " + std::string(host) + ": " + answer.error;
    out().Text(FormatBlock(courierCode, number, why));
  }

  void FoundAnswer(std::string_view courierCode, std::string_view number,
                   const query::Utf8Answer& answer, std::string_view host, bool found) override {
    const std::string code(courierCode);
    const std::string heading = CourierName(code) + (found ? " (" + code + ", found) " : "? (" + code + ") ") +
                                text::CaretForm(number);
    const std::string why = answer.url.empty()
                                ? answer.error
                                : "no answer from " + std::string(host) + ": " + answer.error;
    out().Text(BlockUnder(heading, answer.error.empty() ? answer.displayText : why));
  }

  // Read twice (widths, then lines), so that memory stays flat however long the list is.
  void Parcels(const ParcelWalk& walk, std::int64_t now) override {
    TableLayout table({"TITLE", "COURIER", "NUMBER", "CHECKED", "CHANGED", "STATE", "TIME", "LATEST"});
    bool any = false, titled = false, untitled = false;
    walk([&](const Parcel& parcel) {
      // The widths ListCells' cells will have, without making the long ones.
      const parcels::EventTime latest = parcels::SplitEventTime(parcel.latest);
      table.Measure(kTitle, PrintableWidth(parcel.title));
      table.Measure(kCourier, DisplayWidth(ParcelCourierName(parcel)));
      table.Measure(kNumber, PrintableWidth(parcel.number));
      table.Measure(kChecked, DisplayWidth(RelativeTime(parcel.checked, now)));
      table.Measure(kChanged, DisplayWidth(RelativeTime(parcel.changed, now)));
      table.Measure(kState, DisplayWidth(StateInWords(parcel, now)));
      table.Measure(kTime, DisplayWidth(ShortTime(latest.time)));
      table.Measure(kLatest, parcel.latest.empty() ? DisplayWidth(CheckInWords(parcel.checkKind))
                                                   : PrintableWidth(latest.rest));
      any = true;
      (parcel.title.empty() ? untitled : titled) = true;
    });
    if (!any) return;
    // On a terminal a row stays one parcel a person can name: by its title, or by its number
    // where it has none. Then its state, then the latest event; the rest goes first (an empty
    // title column, checked and changed, courier, time). The event's words give way before a
    // long title does, and a title is cut only once nothing but the state and the event are
    // left beside it.
    table.Fit(TerminalColumns(Stream::Out),
              {/*title*/ titled ? 1 : 8, /*courier*/ 6, /*number*/ untitled ? 1 : 4,
               /*checked*/ 7, /*changed*/ 7, /*state*/ 2, /*time*/ 5, /*latest*/ 3},
              {{kLatest, 16}, {kTitle, 10, 3}});
    Chunks chunks(out(), false);
    chunks.Add(table.Heading());
    walk([&](const Parcel& parcel) { chunks.Add(table.Line(ListCells(parcel, now))); });
  }

  // On a terminal an event's words go on under its text, past its time; into a pipe the lines
  // stay whole.
  void Change(const parcels::Change& change, std::int64_t) override {
    std::string heading = (change.courierFound ? FoundHeading(change.parcel) : Heading(change.parcel)) + ": ";
    if (change.before != change.parcel.state) {
      heading += std::string(parcels::StateName(change.before)) + " -> ";
    }
    std::string block = WrapToWidth(heading + StateInWords(change.parcel), Columns(), 2);
    for (const std::string& line : change.newLines) {
      const parcels::EventTime split = parcels::SplitEventTime(line);
      const int indent = split.time.empty() ? 2 : PrintableWidth(line) - PrintableWidth(split.rest);
      block += WrapToWidth(text::CaretForm(line), Columns(), indent);
    }
    out().Text(block + "\n");
  }

  void Stuck(const Parcel& parcel, std::int64_t now) override {
    out().Text(WrapToWidth(Heading(parcel) + ": " + StateInWords(parcel, now) + ", no news since " +
                               LocalTime(parcels::LastNews(parcel)),
                           Columns(), 2) +
               "\n");
  }

  void Events(const Parcel& parcel, const std::vector<parcels::Event>& events) override {
    std::string text = shownAny_ ? "\n" : "";
    shownAny_ = true;
    text += WrapToWidth(Heading(parcel) + ": " + StateInWords(parcel), Columns(), 2);
    if (events.empty()) {
      out().Text(text + "no events yet (" + std::string(CheckInWords(parcel.checkKind)) + ")\n");
      return;
    }
    TableLayout table({"FIRST SEEN", "TIME", "EVENT"});
    std::vector<std::vector<std::string>> rows;
    for (const parcels::Event& event : events) {
      const parcels::EventTime split = parcels::SplitEventTime(event.line);
      rows.push_back({LocalTime(event.seen), text::CaretForm(split.time), text::CaretForm(split.rest)});
      table.Measure(rows.back());
    }
    text += table.Heading();
    // The event's words go on under the EVENT column.
    const std::string before = table.Line({"", "", "x"});  // blanks, then "x\n"
    const int indent = static_cast<int>(before.size()) - 2;
    for (const auto& row : rows) {
      std::string line = table.Line(row);
      line.pop_back();
      text += WrapToWidth(line, Columns(), indent);
    }
    out().Text(text);
  }

  // The number, with a courier the site does not track or the want of any shape beside it;
  // then the candidates to ask, one a line, in order.
  void Detected(std::string_view number, const query::Ranking& ranking) override {
    std::string text = text::CaretForm(number) + ":";
    if (const std::optional<query::CourierMatch> other = ranking.NotServed()) {
      text += " " + std::string(other->name) + ", which this site does not track (" +
              std::string(other->shape) + ")";
    }
    const std::vector<query::CourierMatch> candidates = ranking.Candidates();
    if (ranking.ranked.empty()) text += " no courier's numbers have this shape";
    text += "\n";
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const query::CourierMatch& c = candidates[i];
      text += "  " + std::to_string(i + 1) + ". " + std::string(c.name) + " (" +
              std::string(c.code) + "): " + std::string(c.shape) + "\n";
    }
    out().Text(text);
  }

 private:
  // The terminal's width; 0 into a pipe.
  int Columns() {
    if (!columns_) columns_ = TerminalColumns(Stream::Out);
    return *columns_;
  }

  bool shownAny_ = false;  // of Events: a parcel before, to be kept apart from the next
  std::optional<int> columns_;
};

class JsonPrinter : public Printer {
 public:
  using Printer::Printer;

  void Couriers() override {
    std::string lines;
    for (int row = 0; row < static_cast<int>(query::kCourierCount); ++row) {
      lines += CourierJson(row) + "\n";
    }
    out().Data(lines);
  }

  void Answer(std::string_view courierCode, std::string_view number,
              const query::Utf8Answer& answer, std::string_view) override {
    // The line holds it, and standard error says it to whoever watches the run.
    if (!answer.error.empty()) Say(text::CaretForm(number) + ": " + text::CaretForm(answer.error));
    out().Data(QueryJson(courierCode, number, answer.outcome, answer.error) + "\n");
  }

  // As Answer's, with "courier_found" behind.
  void FoundAnswer(std::string_view courierCode, std::string_view number,
                   const query::Utf8Answer& answer, std::string_view, bool found) override {
    if (!answer.error.empty()) Say(text::CaretForm(number) + ": " + text::CaretForm(answer.error));
    std::string json = QueryJson(courierCode, number, answer.outcome, answer.error);
    json.pop_back();
    out().Data(json + ",\"courier_found\":" + (found ? "true" : "false") + "}\n");
  }

  void Parcels(const ParcelWalk& walk, std::int64_t now) override {
    Chunks chunks(out(), true);
    walk([&](const Parcel& parcel) { chunks.Add(ParcelJson(parcel, now) + "\n"); });
  }

  void Change(const parcels::Change& change, std::int64_t now) override {
    out().Data(ChangeJson(change, now) + "\n");
  }

  void Stuck(const Parcel& parcel, std::int64_t now) override {
    out().Data(ParcelJson(parcel, now) + "\n");
  }

  void Events(const Parcel& parcel, const std::vector<parcels::Event>& events) override {
    std::string lines;
    for (const parcels::Event& event : events) lines += EventJson(parcel, event) + "\n";
    out().Data(lines);
  }

  void Detected(std::string_view number, const query::Ranking& ranking) override {
    out().Data(DetectJson(number, ranking) + "\n");
  }
};

// Only the list has a CSV form; the rest is text.
class CsvPrinter : public TextPrinter {
 public:
  using TextPrinter::TextPrinter;

  void Parcels(const ParcelWalk& walk, std::int64_t now) override {
    Chunks chunks(out(), true);
    chunks.Add(CsvHeader());
    const bool terminal = IsTerminal(Stream::Out);
    walk([&](const Parcel& parcel) { chunks.Add(CsvRow(parcel, now, terminal)); });
  }
};

}  // namespace

std::unique_ptr<Printer> PrinterFor(const Options& options, Output& out) {
  if (options.json) return std::make_unique<JsonPrinter>(out);
  if (options.csv) return std::make_unique<CsvPrinter>(out);
  return std::make_unique<TextPrinter>(out);
}

}  // namespace eq::cli
