/*
 * Covers the parcel subcommands from the command line to the output. IsParcelCommand decides
 * whether a line is a subcommand, and ParseParcelArguments turns such a line into options; the
 * other line form goes through ParseArguments. The rest concerns printing: text is made printable
 * and measured in terminal columns, TableLayout aligns and cuts rows by those widths, and parcels
 * are written as JSON or CSV. RefreshStatus finally turns the outcome of a round into an exit
 * status.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

#include "cli/parcel_commands.h"
#include "cli/table.h"
#include "parcels/parcels.h"
#include "query/query.h"

namespace eq::cli {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kHost = "127.0.0.1:18080";

TEST(IsParcelCommand, TheFirstWordThatIsNoOptionDecides) {
  // The decision needs to know which options take a value, or "list" after --db would be mistaken
  // for a subcommand. A "--" before the first word rules a subcommand out, and so does an empty
  // line.
  const std::vector<std::pair<std::vector<std::string>, bool>> cases = {
      {{"list"}, true},
      {{"--host", "h", "--db", "p", "list", "--all"}, true},
      {{"--db", "list", "ems", "1"}, false},  // "list" is the value of --db here
      {{"--db=p", "-j", "4", "refresh"}, true},
      {{"-j8", "watch"}, true},
      {{"yuantong", "list"}, false},  // a one-shot query of the number "list"
      {{"--json", "ems", "1"}, false},
      {{"--", "list"}, false},
      {{"--list"}, false},
      {{}, false},
  };
  for (const auto& [args, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(IsParcelCommand(args), expected);
  }
}

// IsParcelCommand looks at the word alone and does not consult the catalogue, so the two sets of
// words have to stay apart.
TEST(IsParcelCommand, NoCourierIsNamedLikeASubcommand) {
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    const std::string code = query::CourierCode(query::CourierCatalogue[row]);
    for (const std::string_view word : kParcelCommandWords) {
      EXPECT_NE(code, word);
      EXPECT_NE(query::CourierCatalogue[row], word);
      EXPECT_NE(std::to_string(row), word);
    }
  }
}

TEST(ParseParcelArguments, AcceptsOptionsAnywhere) {
  ParcelParse parsed = ParseParcelArguments(
      {"--db", "/x/p.db", "add", "--title=gift", "yuantong", "1", "-j2", "--", "-2"}, kHost);
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.command, ParcelCommand::Add);
  EXPECT_EQ(parsed.options.db, "/x/p.db");
  EXPECT_EQ(parsed.options.title, "gift");
  EXPECT_EQ(parsed.options.courier, "yuantong");
  // The "-2" after "--" joins the numbers, although "-j2" stands between it and the first one.
  EXPECT_EQ(parsed.options.numbers, (std::vector<std::string>{"1", "-2"}));
  EXPECT_EQ(parsed.options.jobs, 2);
  EXPECT_EQ(parsed.options.host, kHost);

  parsed = ParseParcelArguments({"watch", "--every", "1h30m", "--on-change", "notify-send x",
                                 "--host", "h:1", "--json"}, kHost);
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.every, 90min);
  EXPECT_EQ(parsed.options.onChange, "notify-send x");
  EXPECT_EQ(parsed.options.hookTimeout, 60s);
  EXPECT_EQ(parsed.options.host, "h:1");
  EXPECT_TRUE(parsed.options.json);

  // Given ahead of the subcommand, the option still counts for watch.
  parsed = ParseParcelArguments({"--hook-timeout=2m30s", "watch", "--on-change", "x"}, kHost);
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.hookTimeout, 150s);

  parsed = ParseParcelArguments({"add", "ems", "-"}, kHost);
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.numbersFromStdin);
  EXPECT_TRUE(parsed.options.numbers.empty());

  // --help does not excuse an unknown option.
  EXPECT_TRUE(ParseParcelArguments({"list", "--nonsense", "--help"}, kHost).error != "");
  EXPECT_TRUE(ParseParcelArguments({"refresh", "--help"}, kHost).options.help);
}

TEST(ParseParcelArguments, RefusesWithOneLine) {
  // A number of nothing but blanks, as in the fourth row, is refused like a missing one. Job
  // counts of 0 and 33 lie just outside the accepted range.
  const std::vector<std::vector<std::string>> cases = {
      {"add"}, {"add", "ems"}, {"add", "ems", "1", "-"}, {"add", "ems", " \t "},
      {"remove"}, {"history"}, {"history", "1", "2"}, {"list", "1"}, {"refresh", "ems"},
      {"list", "--json", "--csv"}, {"list", "--every", "1m"}, {"history", "1", "--csv"},
      {"refresh", "--all"}, {"add", "ems", "1", "--on-change", "x"}, {"watch", "--title", "t"},
      {"refresh", "-j"}, {"refresh", "-j", "0"}, {"refresh", "-j", "33"}, {"refresh", "-jx"},
      {"watch", "--every", "0s"}, {"list", "--db="}, {"list", "--all=yes"},
      {"refresh", "--hook-timeout", "1m"}, {"watch", "--hook-timeout", "0"},
      {"watch", "--hook-timeout", "soon"}, {"watch", "--hook-timeout"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::string error = ParseParcelArguments(args, kHost).error;
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(ParseArguments, TheOneShotFormTakesJobsToo) {
  const std::vector<std::pair<std::vector<std::string>, int>> good = {
      {{"ems", "1"}, 1}, {{"-j", "8", "ems", "1"}, 8}, {{"ems", "-j4", "1"}, 4},
      {{"--jobs=32", "ems", "1"}, 32}, {{"ems", "1", "--jobs", "2"}, 2}};
  for (const auto& [args, jobs] : good) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ParseResult parsed = ParseArguments(args, kHost);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.jobs, jobs);
    // Shows that the job count was consumed with its option: "ems 1 --jobs 2" still has one
    // number.
    EXPECT_EQ(parsed.options.numbers, std::vector<std::string>{"1"});
  }
  // Naming the type of the first element lets the compiler deduce the list's type; the bare braces
  // after it then convert to the same vector.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-j", "0", "ems", "1"}, {"-j", "33", "ems", "1"},
        {"-jx", "ems", "1"}, {"ems", "1", "-j"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_NE(ParseArguments(args, kHost).error, "");
  }
}

TEST(ParseDuration, UnitsAndLimits) {
  // Without a unit, 90 is seconds, but a number without one may not follow another part. 30d, or
  // 720 hours, is the longest taken.
  const std::vector<std::pair<std::string, std::optional<std::chrono::seconds>>> cases = {
      {"90", 90s},      {"90s", 90s},  {"30m", 30min}, {"2h", 2h},         {"1d", 24h},
      {"1h30m", 90min}, {"1m1s", 61s}, {"30d", 720h},  {"31d", std::nullopt},
      {"0", std::nullopt}, {"", std::nullopt}, {"m", std::nullopt}, {"5x", std::nullopt},
      {"1h30", std::nullopt}, {"-5m", std::nullopt}, {"99999999999s", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseDuration(text), expected);
  }
}

TEST(PrintableUtf8, NothingCanSteerTheTerminal) {
  // A control character becomes a caret and the character 64 places away: carriage return, 0x0D,
  // turns into ^M (0x4D), escape into ^[ and delete, 0x7F, into ^?.
  EXPECT_EQ(PrintableUtf8("a\r\nb\tc\x1b[2Jd\x7F"), "a^M^Jb^Ic^[[2Jd^?");
  // U+009B can open a terminal sequence by itself, so it is replaced too. The literal is split
  // because a hex escape would otherwise take in the 2 that follows.
  EXPECT_EQ(PrintableUtf8("csi \xC2\x9B" "2J"), "csi \xEF\xBF\xBD" "2J");
  // The stray byte and the unfinished three-byte character give one replacement mark each.
  EXPECT_EQ(PrintableUtf8("bad \xFF \xE5\x80 end"), "bad \xEF\xBF\xBD \xEF\xBF\xBD end");
  // U+00A0 comes right after the last of the control characters from U+0080 to U+009F and must
  // pass unchanged.
  EXPECT_EQ(PrintableUtf8("已签收 \xC2\xA0ok"), "已签收 \xC2\xA0ok");
}

TEST(PrintableWidth, IsTheWidthOfThePrintableText) {
  // The two ways to get a width have to agree on caret forms, replacement marks, wide characters
  // and combining marks; otherwise columns measured by one and printed by the other would not line
  // up.
  for (const std::string text : {"plain", "a\r\nb\x1b[0m\x7F", "生日礼物 \xFF\xE5\x80 \xC2\x9B", "🎁e\xCC\x81", ""}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(PrintableWidth(text), DisplayWidth(PrintableUtf8(text)));
  }
}

TEST(DisplayWidth, ChineseTextIsTwoColumnsWide) {
  EXPECT_EQ(DisplayWidth("abc"), 3);
  EXPECT_EQ(DisplayWidth("圆通"), 4);
  // Eight hanzi and two punctuation marks, at two columns apiece.
  EXPECT_EQ(DisplayWidth("已签收，签收人：本人"), 20);  // full-width punctuation too
  EXPECT_EQ(DisplayWidth("ＡＢ１"), 6);
  EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1);  // e and a combining acute accent
  EXPECT_EQ(DisplayWidth("🎁x"), 3);
  EXPECT_EQ(DisplayWidth("한글"), 4);
}

TEST(CutToWidth, NeverSplitsACharacterNorOverflows) {
  EXPECT_EQ(CutToWidth("short", 10), "short");
  EXPECT_EQ(CutToWidth("abcdefghij", 10), "abcdefghij");
  // Eleven columns do not fit into ten, so seven letters stay and the dots take three.
  EXPECT_EQ(CutToWidth("abcdefghijk", 10), "abcdefg...");
  EXPECT_EQ(CutToWidth("上海市浦东新区公司", 10), "上海市...");  // 6 + 3 columns, not 7
  // With one column more, eight are left beside the dots, enough for a fourth hanzi.
  EXPECT_EQ(CutToWidth("上海市浦东新区公司", 11), "上海市浦...");
  // Too narrow for three dots, so the dots themselves are cut to the width.
  EXPECT_EQ(CutToWidth("abcdef", 2), "..");
}

TEST(TableLayout, AlignsByColumnsAndCutsTheNamedColumnsFirst) {
  TableLayout table({"TITLE", "NUMBER", "LATEST"});
  const std::vector<std::vector<std::string>> rows = {
      {"生日礼物", "1234567890", "2013-01-30 15:42已签收，签收人：本人"},
      {"book", "9", "in transit"},
  };
  // Rows have to be measured before a line is printed, as the widths come from the widest cell,
  // heading included. "生日礼物" makes the first column 8 wide, and two spaces separate it from the
  // next.
  for (const auto& row : rows) table.Measure(row);
  EXPECT_EQ(table.Heading(), "TITLE     NUMBER      LATEST\n");
  EXPECT_EQ(table.Line(rows[1]), "book      9           in transit\n");
  EXPECT_EQ(table.Line(rows[0]), "生日礼物  1234567890  2013-01-30 15:42已签收，签收人：本人\n");

  // Fit changes the widths in place, so the copy is taken first and starts from the full layout.
  TableLayout narrower = table;
  // The full line is 8 + 2 + 10 + 2 + 36 = 58 columns. Column 2 is first in the list and gives up
  // 15, leaving 21: 16 for the time, 2 for one hanzi and 3 for the dots.
  table.Fit(43, {2, 0}, 10);
  EXPECT_EQ(table.Line(rows[0]), "生日礼物  1234567890  2013-01-30 15:42已...\n");
  EXPECT_EQ(table.Line(rows[1]), "book      9           in transit\n");
  // One column less: the hanzi would stick out, so it goes whole.
  narrower.Fit(42, {2, 0}, 10);
  EXPECT_EQ(narrower.Line(rows[0]), "生日礼物  1234567890  2013-01-30 15:42...\n");
  // Narrower than the first column's least width: the next one gives way too.
  TableLayout narrowest = narrower;
  // From 42 columns down to 25, 17 must go. The last column can give 16 before it reaches the
  // least width of 4, so the title gives the remaining one and is cut to 7. NUMBER is not in the
  // list and stays whole.
  narrowest.Fit(25, {2, 0}, 4);
  EXPECT_EQ(narrowest.Line(rows[0]), "生日...  1234567890  2...\n");
}

TEST(RelativeTime, SaysHowLongAgo) {
  // A time of 0 means that it never happened, not a moment in 1970.
  EXPECT_EQ(RelativeTime(0, 1000), "never");
  EXPECT_EQ(RelativeTime(1000, 1030), "just now");
  // Whole units are cut, not rounded: 359 seconds are still 5 minutes.
  EXPECT_EQ(RelativeTime(1000, 1000 + 5 * 60 + 59), "5 min ago");
  EXPECT_EQ(RelativeTime(1000, 1000 + 3 * 3600), "3 h ago");
  EXPECT_EQ(RelativeTime(1000, 1000 + 86400), "1 day ago");
  EXPECT_EQ(RelativeTime(1000, 1000 + 9 * 86400), "9 days ago");
  EXPECT_EQ(RelativeTime(5000, 1000), "just now");  // a clock set back
}

TEST(CsvField, QuotedPerRfc4180OnlyWhenNeeded) {
  // Commas, quotes and line breaks bring on the quoting, and a quote inside is doubled. Bytes that
  // are not UTF-8 go through unchanged.
  EXPECT_EQ(CsvField("plain text"), "plain text");
  EXPECT_EQ(CsvField(""), "");
  EXPECT_EQ(CsvField("a,b"), "\"a,b\"");
  EXPECT_EQ(CsvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(CsvField("line\r\nbreak"), "\"line\r\nbreak\"");
  EXPECT_EQ(CsvField("lf\nonly"), "\"lf\nonly\"");
  EXPECT_EQ(CsvField("bytes \xFF\xFE"), "bytes \xFF\xFE");
}

// Made to be awkward: the title has quotes, a byte that is not valid UTF-8 and a line break, and
// the changed time is not set. JSON and CSV have to cope with the same parcel.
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

TEST(ParcelJson, OneValidObjectWithTheParcelsFields) {
  const std::string line = ParcelJson(SampleParcel());
  // The title's line break has to be escaped, so that one parcel stays one line of output.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const Json parcel = Json::parse(line);
  // Comparing parsed values leaves the order of the keys open. The bad byte of the title arrives
  // as U+FFFD, latest_time is taken from the front of latest, and the unset changed time is null.
  EXPECT_EQ(parcel, Json::parse(R"({"courier":"yuantong","name":"圆通","number":"1234567890",
      "title":"gift \"for\" \ufffd you\r\n","state":"in-transit",
      "latest":"2013-01-29 08:00快件已到达 上海转运中心","latest_time":"2013-01-29 08:00",
      "added":"2023-11-14T22:13:20Z","checked":"2023-11-14T23:13:20Z","changed":null,
      "check":"result"})"));

  parcels::Change change{SampleParcel(), parcels::State::PickedUp, {"a", "b\"c"}};
  const Json changed = Json::parse(ChangeJson(change));
  EXPECT_EQ(changed["before"], "picked-up");
  EXPECT_EQ(changed["new"], Json::parse(R"(["a","b\"c"])"));

  const Json event = Json::parse(EventJson(SampleParcel(), {"正在发往 北京", 1700000000}));
  // This line does not begin with a date, so there is no time to report; the moment it was seen is
  // given separately.
  EXPECT_EQ(event["time"], nullptr);
  EXPECT_EQ(event["seen"], "2023-11-14T22:13:20Z");
  EXPECT_EQ(event["line"], "正在发往 北京");
}

TEST(CsvRow, EveryFieldInItsColumn) {
  EXPECT_EQ(CsvHeader(), "courier,name,number,title,state,latest,added,checked,changed,check\r\n");
  // Unlike the JSON, the row keeps the raw byte. The unset changed time leaves an empty field
  // between two commas, which keeps the last value in its column.
  EXPECT_EQ(CsvRow(SampleParcel()),
            "yuantong,圆通,1234567890,\"gift \"\"for\"\" \xFF you\r\n\",in-transit,"
            "2013-01-29 08:00快件已到达 上海转运中心,2023-11-14T22:13:20Z,"
            "2023-11-14T23:13:20Z,,result\r\n");
}

TEST(RefreshStatus, AsTheOneShotFormAndOneWhenPartsWereLeft) {
  parcels::RoundResult round;
  EXPECT_EQ(RefreshStatus(round), 0);
  round.kinds = {query::Kind::Result};
  EXPECT_EQ(RefreshStatus(round), 0);
  round.skipped.push_back(SampleParcel());
  // A skipped parcel is enough for status 1 although the one query made gave a result.
  EXPECT_EQ(RefreshStatus(round), 1);
  round.kinds.push_back(query::Kind::NoAnswer);
  // The missing answer outranks the skipped parcel, which is still in the round.
  EXPECT_EQ(RefreshStatus(round), 3);
  // Clears the skipped parcel and the earlier kinds, so the last status comes from the blocked
  // query and the unchecked parcel alone.
  round = {};
  round.kinds = {query::Kind::Blocked};
  round.unchecked.push_back(SampleParcel());
  EXPECT_EQ(RefreshStatus(round), 1);
}

}  // namespace
}  // namespace eq::cli
