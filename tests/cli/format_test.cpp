#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/table.h"
#include "parcels/parcels.h"
#include "query/courier_shapes.h"
#include "query/query.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

using query::Kind;
using query::Outcome;
using Json = nlohmann::json;

parcels::Parcel SampleParcel() {
  parcels::Parcel parcel;
  parcel.courier = "yuantong";
  parcel.number = "1234567890";
  parcel.title = "gift \"for\" \xFF you\r\n";
  parcel.state = parcels::State::InTransit;
  parcel.latest = "2013-01-29 08:00快件已到达 上海转运中心";
  parcel.added = 1700000000;
  parcel.checked = 1700003600;
  parcel.checkKind = query::Kind::Result;
  return parcel;
}

TEST(FindCourier, ByNameCodeOrRow) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"EMS", 0},         {"ems", 0},          {"圆通", 1},         {"yuantong", 1},
      {"1", 1},           {"07", 7},           {"007", 7},          {"0", 0},
      {"邮政国内", 25},   {"youzhengguonei", 25}, {"25", 25},       {"26", std::nullopt},
      {" 1", std::nullopt}, {"1 ", std::nullopt}, {"+1", std::nullopt}, {"0026", std::nullopt},
      {"圆", std::nullopt}, {"", std::nullopt},
      {"\xD4\xB2\xCD\xA8", std::nullopt},  // 圆通 in GBK is no name here: text is UTF-8
      // as people type them
      {"Yuantong", 1},    {"YOUZHENGGUONEI", 25}, {"Ems", 0},
      {"顺丰快递", 4},    {"圆通速递", 1},     {"顺丰速运", 4},     {"中通物流", 5},
      {"中邮快递", 12},   {"中邮", 12},        {"联邦快递", 16},    {"EMS快递", 0},
      {"快递", std::nullopt}, {"物流", std::nullopt}, {"顺丰快递快递", std::nullopt},
      {"快递顺丰", std::nullopt},
      {"sf", 4}, {"SF", 4}, {"yto", 1}, {"zto", 5}, {"sto", 3}, {"yd", 2}, {"zjs", 8},
      {"sfx", std::nullopt}, {"s", std::nullopt}, {"yuantongx", std::nullopt},
  };
  for (const auto& [courier, row] : cases) {
    SCOPED_TRACE(courier);
    EXPECT_EQ(FindCourier(courier), row);
  }
  EXPECT_EQ(CourierCodeOf(25), "youzhengguonei");
  EXPECT_EQ(CourierName("yuantong"), "圆通");
  EXPECT_EQ(CourierName("nosuch"), "nosuch");
}

TEST(NumberSource, ArgumentsWithTheirPositions) {
  const std::vector<std::string> arguments = {"1", "12\x01", "", " 2 "};
  std::vector<std::string> seen;
  for (const bool blankAsked : {true, false}) {
    NumberSource source(arguments, false, blankAsked);
    seen.clear();
    for (NextNumber next = source.Next(); next.what != NextNumber::What::End; next = source.Next()) {
      seen.push_back(next.what == NextNumber::What::Number ? "=" + next.number : next.why);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"=1", "number 2 holds a control character",
                                              blankAsked ? "=" : "number 3 is empty", "=2"}));
  }
}

TEST(ExitStatus, FailureWinsOverComplaint) {
  const std::vector<std::pair<std::vector<Kind>, int>> cases = {
      {{}, 0},
      {{Kind::Result, Kind::Result}, 0},
      {{Kind::Result, Kind::NoRecord}, 1},
      {{Kind::CaptchaWrong}, 1},
      {{Kind::Blocked, Kind::Result}, 1},
      {{Kind::BadInput, Kind::Unrecognised, Kind::WrongNumber}, 3},
      {{Kind::NoAnswer, Kind::Result}, 3},
      {{Kind::Result, Kind::IncompleteResult}, 3},
      {{Kind::IncompleteResult, Kind::NoRecord}, 3},
  };
  for (const auto& [kinds, status] : cases) EXPECT_EQ(ExitStatus(kinds), status);
}

