#include "cli/format.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/near_words.h"
#include "cli/numbers.h"
#include "cli/options.h"
#include "cli/table.h"
#include "parcels/schedule.h"
#include "query/courier_words.h"
#include "query/kind_words.h"
#include "text/caret_form.h"
#include "text/utf8.h"

namespace eq::cli {
namespace {

using parcels::Parcel;
using query::Kind;

using query::kCourierWords;

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// One JSON escape for an ASCII byte, or the byte itself.
void AppendEscaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      if (c < 0x20 || c == 0x7F) {
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
      } else {
        out += static_cast<char>(c);
      }
  }
}

// A JSON string of UTF-8 text onto `out`: runs that need no escape go in whole, since a list
// of thousands of parcels is mostly such runs.
void AppendJson(std::string& out, std::string_view utf8) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[pos]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      ++pos;
      continue;
    }
    const text::Utf8Sequence sequence = text::ScanUtf8(utf8, pos);
    if (sequence.wellFormed && sequence.length > 1) {
      pos += sequence.length;
      continue;
    }
    out.append(utf8.substr(run, pos - run));
    if (sequence.wellFormed) {
      AppendEscaped(out, c);
    } else {
      out += "\xEF\xBF\xBD";  // U+FFFD
    }
    pos += sequence.length;
    run = pos;
  }
  out.append(utf8.substr(run));
  out += '"';
}

void AppendJsonOrNull(std::string& out, std::string_view utf8) {
  if (utf8.empty()) {
    out += "null";
  } else {
    AppendJson(out, utf8);
  }
}

void AppendJsonTime(std::string& out, std::int64_t unixSeconds) {
  if (unixSeconds == 0) {
    out += "null";
  } else {
    AppendJson(out, IsoTime(unixSeconds));
  }
}

// A field's name and its value's start: ,"name":
void AppendKey(std::string& out, std::string_view name) {
  out += ",\"";
  out += name;
  out += "\":";
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string json = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i != 0) json += ',';
    AppendJson(json, items[i]);
  }
  return json + "]";
}

// The fields every parcel object starts with; the caller closes the object.
std::string ParcelFields(const Parcel& parcel, std::int64_t now) {
  std::string json;
  json.reserve(512 + parcel.latest.size() + parcel.title.size());
  json += "{\"courier\":";
  AppendJson(json, parcel.courier);
  AppendKey(json, "name");
  AppendJson(json, CourierName(parcel.courier));
  AppendKey(json, "number");
  AppendJson(json, parcel.number);
  AppendKey(json, "title");
  AppendJson(json, parcel.title);
  AppendKey(json, "state");
  AppendJson(json, parcels::StateName(parcel.state));
  AppendKey(json, "latest");
  AppendJsonOrNull(json, parcel.latest);
  AppendKey(json, "latest_time");
  AppendJsonOrNull(json, parcels::SplitEventTime(parcel.latest).time);
  AppendKey(json, "added");
  AppendJsonTime(json, parcel.added);
  AppendKey(json, "checked");
  AppendJsonTime(json, parcel.checked);
  AppendKey(json, "changed");
  AppendJsonTime(json, parcel.changed);
  AppendKey(json, "check");
  if (parcel.checkKind) {
    AppendJson(json, KindName(*parcel.checkKind));
  } else {
    json += "null";
  }
  AppendKey(json, "pickup_code");
  AppendJsonOrNull(json, parcel.pickupCode);
  AppendKey(json, "due");
  AppendJsonTime(json, parcel.due.value_or(0));
  AppendKey(json, "stuck_days");
  json += std::to_string(parcels::StuckDays(parcel, now));
  AppendKey(json, "courier_settled");
  json += parcel.courierSettled ? "true" : "false";
  if (!parcel.checkError.empty()) {
    AppendKey(json, "error");
    AppendJson(json, parcel.checkError);
  }
  return json;
}

}  // namespace

std::optional<int> FindCourier(std::string_view courier) {
  if (courier.empty()) return std::nullopt;
  if (courier.find_first_not_of("0123456789") == std::string_view::npos) {
    const std::size_t first = courier.find_first_not_of('0');
    const std::string_view digits =
        first == std::string_view::npos ? std::string_view("0") : courier.substr(first);
    if (digits.size() > 2) return std::nullopt;
    const int row = std::stoi(std::string(digits));
    if (row < static_cast<int>(query::kCourierCount)) return row;
    return std::nullopt;
  }
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    if (kCourierWords[row].name == courier) return static_cast<int>(row);
  }
  // The Latin words as people type them: codes and abbreviations in any case.
  const std::string lowered = Lowered(courier);
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    if (kCourierWords[row].code == lowered || kCourierWords[row].abbreviation == lowered) {
      return static_cast<int>(row);
    }
  }
  // 顺丰快递, 圆通速递, 中铁: a name with the trade word behind it that the catalogue leaves
  // off, without the one it has, or with another (中邮快递 for 中邮物流).
  const std::string_view stem = query::NameStem(courier);
  if (stem.empty()) return std::nullopt;
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    if (query::NameStem(kCourierWords[row].name) == stem) return static_cast<int>(row);
  }
  return std::nullopt;
}

