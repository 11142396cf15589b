/*
 * Checks the command line's text functions against expected output: arguments, courier lookup,
 * number and host checks, exit status, and the text and JSON formats. Courier names and site text
 * go in as GBK bytes made by Gbk(); text for people is compared after Utf8(), while JSON must come
 * out as UTF-8 already. Larger tables run under SCOPED_TRACE, so that a failure names its row. The
 * tests share no mutable state and need no order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "gbk_literal.h"
#include "query/query.h"

namespace eq::cli {
namespace {

using query::Kind;
using query::Outcome;

using eq::testing::Gbk;
using eq::testing::Utf8;
using Json = nlohmann::json;

constexpr const char* kHost = "127.0.0.1:18080";

// One accepted command line and the options it must give. courier, numbers and fromStdin are
// compared only for Mode::Query; the other modes hold fillers there.
struct GoodArgs {
  std::vector<std::string> args;
  Mode mode;
  std::string host;
  bool json;
  std::string courier;
  std::vector<std::string> numbers;
  bool fromStdin;
};

TEST(ParseArguments, AcceptsEveryForm) {
  // Options may stand before, between or after the courier and its numbers. A bare - asks for
  // standard input and leaves numbers empty; after -- even --json is a number. --help beats
  // --version, and both beat a complete query.
  const GoodArgs cases[] = {
      {{"yuantong", "1", "2"}, Mode::Query, kHost, false, "yuantong", {"1", "2"}, false},
      {{"--host", "h:1", "--json", "ems", "1"}, Mode::Query, "h:1", true, "ems", {"1"}, false},
      {{"ems", "--host=h:2", "1"}, Mode::Query, "h:2", false, "ems", {"1"}, false},
      {{"25", "-"}, Mode::Query, kHost, false, "25", {}, true},
      {{"ems", "--", "-5", "--json"}, Mode::Query, kHost, false, "ems", {"-5", "--json"}, false},
      {{"--list"}, Mode::List, kHost, false, "", {}, false},
      {{"--list", "--json"}, Mode::List, kHost, true, "", {}, false},
      {{"ems", "1", "--help"}, Mode::Help, kHost, false, "", {}, false},
      {{"-h"}, Mode::Help, kHost, false, "", {}, false},
      {{"--version"}, Mode::Version, kHost, false, "", {}, false},
      {{"ems", "1", "--version"}, Mode::Version, kHost, false, "", {}, false},
      {{"--version", "--help"}, Mode::Help, kHost, false, "", {}, false},
  };
  for (const GoodArgs& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ParseResult parsed = ParseArguments(c.args, kHost);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.mode, c.mode);
    EXPECT_EQ(parsed.options.host, c.host);
    EXPECT_EQ(parsed.options.json, c.json);
    if (c.mode == Mode::Query) {
      EXPECT_EQ(parsed.options.courier, c.courier);
      EXPECT_EQ(parsed.options.numbers, c.numbers);
      EXPECT_EQ(parsed.options.numbersFromStdin, c.fromStdin);
    }
  }
}

TEST(ParseArguments, RejectsWrongUsageWithOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"yuantong"},
      {"--json", "ems"},
      {"ems", "1", "--host"},
      {"ems", "1", "--colour"},
      {"ems", "1", "-"},
      {"ems", "-", "-"},
      {"--list", "ems"},
      {"--host", "127.0.0.1:83836", "ems", "1"},
      {"ems", "1", "--host=http://"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::string error = ParseArguments(args, kHost).error;
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(ParseArguments, LimitsOfARequest) {
  const ParseResult defaults = ParseArguments({"ems", "1"}, kHost);
  EXPECT_EQ(defaults.options.limits.deadline, std::chrono::seconds(60));
  EXPECT_EQ(defaults.options.limits.maxBodyBytes, 16u << 20);
  const ParseResult given =
      ParseArguments({"--timeout", "2.5", "ems", "--max-page=1M", "1"}, kHost);
  ASSERT_EQ(given.error, "");
  EXPECT_EQ(given.options.limits.deadline, std::chrono::milliseconds(2500));
  EXPECT_EQ(given.options.limits.maxBodyBytes, 1u << 20);
  // --timeout takes the next argument as its value, so ems is read as a time and refused, not used
  // as the courier.
  EXPECT_NE(ParseArguments({"--timeout", "ems", "1"}, kHost).error, "");
}

TEST(ParseTimeoutAndSize, DecimalOnly) {
  using std::chrono::milliseconds;
  // Seconds in plain decimal, turned into milliseconds: 1.25 gives 1250. A point needs digits on
  // both sides, 1.2345 is finer than a millisecond, and 9999999 is beyond the accepted range. 0 is
  // a value, distinct from nullopt.
  const std::vector<std::pair<std::string, std::optional<milliseconds>>> timeouts = {
      {"60", milliseconds(60000)}, {"0", milliseconds(0)}, {"0.5", milliseconds(500)},
      {"1.25", milliseconds(1250)}, {"-1", std::nullopt}, {"1e3", std::nullopt},
      {"0x10", std::nullopt}, {"1.", std::nullopt}, {".5", std::nullopt}, {"", std::nullopt},
      {"1.2345", std::nullopt}, {"9999999", std::nullopt},
  };
  for (const auto& [text, value] : timeouts) EXPECT_EQ(ParseTimeout(text), value) << text;
  // Suffixes are powers of 1024, so 64K is 65536 bytes, and a lower-case g works too. 1.5M fails
  // for its fraction, 16MB for its second letter.
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> sizes = {
      {"0", 0}, {"512", 512}, {"64K", 64u << 10}, {"16M", 16u << 20}, {"1g", std::size_t{1} << 30},
      {"M", std::nullopt}, {"-1", std::nullopt}, {"1.5M", std::nullopt}, {"16MB", std::nullopt},
  };
  for (const auto& [text, value] : sizes) EXPECT_EQ(ParseSize(text), value) << text;
}

TEST(FindCourier, ByNameCodeOrRow) {
  // Names and codes must match exactly, case included, so Yuantong finds nothing, nor does the
  // first hanzi of a name. 0026 is well formed but means 26, one past the last row.
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"EMS", 0},
      {"ems", 0},
      {Gbk("圆通"), 1},
      {"yuantong", 1},
      {"1", 1},
      {"07", 7},
      {"007", 7},  // digits only, leading zeros allowed
      {"0", 0},
      {Gbk("邮政国内"), 25},
      {"youzhengguonei", 25},
      {"25", 25},
      {"26", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"+1", std::nullopt},
      {"0026", std::nullopt},
      {"Yuantong", std::nullopt},
      {Gbk("圆"), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [courier, row] : cases) {
    SCOPED_TRACE(Utf8(courier));
    EXPECT_EQ(FindCourier(courier), row);
  }
}

TEST(NumberFromLine, TrimsBlanksAndRefusesControlCharacters) {
  // number and refused are separate because a blank line gives neither a number nor an error,
  // while a refused one gives an error and no number.
  struct Case {
    std::string line;
    std::optional<std::string> number;
    bool refused;
  };
  // A tab or CR at an end is trimmed, but one between digits is refused. The NUL case passes
  // length 5, since a C string would end at the NUL, and splits the literal so that \0 does not
  // join 34 as one octal escape.
  const Case cases[] = {
      {"1234567890", "1234567890", false},
      {"1234567890\r", "1234567890", false},
      {"1234567890\r\n", "1234567890", false},
      {"\t12 34 \t", "12 34", false},  // inner space kept, ends trimmed
      {"", std::nullopt, false},
      {" \t\r", std::nullopt, false},
      {std::string("12\0" "34", 5), std::nullopt, true},  // never queried cut short
      {"12\x1B[2K34", std::nullopt, true},
      {"12\r34", std::nullopt, true},
      {"12\t34", std::nullopt, true},
      {"12\x7F", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.line));
    const NumberCheck check = NumberFromLine(c.line);
    EXPECT_EQ(check.number, c.number);
    EXPECT_EQ(!check.error.empty(), c.refused);
  }
  // A number argument is checked the same way, less the line end.
  EXPECT_EQ(CheckNumber("12\ncaptcha image for 1: /x").number, std::nullopt);
  EXPECT_EQ(CheckNumber(" 1 ").number, "1");
  // No courier's numbers are longer than 64 bytes; the trimmed number counts.
  EXPECT_EQ(CheckNumber(" " + std::string(64, '7') + " ").number, std::string(64, '7'));
  const NumberCheck longer = CheckNumber(std::string(65, '7'));
  EXPECT_EQ(longer.number, std::nullopt);
  EXPECT_EQ(longer.error, "is longer than 64 bytes");
}

TEST(ShortHead, CutsARefusedInputAtACharacterOfItsEncoding) {
  struct Case {
    std::string text;
    bool gbk;
    std::string head;
  };
  const std::string hanzi = "\xE5\x9C\x86";  // 圆 in UTF-8: 13 of them fill 39 bytes
  const std::string gbk = "\xD4\xB2";         // 圆 in GBK
  std::string utf8Long, gbkLong, utf8Head, gbkHead;
  for (int i = 0; i < 20; ++i) utf8Long += hanzi, gbkLong += gbk;
  for (int i = 0; i < 13; ++i) utf8Head += hanzi;
  for (int i = 0; i < 20; ++i) gbkHead += gbk;
  // At most 40 bytes are kept, and no character is split. The 14th UTF-8 hanzi would end at byte
  // 42, so 39 bytes stay. With x in front, the 20th GBK hanzi would end at byte 41, so x and 19
  // hanzi stay.
  const Case cases[] = {
      {std::string(40, 'x'), false, std::string(40, 'x')},
      {std::string(41, 'x'), false, std::string(40, 'x') + "..."},
      {utf8Long, false, utf8Head + "..."},
      {gbkLong + "x", true, gbkHead + "..."},
      {"x" + gbkLong, true, "x" + gbkHead.substr(0, 38) + "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(ShortHead(c.text, c.gbk), c.head) << c.text;
}

TEST(CheckHost, NameOrAddressAndADecimalPort) {
  const std::vector<std::pair<std::string, std::string>> good = {
      {"127.0.0.1:18080", "127.0.0.1:18080"},
      {"wap.example.com", "wap.example.com"},
      {"localhost:1", "localhost:1"},
      {"Host-1.example:65535", "Host-1.example:65535"},
      {"http://127.0.0.1:18080", "127.0.0.1:18080"},  // the scheme is not part of the host
      {"http://wap.example.com/", "wap.example.com"},
  };
  for (const auto& [given, host] : good) {
    SCOPED_TRACE(given);
    const HostCheck check = CheckHost(given);
    EXPECT_EQ(check.error, "");
    EXPECT_EQ(check.host, host);
  }
  const std::vector<std::string> bad = {
      "127.0.0.1:83836", "127.0.0.1:99999", "127.0.0.1:65536", "127.0.0.1:-1", "127.0.0.1:0",
      "127.0.0.1:1e4",
      "127.0.0.1:0x477C", "127.0.0.1:18300abc", "127.0.0.1:", "[::1]:18080", "https://h",
      "", "http://", "256.0.0.1", "127.1", "010.0.0.1", "-h.example", "h_1.example",
      "a..b", "h/x", "h x", "user@h", std::string(64, 'a') + ".example",
  };
  for (const std::string& given : bad) {
    SCOPED_TRACE(given);
    const HostCheck check = CheckHost(given);
    EXPECT_NE(check.error, "");
    EXPECT_EQ(check.error.find('\n'), std::string::npos);
    // A refused host comes back empty, so a caller cannot go on with the rejected text.
    EXPECT_EQ(check.host, "");
  }
}

TEST(Printable, OnlyLineBreaksOfCrLfReachTheTerminal) {
  // Controls appear in caret notation, the byte with bit 0x40 flipped: ESC 0x1B becomes ^[ and DEL
  // 0x7F becomes ^?. 0x1B is no GBK trail byte, so the lead byte before it turns into ? and ESC is
  // still escaped; 0x5B is one, so that [ stays.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\r\nb", "a\r\nb"},
      {"\x1B]0;title\x07", "^[]0;title^G"},
      {"\x1B[2Kx", "^[[2Kx"},
      {"lone\rcr lone\nlf", "lone^Mcr lone^Jlf"},
      {"tab\t del\x7F nul" + std::string(1, '\0'), "tab^I del^? nul^@"},
      {Gbk("已签收"), Gbk("已签收")},
      // A lead byte cannot hide an ESC as its trail byte.
      {"\xB2\x1B[2K", "?^[[2K"},
      // Trail bytes that look like "[" or "\\" belong to their character and stay.
      {"\x81[\x81\\", "\x81[\x81\\"},
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(Printable(text), shown);
  }
}

TEST(ExitStatus, FailureWinsOverComplaint) {
  // The worst kind decides, wherever it stands in the list: 0 for results or an empty list, 1 for
  // a complaint such as NoRecord, 3 for a failure such as NoAnswer. An incomplete result counts as
  // a failure.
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
  // The length must match the text: it is given because a C string would end at the NUL.
  const std::string kControls("nul \0 bell \a del \x7F", 18);
  // The second string is what a parser reads back, not the literal. Bytes that are not UTF-8
  // become U+FFFD (EF BF BD): one for the cut E6 9F, two for the overlong pair, three for the
  // surrogate.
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
    // JSON forbids raw control characters in a string. Without the cast, bytes from 0x80 up would
    // be negative where char is signed, and fail.
    for (const char c : literal) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    EXPECT_EQ(Json::parse(literal).get<std::string>(), read);
  }
}

TEST(FormatJson, OneObjectWithTheFieldsOfItsKind) {
  Outcome result{Kind::Result, {Gbk("已签收"), "b"}, true, "", ""};
  const Json r = Json::parse(FormatJson(1, "1234567890", result));
  // Comparing parsed objects ignores key order and spacing but still fails on a missing or an
  // extra key.
  EXPECT_EQ(r, Json::parse(R"({"courier":"yuantong","name":"圆通","number":"1234567890",
                               "kind":"result","status":["已签收","b"]})"));

  Outcome wrong{Kind::WrongNumber, {}, false, Gbk("请检查\r\n后"), ""};
  const Json w = Json::parse(FormatJson(0, "123", wrong));
  EXPECT_EQ(w["hint"], "请检查\n后");  // line breaks as in the text output
  EXPECT_FALSE(w.contains("status"));

  // Whatever the page holds, the line stays one well-formed object.
  Outcome unknown{Kind::Unrecognised, {}, false, "", "<p>\"x\"\x01\r\n\xFF\xFF" + Gbk("页")};
  const std::string line = FormatJson(25, "a\"b", unknown);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const Json u = Json::parse(line);
  EXPECT_EQ(u["courier"], "youzhengguonei");
  EXPECT_EQ(u["number"], "a\"b");
  // The page keeps its CR LF, unlike the hint above. FF FF gives a single U+FFFD here, and the GBK
  // character behind it survives.
  EXPECT_EQ(u["page"], "<p>\"x\"\x01\r\n\xEF\xBF\xBD页");

  // A default Outcome is a network error, and fields without content are left out instead of being
  // written empty.
  const Json n = Json::parse(FormatJson(0, "1", Outcome{}));
  EXPECT_EQ(n, Json::parse(R"({"courier":"ems","name":"EMS","number":"1","kind":"network-error"})"));
  const Json e = Json::parse(FormatJson(0, "1", Outcome{}, Gbk("connection refused \"码\"")));
  EXPECT_EQ(e["error"], "connection refused \"码\"");

  // A result page cut short is no result: its own kind, and no status list to mistake for one.
  const Json i = Json::parse(FormatJson(1, "1", Outcome{Kind::IncompleteResult, {}, false, "", ""}));
  EXPECT_EQ(i, Json::parse(R"({"courier":"yuantong","name":"圆通","number":"1","kind":"incomplete-result"})"));
}

TEST(FormatBlock, HeadingDisplayTextAndEmptyLine) {
  // A block ends in exactly one empty line: a missing final line break is added, as for EMS below,
  // and an existing one is not doubled.
  EXPECT_EQ(Utf8(FormatBlock(1, "42", Gbk("一\x1B[2K\r\n"))), "圆通 (yuantong) 42\r\n一^[[2K\r\n\r\n");
  EXPECT_EQ(Utf8(FormatBlock(1, "42", Gbk("一\r\n二\r\n"))), "圆通 (yuantong) 42\r\n一\r\n二\r\n\r\n");
  EXPECT_EQ(Utf8(FormatBlock(0, "42", Gbk("请您正确填写快递单号！"))),
            "EMS (ems) 42\r\n请您正确填写快递单号！\r\n\r\n");
}

TEST(FormatList, EveryRowWithNameAndCodeInColumns) {
  const std::string list = Utf8(FormatList());
  // Position 0 means that no heading comes first. Names fill 8 columns and a gap of 2, a hanzi
  // counting as 2: EMS gets 7 spaces, 圆通 6.
  EXPECT_EQ(list.find(" 0  EMS       ems\r\n"), 0u);
  EXPECT_NE(list.find(" 1  圆通      yuantong\r\n"), std::string::npos);
  EXPECT_NE(list.find("25  邮政国内  youzhengguonei\r\n"), std::string::npos);
  std::size_t lines = 0;
  for (std::size_t pos = 0; (pos = list.find("\r\n", pos)) != std::string::npos; pos += 2) ++lines;
  EXPECT_EQ(lines, query::kCourierCount);

  EXPECT_EQ(Json::parse(FormatJsonListRow(8)),
            Json::parse(R"({"row":8,"name":"宅急送","courier":"zhaijisong"})"));
}

}  // namespace
}  // namespace eq::cli