TEST(JsonString, EscapesAndReplacesSoAParserReadsItBack) {
  const std::string kControls("nul \0 bell \a del \x7F", 18);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"quote \" backslash \\ slash /", "quote \" backslash \\ slash /"},
      {kControls, kControls},
      {"\r\n\t\b\f", "\r\n\t\b\f"},
      {"查询 \xF0\x9F\x93\xA6", "查询 \xF0\x9F\x93\xA6"},
      {"lone \xFF byte", "lone \xEF\xBF\xBD byte"},
      {"cut \xE6\x9F", "cut \xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& [text, read] : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const std::string literal = JsonString(text);
    for (const char c : literal) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    EXPECT_EQ(Json::parse(literal).get<std::string>(), read);
  }
}

// A ranking of our own making, so that each field's place shows: a not-served courier first,
// the site's candidates behind it in order.
TEST(DetectJson, CandidatesInOrderAndNotServedOnlyWhereItApplies) {
  query::Ranking ranking;
  ranking.ranked = {{"jd", "京东", "JD…", false},
                    {"zhongtong", "中通", "14 digits, 7[3568]…", true},
                    {"huitong", "百世\"", "14 digits", false},
                    {"yunda", "韵达", "14 digits", true}};
  EXPECT_EQ(Json::parse(DetectJson("a\"b", ranking)),
            Json::parse(R"({"number":"a\"b","candidates":[
                              {"code":"zhongtong","name":"中通","shape":"14 digits, 7[3568]…"},
                              {"code":"yunda","name":"韵达","shape":"14 digits"}],
                            "not_served":"京东"})"));
  // A served courier first: no not_served, even with one behind it.
  std::swap(ranking.ranked[0], ranking.ranked[1]);
  EXPECT_FALSE(Json::parse(DetectJson("1", ranking)).contains("not_served"));
  EXPECT_EQ(Json::parse(DetectJson("x", query::Ranking{})),
            Json::parse(R"({"number":"x","candidates":[]})"));
}

TEST(QueryJson, OneObjectWithTheFieldsOfItsKind) {
  Outcome result{Kind::Result, {"已签收", "b"}, true, "", ""};
  EXPECT_EQ(Json::parse(QueryJson("yuantong", "1234567890", result)),
            Json::parse(R"({"courier":"yuantong","name":"圆通","number":"1234567890",
                            "kind":"result","status":["已签收","b"]})"));

  Outcome wrong{Kind::WrongNumber, {}, false, "请检查\r\n后", ""};
  const Json w = Json::parse(QueryJson("ems", "123", wrong));
  EXPECT_EQ(w["hint"], "请检查\n后");  // line breaks as in the text output
  EXPECT_FALSE(w.contains("status"));

  // Whatever the page holds, the line stays one well-formed object.
  Outcome unknown{Kind::Unrecognised, {}, false, "", "<p>\"x\"\x01\r\n\xFF\xFF页"};
  const std::string line = QueryJson("youzhengguonei", "a\"b", unknown);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const Json u = Json::parse(line);
  EXPECT_EQ(u["number"], "a\"b");
  EXPECT_EQ(u["page"], "<p>\"x\"\x01\r\n\xEF\xBF\xBD\xEF\xBF\xBD页");

  EXPECT_EQ(Json::parse(QueryJson("ems", "1", Outcome{})),
            Json::parse(R"({"courier":"ems","name":"EMS","number":"1","kind":"network-error"})"));
  EXPECT_EQ(Json::parse(QueryJson("ems", "1", Outcome{}, "connection refused \"码\""))["error"],
            "connection refused \"码\"");
  // A result page cut short is no result: its own kind, and no status list to mistake for one.
  EXPECT_EQ(Json::parse(QueryJson("yuantong", "1", Outcome{Kind::IncompleteResult, {}, false, "", ""})),
            Json::parse(R"({"courier":"yuantong","name":"圆通","number":"1","kind":"incomplete-result"})"));
}

