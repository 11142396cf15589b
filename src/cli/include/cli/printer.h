// What the commands print, in the format the run asked for: text for a person, JSON lines
// (--json) or CSV (--csv). A command hands its rows to the Printer, and PrinterFor is the one
// place that reads which format they take. Lines that have no other format (added, removed,
// the help) go straight to the run's Output.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "parcels/parcels.h"
#include "parcels/refresh.h"
#include "query/courier_shapes.h"
#include "query/query.h"

namespace eq::cli {

// Calls its argument for every parcel to show, in order; as often as the printer needs (a
// table measures its columns before it writes a line), each time the same parcels.
using ParcelWalk = std::function<void(const std::function<void(const parcels::Parcel&)>&)>;

class Printer {
 public:
  explicit Printer(Output& out) : out_(out) {}
  virtual ~Printer() = default;
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;

  // --list: the couriers with their rows, codes and abbreviations.
  virtual void Couriers() = 0;
  // One number's answer in the one-shot form; `host` is named when the request failed.
  virtual void Answer(std::string_view courierCode, std::string_view number,
                      const query::Utf8Answer& answer, std::string_view host) = 0;
  // The answer of a number asked without its courier: `found`, the courier's record answered;
  // otherwise the last candidate's answer, none of them having a record.
  virtual void FoundAnswer(std::string_view courierCode, std::string_view number,
                           const query::Utf8Answer& answer, std::string_view host, bool found) = 0;
  // The parcel list; `now` for the ages and the stuck days.
  virtual void Parcels(const ParcelWalk& walk, std::int64_t now) = 0;
  // A parcel with new events, and one found stuck, as a round goes.
  virtual void Change(const parcels::Change& change, std::int64_t now) = 0;
  virtual void Stuck(const parcels::Parcel& parcel, std::int64_t now) = 0;
  // Every event of one parcel; called once for each parcel of the number.
  virtual void Events(const parcels::Parcel& parcel, const std::vector<parcels::Event>& events) = 0;
  // detect: the couriers a number's shape points to.
  virtual void Detected(std::string_view number, const query::Ranking& ranking) = 0;

 protected:
  Output& out() { return out_; }

 private:
  Output& out_;
};

// JSON lines for --json, CSV for --csv, else text.
std::unique_ptr<Printer> PrinterFor(const Options& options, Output& out);

}  // namespace eq::cli
