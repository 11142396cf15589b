#include "cli/printer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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
          CourierName(parcel.courier),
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

  // Read twice (widths, then lines), so that memory stays flat however long the list is.
  void Parcels(const ParcelWalk& walk, std::int64_t now) override {
    TableLayout table({"TITLE", "COURIER", "NUMBER", "CHECKED", "CHANGED", "STATE", "TIME", "LATEST"});
    bool any = false;
    walk([&](const Parcel& parcel) {
      // The widths ListCells' cells will have, without making the long ones.
      const parcels::EventTime latest = parcels::SplitEventTime(parcel.latest);
      table.Measure(kTitle, PrintableWidth(parcel.title));
      table.Measure(kCourier, DisplayWidth(CourierName(parcel.courier)));
      table.Measure(kNumber, PrintableWidth(parcel.number));
      table.Measure(kChecked, DisplayWidth(RelativeTime(parcel.checked, now)));
      table.Measure(kChanged, DisplayWidth(RelativeTime(parcel.changed, now)));
      table.Measure(kState, DisplayWidth(StateInWords(parcel, now)));
      table.Measure(kTime, DisplayWidth(ShortTime(latest.time)));
      table.Measure(kLatest, parcel.latest.empty() ? DisplayWidth(CheckInWords(parcel.checkKind))
                                                   : PrintableWidth(latest.rest));
      any = true;
    });
    if (!any) return;
    // On a terminal the state and the event's words stay; the rest goes, least wanted first
    // (checked and changed, title, courier, number, time), and a long title gives way before the
    // event does.
    table.Fit(TerminalColumns(Stream::Out),
              {/*title*/ 5, /*courier*/ 4, /*number*/ 3, /*checked*/ 6, /*changed*/ 6, /*state*/ 1,
               /*time*/ 2, /*latest*/ 1},
              {{kTitle, 10}, {kLatest, 16}});
    Chunks chunks(out(), false);
    chunks.Add(table.Heading());
    walk([&](const Parcel& parcel) { chunks.Add(table.Line(ListCells(parcel, now))); });
  }

  void Change(const parcels::Change& change, std::int64_t) override {
    std::string block = Heading(change.parcel) + ": ";
    if (change.before != change.parcel.state) {
      block += std::string(parcels::StateName(change.before)) + " -> ";
    }
    block += StateInWords(change.parcel) + "\n";
    for (const std::string& line : change.newLines) block += text::CaretForm(line) + "\n";
    out().Text(block + "\n");
  }

  void Stuck(const Parcel& parcel, std::int64_t now) override {
    out().Text(Heading(parcel) + ": " + StateInWords(parcel, now) + ", no news since " +
               LocalTime(parcels::LastNews(parcel)) + "\n\n");
  }

  void Events(const Parcel& parcel, const std::vector<parcels::Event>& events) override {
    std::string text = shownAny_ ? "\n" : "";
    shownAny_ = true;
    text += Heading(parcel) + ": " + StateInWords(parcel) + "\n";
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
    for (const auto& row : rows) text += table.Line(row);
    out().Text(text);
  }

 private:
  bool shownAny_ = false;  // of Events: a parcel before, to be kept apart from the next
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