TEST(FormatBlock, HeadingDisplayTextAndEmptyLine) {
  EXPECT_EQ(FormatBlock("yuantong", "42", "一\x1B[2K\r\n"), "圆通 (yuantong) 42\n一^[[2K\n\n");
  EXPECT_EQ(FormatBlock("yuantong", "42", "一\r\n二\r\n"), "圆通 (yuantong) 42\n一\n二\n\n");
  EXPECT_EQ(FormatBlock("ems", "42", "请您正确填写快递单号！"), "EMS (ems) 42\n请您正确填写快递单号！\n\n");
}

TEST(FormatCouriers, EveryRowWithNameAndCodeInColumns) {
  const std::string list = FormatCouriers();
  EXPECT_EQ(list.find(" 0  EMS       ems\n"), 0u);
  EXPECT_NE(list.find("\n 1  圆通      yuantong        yto\n"), std::string::npos);
  EXPECT_NE(list.find("\n 4  顺丰      shunfeng        sf\n"), std::string::npos);
  EXPECT_NE(list.find("\n25  邮政国内  youzhengguonei\n"), std::string::npos);
  std::size_t lines = 0;
  for (const char c : list) lines += c == '\n';
  EXPECT_EQ(lines, query::kCourierCount);
  EXPECT_EQ(Json::parse(CourierJson(8)),
            Json::parse(R"({"row":8,"name":"宅急送","courier":"zhaijisong","abbreviations":["zjs"]})"));
  EXPECT_EQ(Json::parse(CourierJson(7)),
            Json::parse(R"({"row":7,"name":"速尔","courier":"suer","abbreviations":[]})"));
  // Every abbreviation listed is one FindCourier takes, for its own row.
  for (int row = 0; row < static_cast<int>(query::kCourierCount); ++row) {
    for (const std::string& word : CourierAbbreviations(row)) EXPECT_EQ(FindCourier(word), row) << word;
  }
}

TEST(UnknownCourier, SuggestsTheCloseNames) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"yuantog", "\"yuantong\""},
      {"SHUNFENG1", "\"shunfeng\""},
      {"yuan", "\"yuantong\" or \"yuanchengwuliu\""},
      {"ztoo", "\"zto\""},
      {"圆桶", "\"圆通\""},
      {"顺风快递", "\"顺丰\""},
      {"中", "\"中通\", \"中邮物流\" or \"中铁物流\""},
  };
  for (const auto& [typed, near] : cases) {
    SCOPED_TRACE(typed);
    EXPECT_EQ(UnknownCourier(typed), "unknown courier \"" + typed + "\"; did you mean " + near +
                                         "? express-query --list shows the couriers");
  }
  for (const std::string typed : {"nosuchcourier", "快递", "x", "\x1b[2J"}) {
    SCOPED_TRACE(typed);
    const std::string line = UnknownCourier(typed);
    EXPECT_EQ(line.find("did you mean"), std::string::npos);
    EXPECT_EQ(line.find('\x1b'), std::string::npos);
  }
}

TEST(PrintableWidth, IsTheWidthOfThePrintableText) {
  for (const std::string text : {"plain", "a\r\nb\x1b[0m\x7F", "生日礼物 \xFF\xE5\x80 \xC2\x9B", "🎁e\xCC\x81", ""}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(PrintableWidth(text), DisplayWidth(text::CaretForm(text)));
  }
}

