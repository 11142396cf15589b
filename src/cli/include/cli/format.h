// What the command line shows, in both forms: the couriers by name, code or row, one heading
// for a parcel, the one-shot form's blocks, the JSON and CSV formats, and the exit statuses
// that the kinds of answer come to. UTF-8 throughout; nothing here touches the terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parcels/parcels.h"
#include "parcels/refresh.h"
#include "query/courier_shapes.h"
#include "query/query.h"

namespace eq::cli {

// The catalogue row that a display name ("圆通"), a courier code in any case ("yuantong",
// "Yuantong"), a common abbreviation ("yto") or a row number (decimal digits only, leading zeros
// allowed, 0 to 25) names; a name may have 快递, 速递, 速运 or 物流 behind it ("圆通速递").
std::optional<int> FindCourier(std::string_view courier);

// The abbreviations that FindCourier knows for the row, lower case ("sf").
std::vector<std::string> CourierAbbreviations(int row);

// One line for a courier that FindCourier does not know, with the close names when there are
// any.
std::string UnknownCourier(std::string_view courier);

std::string CourierCodeOf(int row);
// The display name ("圆通"), or the code when no row has it.
std::string CourierName(std::string_view courierCode);

// "圆通 (yuantong) 1234567890", with "  title" behind when there is one; in caret form.
std::string Heading(std::string_view courierCode, std::string_view number,
                    std::string_view title = {});
// A parcel's: its courier's name with "?" behind it while the courier is not settled (the
// candidate asked next).
std::string Heading(const parcels::Parcel& parcel);
std::string ParcelCourierName(const parcels::Parcel& parcel);
// A parcel whose courier a candidate's record settled: "中通 (zhongtong, found) NUMBER".
std::string FoundHeading(const parcels::Parcel& parcel);

// One block of the one-shot form's text: the heading, the window's text for the answer (control
// characters made printable but for its line breaks), an empty line; "\n" line ends.
// The same block under a heading of its own ("中通 (zhongtong, found) NUMBER").
std::string BlockUnder(std::string_view heading, std::string_view displayText);
std::string FormatBlock(std::string_view courierCode, std::string_view number,
                        std::string_view displayText);

// The rows of --list: row, name, code and abbreviations, padded to columns.
std::string FormatCouriers();

// The JSON name of a kind.
std::string_view KindName(query::Kind kind);

// One JSON object on one line for a query's answer; `error` (why the request failed or was not
// made) is left out when empty.
std::string QueryJson(std::string_view courierCode, std::string_view number,
                      const query::Outcome& outcome, std::string_view error = {});
std::string CourierJson(int row);

// A JSON string literal: quotes, backslashes and control characters escaped, ill-formed UTF-8
// replaced by U+FFFD.
std::string JsonString(std::string_view utf8);

// 0 when every query got a result, 1 when the site complained, 3 when a request failed, a page
// was not recognised or a result page was incomplete (3 wins over 1).
int ExitStatus(const std::vector<query::Kind>& kinds);

// A parcel's state for the text outputs: the state's name, and the pickup code behind it while
// the parcel waits for it ("awaiting-pickup (5-2-1103)").
std::string StateInWords(const parcels::Parcel& parcel);
// ... and, at `now`, the days of a stuck parcel: "in-transit (stuck 4d)".
std::string StateInWords(const parcels::Parcel& parcel, std::int64_t now);

// The parcel list's objects: a parcel (courier, name, number, title, state, latest,
// latest_time, added, checked, changed, check, pickup_code, due, stuck_days at `now`), a change
// (and "before", "new"), an event.
std::string ParcelJson(const parcels::Parcel& parcel, std::int64_t now);
std::string ChangeJson(const parcels::Change& change, std::int64_t now);
// detect's object: {"number", "candidates": [{"code", "name", "shape"}...], "not_served"}, the
// last only for a courier the site does not track.
std::string DetectJson(std::string_view number, const query::Ranking& ranking);
std::string EventJson(const parcels::Parcel& parcel, const parcels::Event& event);

// The CSV header and one row per parcel, CR LF ends. For a terminal each field is in caret form,
// as the table shows it, so that nothing in it can steer the terminal; else the bytes stay.
std::string CsvHeader();
std::string CsvRow(const parcels::Parcel& parcel, std::int64_t now, bool forTerminal = false);

// What a check came to, in words ("no record yet"); "not checked yet" for none.
std::string_view CheckInWords(std::optional<query::Kind> kind);

// The exit status of a refresh round: as the one-shot form's, and at least 1 when parcels were
// left unchecked or skipped.
int RefreshStatus(const parcels::RoundResult& round);

}  // namespace eq::cli