std::vector<std::string> CourierAbbreviations(int row) {
  const std::string_view abbreviation = kCourierWords.at(static_cast<std::size_t>(row)).abbreviation;
  if (abbreviation.empty()) return {};
  return {std::string(abbreviation)};
}

std::string UnknownCourier(std::string_view courier) {
  // Latin words are met with the codes and abbreviations, others with the names.
  const bool latin = std::all_of(courier.begin(), courier.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  std::vector<std::string> candidates;
  for (const query::CourierWords& c : kCourierWords) {
    candidates.emplace_back(latin ? c.code : query::NameStem(c.name));
  }
  if (latin) {
    for (const query::CourierWords& c : kCourierWords) {
      if (!c.abbreviation.empty()) candidates.emplace_back(c.abbreviation);
    }
  }
  std::vector<std::string> near =
      NearWords(latin ? courier : query::NameStem(courier), candidates);
  // A stem is shown as the name it stands for.
  for (std::string& word : near) {
    if (const std::optional<int> row = FindCourier(word); row && !latin) {
      word = kCourierWords[static_cast<std::size_t>(*row)].name;
    }
  }
  std::string text = "unknown courier \"" + text::CaretForm(ShortHead(courier)) + "\"; ";
  if (!near.empty()) text += DidYouMean(near) + " ";
  return text + "express-query --list shows the couriers";
}

std::string CourierCodeOf(int row) {
  return std::string(kCourierWords.at(static_cast<std::size_t>(row)).code);
}

std::string CourierName(std::string_view courierCode) { return query::NameOfCode(courierCode); }

std::string Heading(std::string_view courierCode, std::string_view number, std::string_view title) {
  std::string heading = CourierName(courierCode) + " (" + std::string(courierCode) + ") " +
                        text::CaretForm(number);
  if (!title.empty()) heading += "  " + text::CaretForm(title);
  return heading;
}

std::string ParcelCourierName(const Parcel& parcel) {
  return CourierName(parcel.courier) + (parcel.courierSettled ? "" : "?");
}

std::string Heading(const Parcel& parcel) {
  std::string heading = ParcelCourierName(parcel) + " (" + parcel.courier + ") " +
                        text::CaretForm(parcel.number);
  if (!parcel.title.empty()) heading += "  " + text::CaretForm(parcel.title);
  return heading;
}

std::string FoundHeading(const Parcel& parcel) {
  std::string heading = CourierName(parcel.courier) + " (" + parcel.courier + ", found) " +
                        text::CaretForm(parcel.number);
  if (!parcel.title.empty()) heading += "  " + text::CaretForm(parcel.title);
  return heading;
}

std::string FormatBlock(std::string_view courierCode, std::string_view number,
                        std::string_view displayText) {
  return BlockUnder(Heading(courierCode, number), displayText);
}

std::string BlockUnder(std::string_view heading, std::string_view displayText) {
  std::string block = std::string(heading) + "\n";
  const std::string shown = text::CaretFormLines(displayText);
  block += shown;
  if (!shown.empty() && shown.back() != '\n') block += "\n";
  return block + "\n";
}

std::string FormatCouriers() {
  // As wide as the widest name, counted in columns: a hanzi takes two.
  int widest = 0;
  std::size_t widestCode = 0;
  for (const query::CourierWords& courier : kCourierWords) {
    widest = std::max(widest, DisplayWidth(courier.name));
    widestCode = std::max(widestCode, courier.code.size());
  }
  std::string list;
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    const query::CourierWords& courier = kCourierWords[row];
    if (row < 10) list += ' ';
    list += std::to_string(row) + "  ";
    list += courier.name;
    list.append(static_cast<std::size_t>(widest - DisplayWidth(courier.name) + 2), ' ');
    list += courier.code;
    if (!courier.abbreviation.empty()) {
      list.append(widestCode - courier.code.size() + 2, ' ');
      list += courier.abbreviation;
    }
    list += "\n";
  }
  return list;
}

std::string_view KindName(Kind kind) { return query::WordsOf(kind).json; }

std::string QueryJson(std::string_view courierCode, std::string_view number,
                      const query::Outcome& outcome, std::string_view error) {
  std::string json = "{\"courier\":" + JsonString(courierCode);
  json += ",\"name\":" + JsonString(CourierName(courierCode));
  json += ",\"number\":" + JsonString(number);
  json += ",\"kind\":" + JsonString(KindName(outcome.kind));
  switch (outcome.kind) {
    case Kind::Result:
      json += ",\"status\":" + JsonList(outcome.lines);
      break;
    case Kind::NoRecord:
    case Kind::WrongNumber: {
      // Line breaks as in the text output.
      std::string hint = outcome.hint;
      for (std::size_t at; (at = hint.find("\r\n")) != std::string::npos;) hint.erase(at, 1);
      json += ",\"hint\":" + JsonString(hint);
      break;
    }
    case Kind::Unrecognised:
      json += ",\"page\":" + JsonString(outcome.page);
      break;
    default:
      break;
  }
  if (!error.empty()) json += ",\"error\":" + JsonString(error);
  return json + "}";
}