TEST(DisplayWidth, ChineseTextIsTwoColumnsWide) {
  EXPECT_EQ(DisplayWidth("abc"), 3);
  EXPECT_EQ(DisplayWidth("圆通"), 4);
  EXPECT_EQ(DisplayWidth("已签收，签收人：本人"), 20);  // full-width punctuation too
  EXPECT_EQ(DisplayWidth("ＡＢ１"), 6);
  EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1);  // e and a combining acute accent
  EXPECT_EQ(DisplayWidth("🎁x"), 3);
  EXPECT_EQ(DisplayWidth("한글"), 4);
}

TEST(CutToWidth, NeverSplitsACharacterNorOverflows) {
  EXPECT_EQ(CutToWidth("short", 10), "short");
  EXPECT_EQ(CutToWidth("abcdefghij", 10), "abcdefghij");
  EXPECT_EQ(CutToWidth("abcdefghijk", 10), "abcdefg...");
  EXPECT_EQ(CutToWidth("上海市浦东新区公司", 10), "上海市...");  // 6 + 3 columns, not 7
  EXPECT_EQ(CutToWidth("上海市浦东新区公司", 11), "上海市浦...");
  EXPECT_EQ(CutToWidth("abcdef", 2), "..");
}

TEST(WrapToWidth, BreaksAtBlanksUnderItsColumnAndLeavesAPipeWhole) {
  struct Case {
    std::string_view line;
    int width, indent;
    std::string_view wrapped;
  };
  const Case cases[] = {
      {"short", 10, 2, "short\n"},
      {"exactly ten", 11, 2, "exactly ten\n"},
      {"a pipe keeps every word of it", 0, 4, "a pipe keeps every word of it\n"},
      // The event's words go on under its first column, and never mid-word.
      {"2024-05-05 08:00 picked-up, 2024-05-06 sorted", 34, 17,
       "2024-05-05 08:00 picked-up,\n                 2024-05-06 sorted\n"},
      // Words with no blank (Chinese) break between characters, a hanzi two columns; the
      // blanks of the first column are no place to break.
      {"2024-05-05 08:00 上海市浦东新区公司已收件上海市", 40, 17,
       "2024-05-05 08:00 上海市浦东新区公司已收\n                 件上海市\n"},
      // A word longer than the room breaks where it must.
      {"abcdefghijklmnopqrstuvwxyz", 20, 2, "abcdefghijklmnopqrst\n  uvwxyz\n"},
      // Too little room under the column: cut.
      {"2024-05-05 08:00 picked-up", 20, 17, "2024-05-05 08:00 ...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line) + " at " + std::to_string(c.width));
    EXPECT_EQ(WrapToWidth(c.line, c.width, c.indent), c.wrapped);
  }
}

TEST(TableLayout, AlignsByColumnsAndCutsTheNamedColumnsFirst) {
  TableLayout table({"TITLE", "NUMBER", "LATEST"});
  const std::vector<std::vector<std::string>> rows = {
      {"生日礼物", "1234567890", "2013-01-30 15:42已签收，签收人：本人"},
      {"book", "9", "in transit"},
  };
  for (const auto& row : rows) table.Measure(row);
  EXPECT_EQ(table.Heading(), "TITLE     NUMBER      LATEST\n");
  EXPECT_EQ(table.Line(rows[1]), "book      9           in transit\n");
  EXPECT_EQ(table.Line(rows[0]), "生日礼物  1234567890  2013-01-30 15:42已签收，签收人：本人\n");

  TableLayout narrower = table;
  table.Fit(43, {}, {{2, 10}, {0, 10}});
  EXPECT_EQ(table.Line(rows[0]), "生日礼物  1234567890  2013-01-30 15:42已...\n");
  EXPECT_EQ(table.Line(rows[1]), "book      9           in transit\n");
  // One column less: the hanzi would stick out, so it goes whole.
  narrower.Fit(42, {}, {{2, 10}, {0, 10}});
  EXPECT_EQ(narrower.Line(rows[0]), "生日礼物  1234567890  2013-01-30 15:42...\n");
  // Narrower than the first column's least width: the next one gives way too.
  TableLayout narrowest = narrower;
  narrowest.Fit(25, {}, {{2, 4}, {0, 4}});
  EXPECT_EQ(narrowest.Line(rows[0]), "生日...  1234567890  2...\n");
}

TEST(TableLayout, AColumnKeptWholeWhileLesserRanksCanGo) {
  // TITLE gives way only once AGE is gone: LATEST is cut first, then AGE goes.
  const std::vector<std::string> row = {"in-transit", "生日礼物生日礼物", "快件已到达 上海转运中心", "5m"};
  const struct {
    int columns;
    const char* line;
  } cases[] = {
      {58, "in-transit  生日礼物生日礼物  快件已到达 上海转运中心  5m"},
      {57, "in-transit  生日礼物生日礼物  快件已到达 上海转运...  5m"},
      {45, "in-transit  生日礼物生日礼物  快件已...   5m"},
      // AGE goes before TITLE is cut, and its room goes back to LATEST.
      {44, "in-transit  生日礼物生日礼物  快件已到达 ..."},
      {43, "in-transit  生日礼物生日礼物  快件已到达..."},
      {39, "in-transit  生日礼物生日...  快件已..."},
  };
  for (const auto& c : cases) {
    TableLayout table({"STATE", "TITLE", "LATEST", "AGE"});
    table.Measure(row);
    table.Fit(c.columns, {1, 2, 1, 3}, {{2, 10}, {1, 6, 2}});
    EXPECT_EQ(table.Line(row), std::string(c.line) + "\n") << c.columns;
  }
}

TEST(TableLayout, DropsTheLeastImportantColumnsWhenNarrowingIsNotEnough) {
  // STATE and LATEST rank 1, TITLE 2, AGE 3; TITLE gives way before LATEST.
  const std::vector<std::string> row = {"in-transit", "生日礼物生日礼物", "快件已到达 上海转运中心", "5m"};
  const struct {
    int columns;
    const char* line;
  } cases[] = {
      {0, "in-transit  生日礼物生日礼物  快件已到达 上海转运中心  5m"},
      {58, "in-transit  生日礼物生日礼物  快件已到达 上海转运中心  5m"},
      {57, "in-transit  生日礼物生日...  快件已到达 上海转运中心  5m"},
      {48, "in-transit  生...   快件已到达 上海转运中心  5m"},
      {47, "in-transit  生...   快件已到达 上海转运...  5m"},
      {35, "in-transit  生...   快件已...   5m"},
      // AGE goes, and its room goes back to LATEST first.
      {34, "in-transit  生...   快件已到达 ..."},
      {30, "in-transit  生...   快件已..."},
      // TITLE goes too.
      {29, "in-transit  快件已到达 上..."},
      {22, "in-transit  快件已..."},
      // Only rank 1 left, and it still does not fit: LATEST narrows on, to its "...".
      {20, "in-transit  快件..."},
      {12, "in-transit  ..."},
  };
  for (const auto& c : cases) {
    TableLayout table({"STATE", "TITLE", "LATEST", "AGE"});
    table.Measure(row);
    table.Fit(c.columns, {1, 2, 1, 3}, {{1, 6}, {2, 10}});
    EXPECT_EQ(table.Line(row), std::string(c.line) + "\n") << c.columns;
  }
  // The heading loses the same columns.
  TableLayout table({"STATE", "TITLE", "LATEST", "AGE"});
  table.Measure(row);
  table.Fit(29, {1, 2, 1, 3}, {{1, 6}, {2, 10}});
  EXPECT_EQ(table.Heading(), "STATE       LATEST\n");
}

TEST(RelativeTime, SaysHowLongAgoCompactly) {
  EXPECT_EQ(RelativeTime(0, 1000), "never");
  EXPECT_EQ(RelativeTime(1000, 1059), "now");
  EXPECT_EQ(RelativeTime(1000, 1060), "1m");
  EXPECT_EQ(RelativeTime(1000, 1000 + 5 * 60 + 59), "5m");
  EXPECT_EQ(RelativeTime(1000, 1000 + 3600 - 1), "59m");
  EXPECT_EQ(RelativeTime(1000, 1000 + 3600), "1h");
  EXPECT_EQ(RelativeTime(1000, 1000 + 3 * 3600), "3h");
  EXPECT_EQ(RelativeTime(1000, 1000 + 86400 - 1), "23h");
  EXPECT_EQ(RelativeTime(1000, 1000 + 86400), "1d");
  EXPECT_EQ(RelativeTime(1000, 1000 + 400 * 86400), "400d");
  EXPECT_EQ(RelativeTime(5000, 1000), "now");  // a clock set back
}

TEST(IsoTime, UtcToTheSecondAcrossMonthsLeapDaysAndCenturies) {
  const struct {
    std::int64_t unixSeconds;
    const char* shown;
  } cases[] = {
      {1, "1970-01-01T00:00:01Z"},
      {951782399, "2000-02-28T23:59:59Z"},
      {951782400, "2000-02-29T00:00:00Z"},  // a leap day in a century that is one
      {951868800, "2000-03-01T00:00:00Z"},
      {1709164800, "2024-02-29T00:00:00Z"},
      {1735689599, "2024-12-31T23:59:59Z"},
      {1735689600, "2025-01-01T00:00:00Z"},
      {4107542400, "2100-03-01T00:00:00Z"},  // 2100 has no 29 February
      {-1, "1969-12-31T23:59:59Z"},
      {0, ""},  // never
  };
  for (const auto& c : cases) EXPECT_EQ(IsoTime(c.unixSeconds), c.shown) << c.unixSeconds;
}

TEST(ShortTime, MonthDayHourAndMinute) {
  const struct {
    const char* time;
    const char* shown;
  } cases[] = {
      {"2013-01-30 15:42", "01-30 15:42"},
      {"2013-01-30 15:42:07", "01-30 15:42"},
      {"2013/1/3T5:07", "01-03 05:07"},
      {"2019-09-29 19:59", "09-29 19:59"},
      {"", ""},
      {"15:42", "15:42"},  // no date: as it is
  };
  for (const auto& c : cases) EXPECT_EQ(ShortTime(c.time), c.shown) << c.time;
  // The time as SplitEventTime gives it: a view whose line goes on in digits behind it.
  const std::string line = "2013-01-30 15:4207号柜";
  EXPECT_EQ(ShortTime(std::string_view(line).substr(0, 16)), "01-30 15:42");
}

TEST(CsvField, QuotedPerRfc4180OnlyWhenNeeded) {
  EXPECT_EQ(CsvField("plain text"), "plain text");
  EXPECT_EQ(CsvField(""), "");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("line\r\nbreak"), "\"line\r\nbreak\"");
  EXPECT_EQ(CsvField("lf\nonly"), "\"lf\nonly\"");
  EXPECT_EQ(CsvField("bytes \xFF\xFE"), "bytes \xFF\xFE");
}


