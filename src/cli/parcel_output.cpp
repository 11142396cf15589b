// The parcel list's data formats: JSON objects as the one-shot form writes them, CSV rows.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/parcel_commands.h"
#include "cli/table.h"
#include "parcels/parcels.h"
#include "query/query.h"
#include "text/codepage.h"

namespace eq::cli {
namespace {

using parcels::Parcel;

// Turns parcels, changes and events into text for output, and a finished refresh round into an
// exit status. Parcel and change objects share one field builder that leaves the object open, so
// each caller can add keys before the closing brace. JSON and CSV both take courier names from one
// table, built on first use and read-only afterwards.
struct Courier {
  std::string code;
  std::string name;  // UTF-8
};

// Worked out once: a list of thousands of rows names the same 26 couriers.
const std::array<Courier, query::kCourierCount>& Couriers() {
  // A function-local static is initialised once even when threads race to the first call, and it
  // lives on, so the returned reference stays valid.
  static const std::array<Courier, query::kCourierCount> couriers = [] {
    std::array<Courier, query::kCourierCount> all;
    for (std::size_t row = 0; row < query::kCourierCount; ++row) {
      // Code and name come from the same GBK catalogue entry; only the name is converted to UTF-8
      // here.
      all[row] = {query::CourierCode(query::CourierCatalogue[row]),
                  text::GbkToUtf8(query::CourierCatalogue[row])};
    }
    return all;
  }();
  return couriers;
}

// Zero stands for no time and becomes a bare null, not a quoted string.
std::string JsonTime(std::int64_t unixSeconds) {
  return unixSeconds == 0 ? "null" : JsonString(IsoTime(unixSeconds));
}

std::string JsonOrNull(std::string_view utf8) {
  return utf8.empty() ? "null" : JsonString(utf8);
}

// The fields every parcel object starts with; the caller closes the object.
std::string ParcelFields(const Parcel& parcel) {
  std::string json = "{\"courier\":" + JsonString(parcel.courier);
  json += ",\"name\":" + JsonString(CourierName(parcel.courier));
  json += ",\"number\":" + JsonString(parcel.number);
  json += ",\"title\":" + JsonString(parcel.title);
  json += ",\"state\":" + JsonString(parcels::StateName(parcel.state));
  json += ",\"latest\":" + JsonOrNull(parcel.latest);
  // Taken out of the latest line itself, so it is null whenever the split yields no time.
  json += ",\"latest_time\":" + JsonOrNull(parcels::SplitEventTime(parcel.latest).time);
  json += ",\"added\":" + JsonTime(parcel.added);
  json += ",\"checked\":" + JsonTime(parcel.checked);
  json += ",\"changed\":" + JsonTime(parcel.changed);
  json += ",\"check\":" + (parcel.checkKind ? JsonString(KindName(*parcel.checkKind)) : "null");
  // Unlike the keys above, this one is left out when empty, not written as null.
  if (!parcel.checkError.empty()) json += ",\"error\":" + JsonString(parcel.checkError);
  return json;
}

}  // namespace

// Needs an exact match; an unknown code comes back as its own name.
std::string CourierName(std::string_view courierCode) {
  for (const Courier& courier : Couriers()) {
    if (courier.code == courierCode) return courier.name;
  }
  return std::string(courierCode);
}

std::string ParcelJson(const Parcel& parcel) { return ParcelFields(parcel) + "}"; }

std::string ChangeJson(const parcels::Change& change) {
  std::string json = ParcelFields(change.parcel);
  json += ",\"before\":" + JsonString(parcels::StateName(change.before));
  // With lines a and b this gives ["a","b"]; with none, an empty array.
  json += ",\"new\":[";
  for (std::size_t i = 0; i < change.newLines.size(); ++i) {
    if (i != 0) json += ',';
    json += JsonString(change.newLines[i]);
  }
  return json + "]}";
}

std::string EventJson(const Parcel& parcel, const parcels::Event& event) {
  std::string json = "{\"courier\":" + JsonString(parcel.courier);
  json += ",\"name\":" + JsonString(CourierName(parcel.courier));
  json += ",\"number\":" + JsonString(parcel.number);
  json += ",\"title\":" + JsonString(parcel.title);
  json += ",\"line\":" + JsonString(event.line);
  json += ",\"time\":" + JsonOrNull(parcels::SplitEventTime(event.line).time);
  json += ",\"seen\":" + JsonTime(event.seen);
  return json + "}";
}

// The column order must match the array in CsvRow, since nothing else ties the two together.
std::string CsvHeader() {
  return "courier,name,number,title,state,latest,added,checked,changed,check\r\n";
}

std::string CsvRow(const Parcel& parcel) {
  const std::string fields[] = {
      parcel.courier,
      CourierName(parcel.courier),
      parcel.number,
      parcel.title,
      std::string(parcels::StateName(parcel.state)),
      parcel.latest,
      IsoTime(parcel.added),
      IsoTime(parcel.checked),
      IsoTime(parcel.changed),
      parcel.checkKind ? std::string(KindName(*parcel.checkKind)) : "",
  };
  std::string row;
  // Commas go before every field but the first, so ten fields get nine.
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i != 0) row += ',';
    row += CsvField(fields[i]);
  }
  return row + "\r\n";
}

int RefreshStatus(const parcels::RoundResult& round) {
  const int status = ExitStatus(round.kinds);
  // Only a plain result is turned into a complaint by unchecked or skipped parcels; any other
  // status passes through unchanged.
  if (status == kExitResult && (!round.unchecked.empty() || !round.skipped.empty())) {
    return kExitComplaint;
  }
  return status;
}

}  // namespace eq::cli