std::string CourierJson(int row) {
  const query::CourierWords& courier = kCourierWords.at(static_cast<std::size_t>(row));
  return "{\"row\":" + std::to_string(row) + ",\"name\":" + JsonString(courier.name) +
         ",\"courier\":" + JsonString(courier.code) +
         ",\"abbreviations\":" + JsonList(CourierAbbreviations(row)) + "}";
}

std::string JsonString(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() + 2);
  AppendJson(out, utf8);
  return out;
}

int ExitStatus(const std::vector<Kind>& kinds) {
  int status = kExitResult;
  for (const Kind kind : kinds) {
    switch (kind) {
      case Kind::Result:
        break;
      case Kind::IncompleteResult:
      case Kind::Unrecognised:
      case Kind::NoAnswer:
        return kExitFailure;
      default:
        status = kExitComplaint;
        break;
    }
  }
  return status;
}

std::string StateInWords(const Parcel& parcel) {
  std::string words(parcels::StateName(parcel.state));
  if (!parcel.pickupCode.empty()) words += " (" + text::CaretForm(parcel.pickupCode) + ")";
  return words;
}

std::string StateInWords(const Parcel& parcel, std::int64_t now) {
  const int stuck = parcels::StuckDays(parcel, now);
  const int waited = parcels::WaitedDays(parcel);
  return StateInWords(parcel) + (stuck > 0 ? " (stuck " + std::to_string(stuck) + "d)" : "") +
         (waited > 0 ? ", not checked since " + std::to_string(waited) + "d" : "");
}

std::string ParcelJson(const Parcel& parcel, std::int64_t now) {
  return ParcelFields(parcel, now) + "}";
}

std::string ChangeJson(const parcels::Change& change, std::int64_t now) {
  return ParcelFields(change.parcel, now) + ",\"before\":" +
         JsonString(parcels::StateName(change.before)) + ",\"new\":" + JsonList(change.newLines) +
         ",\"courier_found\":" + (change.courierFound ? "true" : "false") + "}";
}

std::string DetectJson(std::string_view number, const query::Ranking& ranking) {
  std::string json = "{\"number\":" + JsonString(number) + ",\"candidates\":[";
  const char* comma = "";
  for (const query::CourierMatch& c : ranking.Candidates()) {
    json += comma;
    json += "{\"code\":" + JsonString(c.code) + ",\"name\":" + JsonString(c.name) +
            ",\"shape\":" + JsonString(c.shape) + "}";
    comma = ",";
  }
  json += "]";
  if (const std::optional<query::CourierMatch> other = ranking.NotServed()) {
    json += ",\"not_served\":" + JsonString(other->name);
  }
  return json + "}";
}

std::string EventJson(const Parcel& parcel, const parcels::Event& event) {
  std::string json = "{\"courier\":" + JsonString(parcel.courier);
  json += ",\"name\":" + JsonString(CourierName(parcel.courier));
  json += ",\"number\":" + JsonString(parcel.number);
  json += ",\"title\":" + JsonString(parcel.title);
  json += ",\"line\":" + JsonString(event.line);
  AppendKey(json, "time");
  AppendJsonOrNull(json, parcels::SplitEventTime(event.line).time);
  AppendKey(json, "seen");
  AppendJsonTime(json, event.seen);
  return json + "}";
}

std::string CsvHeader() {
  // Later columns go last, so that the columns before them keep their places.
  return "courier,name,number,title,state,latest,added,checked,changed,check,latest_time,"
         "pickup_code,due,stuck_days,courier_settled\r\n";
}

std::string CsvRow(const Parcel& parcel, std::int64_t now, bool forTerminal) {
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
      std::string(parcels::SplitEventTime(parcel.latest).time),
      parcel.pickupCode,
      parcel.due ? IsoTime(*parcel.due) : "",
      std::to_string(parcels::StuckDays(parcel, now)),
      parcel.courierSettled ? "true" : "false",
  };
  std::string row;
  for (std::size_t i = 0; i < std::size(fields); ++i) {
    if (i != 0) row += ',';
    row += CsvField(forTerminal ? text::CaretForm(fields[i]) : fields[i]);
  }
  return row + "\r\n";
}

std::string_view CheckInWords(std::optional<Kind> kind) {
  return kind ? query::WordsOf(*kind).sentence : "not checked yet";
}

int RefreshStatus(const parcels::RoundResult& round) {
  const int status = ExitStatus(round.kinds);
  if (status == kExitResult && (!round.unchecked.empty() || !round.skipped.empty())) {
    return kExitComplaint;
  }
  return status;
}

}  // namespace eq::cli