// When the sample parcel was checked; it was added an hour before.
constexpr std::int64_t kChecked = 1700003600;
constexpr std::int64_t kDay = 24 * 3600;

TEST(ParcelJson, OneValidObjectWithTheParcelsFields) {
  const std::string line = ParcelJson(SampleParcel(), kChecked);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const Json parcel = Json::parse(line);
  EXPECT_EQ(parcel, Json::parse(R"({"courier":"yuantong","name":"圆通","number":"1234567890",
      "title":"gift \"for\" \ufffd you\r\n","state":"in-transit",
      "latest":"2013-01-29 08:00快件已到达 上海转运中心","latest_time":"2013-01-29 08:00",
      "added":"2023-11-14T22:13:20Z","checked":"2023-11-14T23:13:20Z","changed":null,
      "check":"result","pickup_code":null,"due":null,"stuck_days":0,"courier_settled":true})"));

  parcels::Parcel searched = SampleParcel();
  searched.courierSettled = false;
  searched.candidates = {"zhongtong", "yuantong"};
  EXPECT_EQ(Json::parse(ParcelJson(searched, kChecked)).at("courier_settled"), false);
  EXPECT_EQ(Json::parse(ParcelJson(searched, kChecked)).at("name"), "圆通");

  parcels::Parcel waiting = SampleParcel();
  waiting.state = parcels::State::AwaitingPickup;
  waiting.pickupCode = "5-2-1103";
  EXPECT_EQ(Json::parse(ParcelJson(waiting, kChecked)).at("state"), "awaiting-pickup");
  EXPECT_EQ(Json::parse(ParcelJson(waiting, kChecked)).at("pickup_code"), "5-2-1103");

  // The next check, and the whole days of a parcel on its way without news from three on.
  parcels::Parcel quiet = SampleParcel();
  quiet.due = kChecked + 3 * 3600;
  const Json later = Json::parse(ParcelJson(quiet, quiet.added + 4 * kDay - 1));
  EXPECT_EQ(later.at("due"), "2023-11-15T02:13:20Z");
  EXPECT_EQ(later.at("stuck_days"), 3);
  EXPECT_EQ(Json::parse(ParcelJson(quiet, quiet.added + 3 * kDay - 1)).at("stuck_days"), 0);

  parcels::Change change{SampleParcel(), parcels::State::PickedUp, {"a", "b\"c"}};
  const Json changed = Json::parse(ChangeJson(change, kChecked));
  EXPECT_EQ(changed["before"], "picked-up");
  EXPECT_EQ(changed["new"], Json::parse(R"(["a","b\"c"])"));
  EXPECT_EQ(changed["courier_found"], false);
  change.courierFound = true;
  EXPECT_EQ(Json::parse(ChangeJson(change, kChecked))["courier_found"], true);

  // Every field, also the ones that are null.
  EXPECT_EQ(Json::parse(EventJson(SampleParcel(), {"正在发往 北京", 1700000000})),
            Json::parse(R"({"courier":"yuantong","name":"圆通","number":"1234567890",
      "title":"gift \"for\" \ufffd you\r\n","line":"正在发往 北京","time":null,
      "seen":"2023-11-14T22:13:20Z"})"));
  EXPECT_EQ(Json::parse(EventJson(SampleParcel(), {"2013-01-29 08:00快件已到达", 1700000000}))
                .at("time"),
            "2013-01-29 08:00");
}

