#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "gbk_literal.h"
#include "query/query.h"

namespace eq::cli {
namespace {

using eq::testing::Gbk;
using eq::testing::Utf8;
using Json = nlohmann::json;

constexpr const char* kHost = "127.0.0.1:18080";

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
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::string error = ParseArguments(args, kHost).error;
    EXPECT_NE(error, "");
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
}

TEST(FindCourier, ByNameCodeOrRow) {
  const std::vector<std::pair<std::string, std::optional<int>>> cases = {
      {"EMS", 0},
      {"ems", 0},
      {Gbk("圆通"), 1},
      {"yuantong", 1},
      {"1", 1},
      {"07", 7},
      {Gbk("邮政国内"), 25},
      {"youzhengguonei", 25},
      {"25", 25},
      {"26", std::nullopt},
      {"007", std::nullopt},
      {"Yuantong", std::nullopt},
      {Gbk("圆"), std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [courier, row] : cases) {
    SCOPED_TRACE(Utf8(courier));
    EXPECT_EQ(FindCourier(courier), row);
  }
}

TEST(NumberFromLine, DropsLineEndAndBlankLines) {
  EXPECT_EQ(NumberFromLine("1234567890"), "1234567890");
  EXPECT_EQ(NumberFromLine("1234567890\r"), "1234567890");
  EXPECT_EQ(NumberFromLine(" 12 34 "), " 12 34 ");
  EXPECT_EQ(NumberFromLine(""), std::nullopt);
  EXPECT_EQ(NumberFromLine(" \t\r"), std::nullopt);
}

// Classification goes through the real extraction, so it holds against the texts it makes.
struct KindCase {
  const char* page;  // UTF-8, converted to GBK
  bool bodyEmpty;
  Kind kind;
};

TEST(Classify, TellsEveryKindFromTheDisplayText) {
  const KindCase cases[] = {
      {"<p><strong>查询结果如下所示：</strong></p><p>a</p><p>收藏本站</p>", false, Kind::Result},
      {"<p>请您正确填写快递单号</p>", false, Kind::BadInput},
      {"此单号无记录，请核对>></a></p><p>还没有解决问题？", false, Kind::NoRecord},
      {"单号不正确,请检查>></a></p><p>还没有解决问题？", false, Kind::WrongNumber},
      {"您的IP地址被禁止访问", false, Kind::Blocked},
      {"验证码错误", false, Kind::CaptchaWrong},
      {"<html>new layout</html>", false, Kind::Unknown},
      {"", false, Kind::Unknown},
      {"", true, Kind::NetworkError},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(Classify(query::Extract(Gbk(c.page)), c.bodyEmpty).kind, c.kind);
  }
}

TEST(Classify, KeepsLinesHintAndPage) {
  const Outcome result = Classify(
      query::Extract(Gbk("查询结果如下所示：</strong></p><p>一</p><p>二<br />三</p>收藏本站")),
      false);
  EXPECT_EQ(result.status, (std::vector<std::string>{Gbk("一"), Gbk("二"), Gbk("三")}));

  const Outcome noRecord = Classify(
      query::Extract(Gbk("此单号无记录，甲</p><p><a href='http://x/'>乙>></a></p><p>还没有解决问题？")),
      false);
  EXPECT_EQ(Utf8(noRecord.hint), "甲\r\nhttp://x/乙");

  const Outcome unknown = Classify(query::Extract(Gbk("<p>改版了</p>")), false);
  EXPECT_EQ(Utf8(unknown.page), "<p>改版了</p>");
}

TEST(ExitStatus, FailureWinsOverComplaint) {
  const std::vector<std::pair<std::vector<Kind>, int>> cases = {
      {{}, 0},
      {{Kind::Result, Kind::Result}, 0},
      {{Kind::Result, Kind::NoRecord}, 1},
      {{Kind::CaptchaWrong}, 1},
      {{Kind::Blocked, Kind::Result}, 1},
      {{Kind::BadInput, Kind::Unknown, Kind::WrongNumber}, 3},
      {{Kind::NetworkError, Kind::Result}, 3},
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

TEST(FormatJson, OneObjectWithTheFieldsOfItsKind) {
  Outcome result{Kind::Result, {Gbk("已签收"), "b"}, "", ""};
  const Json r = Json::parse(FormatJson(1, "1234567890", result));
  EXPECT_EQ(r, Json::parse(R"({"courier":"yuantong","name":"圆通","number":"1234567890",
                               "kind":"result","status":["已签收","b"]})"));

  Outcome wrong{Kind::WrongNumber, {}, Gbk("请检查\r\n后"), ""};
  const Json w = Json::parse(FormatJson(0, "123", wrong));
  EXPECT_EQ(w["hint"], "请检查\r\n后");
  EXPECT_FALSE(w.contains("status"));

  // Whatever the page holds, the line stays one well-formed object.
  Outcome unknown{Kind::Unknown, {}, "", "<p>\"x\"\x01\r\n\xFF\xFF" + Gbk("页")};
  const std::string line = FormatJson(25, "a\"b", unknown);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  const Json u = Json::parse(line);
  EXPECT_EQ(u["courier"], "youzhengguonei");
  EXPECT_EQ(u["number"], "a\"b");
  EXPECT_EQ(u["page"], "<p>\"x\"\x01\r\n\xEF\xBF\xBD页");

  const Json n = Json::parse(FormatJson(0, "1", Outcome{Kind::NetworkError, {}, "", ""}));
  EXPECT_EQ(n, Json::parse(R"({"courier":"ems","name":"EMS","number":"1","kind":"network-error"})"));
}

TEST(FormatBlock, HeadingDisplayTextAndEmptyLine) {
  EXPECT_EQ(Utf8(FormatBlock(1, "42", Gbk("一\r\n二\r\n"))), "圆通 (yuantong) 42\r\n一\r\n二\r\n\r\n");
  EXPECT_EQ(Utf8(FormatBlock(0, "42", Gbk("请您正确填写快递单号！"))),
            "EMS (ems) 42\r\n请您正确填写快递单号！\r\n\r\n");
}

TEST(FormatList, EveryRowWithNameAndCodeInColumns) {
  const std::string list = Utf8(FormatList());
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