TEST(Heading, ACourierNotSettledAndOneFound) {
  parcels::Parcel parcel = SampleParcel();
  parcel.title = "t";
  EXPECT_EQ(Heading(parcel), "圆通 (yuantong) 1234567890  t");
  EXPECT_EQ(FoundHeading(parcel), "圆通 (yuantong, found) 1234567890  t");
  parcel.courierSettled = false;
  parcel.title.clear();
  EXPECT_EQ(Heading(parcel), "圆通? (yuantong) 1234567890");
  EXPECT_EQ(ParcelCourierName(parcel), "圆通?");
}

TEST(CsvRow, EveryFieldInItsColumn) {
  EXPECT_EQ(CsvHeader(),
            "courier,name,number,title,state,latest,added,checked,changed,check,latest_time,"
            "pickup_code,due,stuck_days,courier_settled\r\n");
  EXPECT_EQ(CsvRow(SampleParcel(), kChecked),
            "yuantong,圆通,1234567890,\"gift \"\"for\"\" \xFF you\r\n\",in-transit,"
            "2013-01-29 08:00快件已到达 上海转运中心,2023-11-14T22:13:20Z,"
            "2023-11-14T23:13:20Z,,result,2013-01-29 08:00,,,0,true\r\n");
  parcels::Parcel searched = SampleParcel();
  searched.courierSettled = false;
  EXPECT_TRUE(CsvRow(searched, kChecked).ends_with(",0,false\r\n"));
  parcels::Parcel untimed = SampleParcel();
  untimed.latest = "正在发往 北京";
  EXPECT_TRUE(CsvRow(untimed, kChecked).ends_with(",result,,,,0,true\r\n")) << CsvRow(untimed, kChecked);
  parcels::Parcel waiting = SampleParcel();
  waiting.state = parcels::State::AwaitingPickup;
  waiting.pickupCode = "5-2-1103";
  waiting.due = kChecked + 3 * 3600;
  const std::string row = CsvRow(waiting, waiting.added + 5 * kDay);
  // Waiting at a locker is not stuck, however long.
  EXPECT_TRUE(row.ends_with(",result,2013-01-29 08:00,5-2-1103,2023-11-15T02:13:20Z,0,true\r\n")) << row;
  parcels::Parcel stuck = SampleParcel();
  EXPECT_TRUE(CsvRow(stuck, stuck.added + 5 * kDay).ends_with(",,5,true\r\n"));
}

TEST(StateInWords, ThePickupCodeBehindTheWait) {
  parcels::Parcel parcel = SampleParcel();
  EXPECT_EQ(StateInWords(parcel), "in-transit");
  parcel.state = parcels::State::AwaitingPickup;
  EXPECT_EQ(StateInWords(parcel), "awaiting-pickup");
  parcel.pickupCode = "A12-3456";
  EXPECT_EQ(StateInWords(parcel), "awaiting-pickup (A12-3456)");
}

TEST(StateInWords, TheDaysOfAStuckParcel) {
  parcels::Parcel parcel = SampleParcel();
  parcel.changed = parcel.added + kDay;
  EXPECT_EQ(StateInWords(parcel, parcel.changed + 3 * kDay - 1), "in-transit");
  EXPECT_EQ(StateInWords(parcel, parcel.changed + 4 * kDay), "in-transit (stuck 4d)");
  parcel.state = parcels::State::PickedUp;
  EXPECT_EQ(StateInWords(parcel, parcel.changed + 3 * kDay), "picked-up (stuck 3d)");
  parcel.state = parcels::State::Exception;
  EXPECT_EQ(StateInWords(parcel, parcel.changed + 9 * kDay), "exception");
}

TEST(StateInWords, AWaitNoLongerChecked) {
  parcels::Parcel parcel = SampleParcel();
  parcel.state = parcels::State::AwaitingPickup;
  parcel.pickupCode = "8821";
  parcel.changed = parcel.added + kDay;
  parcel.checked = parcel.changed + 3 * kDay;
  parcel.due = parcel.checked + 3600;
  EXPECT_EQ(StateInWords(parcel, parcel.checked), "awaiting-pickup (8821)");
  // The rules have stopped checking it: the days it had waited when they did.
  parcel.due.reset();
  EXPECT_EQ(StateInWords(parcel, parcel.checked + 5 * kDay), "awaiting-pickup (8821), not checked since 3d");
  EXPECT_EQ(StateInWords(parcel), "awaiting-pickup (8821)");
}

TEST(RefreshStatus, AsTheOneShotFormAndOneWhenPartsWereLeft) {
  parcels::RoundResult round;
  EXPECT_EQ(RefreshStatus(round), 0);
  round.kinds = {query::Kind::Result};
  EXPECT_EQ(RefreshStatus(round), 0);
  round.skipped.push_back(SampleParcel());
  EXPECT_EQ(RefreshStatus(round), 1);
  round.kinds.push_back(query::Kind::NoAnswer);
  EXPECT_EQ(RefreshStatus(round), 3);
  round = {};
  round.kinds = {query::Kind::Blocked};
  round.unchecked.push_back(SampleParcel());
  EXPECT_EQ(RefreshStatus(round), 1);
}

}  // namespace
}  // namespace eq::cli
