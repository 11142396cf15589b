#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "query/query.h"

namespace eq::cli {
namespace {

using namespace std::chrono_literals;

// Stands in the expected rows wherever the arguments give no --host.
constexpr const char* kHost = "127.0.0.1:18080";

struct GoodArgs {
  std::vector<std::string> args;
  std::string_view command;  // the row's name
  std::string host;
  bool json;
  std::string courier;
  std::vector<std::string> numbers;
  // Set by a lone "-" in place of the numbers, which then stay empty.
  bool fromStdin;
};

TEST(ParseArguments, EveryFormOfTheOneShotForm) {
  const GoodArgs cases[] = {
      {{"yuantong", "1", "2"}, "", kHost, false, "yuantong", {"1", "2"}, false},
      {{"--host", "h:1", "--json", "ems", "1"}, "", "h:1", true, "ems", {"1"}, false},
      {{"ems", "--host=h:2", "1"}, "", "h:2", false, "ems", {"1"}, false},
      {{"25", "-"}, "", kHost, false, "25", {}, true},
      {{"ems", "--", "-5", "--json"}, "", kHost, false, "ems", {"-5", "--json"}, false},
      {{"yuantong", "list"}, "", kHost, false, "yuantong", {"list"}, false},
      {{"--", "list", "1"}, "", kHost, false, "list", {"1"}, false},
      {{"--list"}, "--list", kHost, false, "", {}, false},
      {{"--list", "--json"}, "--list", kHost, true, "", {}, false},
      {{"ems", "1", "--help"}, "--help", kHost, false, "", {}, false},
      {{"-h"}, "--help", kHost, false, "", {}, false},
      {{"--version"}, "--version", kHost, false, "", {}, false},
      {{"ems", "1", "--version"}, "--version", kHost, false, "", {}, false},
      {{"--version", "--help"}, "--help", kHost, false, "", {}, false},
  };
  for (const GoodArgs& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Parsed parsed = ParseArguments(c.args, kHost);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.command->name, c.command);
    EXPECT_EQ(parsed.options.host, c.host);
    EXPECT_EQ(parsed.options.json, c.json);
    EXPECT_EQ(parsed.options.courier, c.courier);
    EXPECT_EQ(parsed.options.numbers, c.numbers);
    EXPECT_EQ(parsed.options.numbersFromStdin, c.fromStdin);
  }
}

TEST(ParseArguments, TheFirstPlainWordNamesTheSubcommand) {
  const std::vector<std::pair<std::vector<std::string>, std::string_view>> cases = {
      {{"list"}, "list"},
      {{"--host", "h", "--db", "p", "list", "--all"}, "list"},
      {{"--db=p", "-j", "4", "refresh"}, "refresh"},
      {{"-j8", "watch"}, "watch"},
      {{"--timeout", "5", "add", "ems", "1"}, "add"},
      {{"remove", "1"}, "remove"},
      {{"history", "1"}, "history"},
  };
  for (const auto& [args, command] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Parsed parsed = ParseArguments(args, kHost);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.command->name, command);
  }
  // "list" is the value of --db here, so this is a query of the courier "ems".
  EXPECT_EQ(ParseArguments({"--db", "list", "ems", "1"}, kHost).error,
            "option --db does not go with a query of numbers");
}

TEST(ParsePace, QueriesAMinuteWithinBounds) {
  // The bounds, 0.1 and 6000, are themselves accepted. A decimal point needs digits on both sides,
  // and signs, exponents, spaces and other units are refused. The length limit holds whatever the
  // value: thirteen characters that spell 12 are refused.
  const std::pair<std::string_view, std::optional<double>> cases[] = {
      {"12/min", 12},  {"12", 12},       {"0.5/min", 0.5}, {"6000", 6000},   {"0.1", 0.1},
      {"6000.1", {}},   {"0.09", {}},     {"0", {}},        {"", {}},         {"/min", {}},
      {"12/h", {}},    {"-3", {}},       {"1e2", {}},      {"1.2.3", {}},    {".5", {}},
      {"5.", {}},      {"12/min/min", {}}, {" 12", {}},    {"0000000000012", {}},
      {"0000000012.5", 12.5},  // twelve characters, the longest taken
  };
  // The doubles are compared exactly, which works because the text and the literal round to the
  // same value, even for 0.1.
  for (const auto& [text, pace] : cases) EXPECT_EQ(ParsePace(text), pace) << text;
  EXPECT_EQ(ParseArguments({"watch", "--pace", "6/min"}, kHost).options.pace, 6);
  EXPECT_EQ(ParseArguments({"add", "ems", "1", "--pace=3"}, kHost).options.pace, 3);
  // No pace is an empty optional, so a caller can tell it from a given one.
  EXPECT_FALSE(ParseArguments({"refresh"}, kHost).options.pace);
  EXPECT_TRUE(ParseArguments({"refresh", "--all"}, kHost).options.all);
}

TEST(ParseArguments, ACourierMayStandBeforeTheNumbersOfRemoveHistoryAndEdit) {
  struct Case {
    std::vector<std::string> args;
    std::string courier;
    std::vector<std::string> numbers;
  };
  // The first word is taken for a courier if it is a known name or code. Otherwise it counts as
  // one more number, so "remove nosuch 1" removes two numbers and has no courier.
  const Case cases[] = {
      {{"remove", "圆通", "F-GROW-1"}, "圆通", {"F-GROW-1"}},
      {{"remove", "yuantong", "1", "2"}, "yuantong", {"1", "2"}},
      // Row numbers and words that name no courier are tracking numbers.
      {{"remove", "1", "2"}, "", {"1", "2"}},
      {{"remove", "025", "x"}, "", {"025", "x"}},
      {{"remove", "nosuch", "1"}, "", {"nosuch", "1"}},
      {{"remove", "123"}, "", {"123"}},
      {{"history", "ems", "1"}, "ems", {"1"}},
      {{"history", "1"}, "", {"1"}},
      {{"edit", "申通", "1", "--title", "t"}, "申通", {"1"}},
      {{"edit", "1", "--courier", "ems"}, "", {"1"}},
      {{"refresh", "ems", "1", "2"}, "ems", {"1", "2"}},
      {{"refresh", "1"}, "", {"1"}},
      {{"refresh"}, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Parsed parsed = ParseArguments(c.args, kHost);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.courier, c.courier);
    EXPECT_EQ(parsed.options.numbers, c.numbers);
  }
  // Row numbers look just like tracking numbers, so no row of the catalogue may be read as a
  // courier here, though "25" may stand for one in the one-shot form.
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    EXPECT_EQ(ParseArguments({"remove", std::to_string(row), "x"}, kHost).options.courier, "") << row;
  }
  // history and edit take a single number, so with two words the first can be nothing but a
  // courier. That is why "nosuch" is an unknown courier for edit while remove accepts it as a
  // number, and why "history 1 2" is told about row numbers.
  const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
      {{"remove", "yuantong"}, "remove needs tracking numbers after the courier"},
      {{"history", "1", "2"}, "here a courier is named by its name or code, not by its row number (1)"},
      {{"edit", "nosuch", "2", "--title", "t"},
       "unknown courier \"nosuch\"; express-query --list shows the couriers"},
      {{"history", "ems", "1", "2"}, "history takes one tracking number, with its courier before it if you like"},
      {{"edit", "--title", "t"}, "edit takes one tracking number, with its courier before it if you like"},
      {{"edit", "ems", "1"}, "edit needs --title TEXT or --courier NEW"},
      {{"add", "ems", "1", "--courier", "shentong"}, "option --courier does not go with add"},
  };
  for (const auto& [args, error] : wrong) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(ParseArguments(args, kHost).error, error);
  }
}

TEST(ParseArguments, EditTellsAnEmptyTitleFromNone) {
  Parsed parsed = ParseArguments({"edit", "1", "--title", ""}, kHost);
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.titleGiven);
  EXPECT_EQ(parsed.options.newCourier, "");
  parsed = ParseArguments({"edit", "1", "--courier=25", "-j2"}, kHost);
  ASSERT_EQ(parsed.error, "");
  EXPECT_FALSE(parsed.options.titleGiven);
  EXPECT_EQ(parsed.options.newCourier, "25");
  EXPECT_EQ(parsed.options.command->name, "edit");
}

TEST(ParseArguments, NoCourierIsNamedLikeASubcommand) {
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    const std::string code = query::CourierCode(query::CourierCatalogue[row]);
    for (const std::string& word : SubcommandWords()) {
      EXPECT_NE(code, word);
      EXPECT_NE(query::CourierCatalogue[row], word);
      EXPECT_NE(std::to_string(row), word);
    }
  }
}

TEST(ParseArguments, OptionsStandAnywhereInEitherForm) {
  // Options come before, between and after the plain words. The "--" ends them, so "-2" is a
  // number and not an option.
  Parsed parsed = ParseArguments(
      {"--db", "/x/p.db", "add", "--title=gift", "yuantong", "1", "-j2", "--", "-2"}, kHost);
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.db, "/x/p.db");
  EXPECT_EQ(parsed.options.title, "gift");
  EXPECT_EQ(parsed.options.courier, "yuantong");
  EXPECT_EQ(parsed.options.numbers, (std::vector<std::string>{"1", "-2"}));
  EXPECT_EQ(parsed.options.jobs, 2);
  EXPECT_EQ(parsed.options.host, kHost);

  parsed = ParseArguments({"watch", "--every", "1h30m", "--on-change", "notify-send x",
                           "--host", "h:1", "--json"}, kHost);
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.every, 90min);
  EXPECT_EQ(parsed.options.onChange, "notify-send x");
  // Not given on this line, so this is the default for the hook's time limit.
  EXPECT_EQ(parsed.options.hookTimeout, 60s);
  EXPECT_EQ(parsed.options.host, "h:1");
  EXPECT_TRUE(parsed.options.json);
  EXPECT_EQ(parsed.options.jobs, 4);  // the subcommands' own default

  // An option may come before the word that decides whether it is allowed: --hook-timeout goes
  // with watch and is refused for refresh. 2m30s is 120 + 30 = 150 seconds.
  parsed = ParseArguments({"--hook-timeout=2m30s", "watch", "--on-change", "x"}, kHost);
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.hookTimeout, 150s);

  parsed = ParseArguments({"add", "ems", "-"}, kHost);
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.options.numbersFromStdin);
  EXPECT_TRUE(parsed.options.numbers.empty());

  // An unknown option is an error even when --help follows.
  EXPECT_NE(ParseArguments({"list", "--nonsense", "--help"}, kHost).error, "");
  // After a subcommand, help is a flag beside the command, so that the subcommand's own text can
  // be chosen; without one it is Command::Help.
  EXPECT_TRUE(ParseArguments({"refresh", "--help"}, kHost).options.help);
}

TEST(ParseArguments, JobsAndLimitsInBothForms) {
  // Without -j the one-shot form runs 1 job and refresh runs 4. The value may be attached,
  // separate or behind "=", and 32 is the largest taken.
  const std::vector<std::pair<std::vector<std::string>, int>> good = {
      {{"ems", "1"}, 1}, {{"-j", "8", "ems", "1"}, 8}, {{"ems", "-j4", "1"}, 4},
      {{"--jobs=32", "ems", "1"}, 32}, {{"ems", "1", "--jobs", "2"}, 2}, {{"refresh"}, 4},
      {{"refresh", "-j", "6"}, 6}};
  for (const auto& [args, jobs] : good) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Parsed parsed = ParseArguments(args, kHost);
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.jobs, jobs);
  }
  const Parsed defaults = ParseArguments({"ems", "1"}, kHost);
  EXPECT_EQ(defaults.options.limits.deadline, std::chrono::seconds(60));
  // 16u << 20 is 16 MiB, or 16777216 bytes.
  EXPECT_EQ(defaults.options.limits.maxBodyBytes, 16u << 20);
  // The same limits have to come out of both forms. 2.5 seconds is kept as 2500 milliseconds, and
  // 1M is 1 << 20 = 1048576 bytes.
  for (const auto& args : {std::vector<std::string>{"--timeout", "2.5", "ems", "--max-page=1M", "1"},
                           std::vector<std::string>{"add", "--timeout", "2.5", "ems", "--max-page=1M", "1"}}) {
    const Parsed given = ParseArguments(args, kHost);
    ASSERT_EQ(given.error, "");
    EXPECT_EQ(given.options.limits.deadline, std::chrono::milliseconds(2500));
    EXPECT_EQ(given.options.limits.maxBodyBytes, 1u << 20);
  }
}

TEST(ParseArguments, WrongUsageIsOneLine) {
  // Some rows fail for a reason that is easy to miss. In "--timeout ems 1" the courier is
  // swallowed as the timeout and is not a number. "--json=1" gives a value to a flag that takes
  // none, "refresh --all 1" asks for both everything and one parcel, and "ems 1 -" mixes typed
  // numbers with standard input.
  const std::vector<std::vector<std::string>> cases = {
      {}, {"yuantong"}, {"--json", "ems"}, {"ems", "1", "--host"}, {"ems", "1", "--colour"},
      {"ems", "1", "-"}, {"ems", "-", "-"}, {"--list", "ems"}, {"--host", "127.0.0.1:83836", "ems", "1"},
      {"ems", "1", "--host=http://"}, {"--timeout", "ems", "1"}, {"-j", "0", "ems", "1"},
      {"-j", "33", "ems", "1"}, {"-jx", "ems", "1"}, {"ems", "1", "-j"}, {"--json=1", "ems", "1"},
      {"ems", "1", "--title", "t"}, {"ems", "1", "--db", "p"},
      {"add"}, {"add", "ems"}, {"add", "ems", "1", "-"}, {"remove"}, {"history"},
      {"history", "1", "2"}, {"list", "1"}, {"refresh", "ems"}, {"list", "--json", "--csv"},
      {"list", "--every", "1m"}, {"history", "1", "--csv"}, {"refresh", "--all", "1"},
      {"list", "--pace", "10"}, {"refresh", "--pace", "0"}, {"watch", "--pace", "fast"},
      {"add", "ems", "1", "--on-change", "x"}, {"watch", "--title", "t"}, {"refresh", "-j"},
      {"refresh", "-j", "0"}, {"refresh", "-j", "33"}, {"refresh", "-jx"}, {"watch", "--every", "0s"},
      {"list", "--db="}, {"list", "--all=yes"}, {"refresh", "--hook-timeout", "1m"},
      {"watch", "--hook-timeout", "0"}, {"watch", "--hook-timeout", "soon"},
      {"watch", "--hook-timeout"}, {"list", "--version"}, {"refresh", "--keep-captcha"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const std::string error = ParseArguments(args, kHost).error;
    EXPECT_NE(error, "");
    // A line break would split the message, so it must not occur even where the error repeats what
    // was typed.
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  // A subcommand's own words name it; an option of another form says which it goes with.
  EXPECT_EQ(ParseArguments({"list", "--title", "t"}, kHost).error, "option --title does not go with list");
  // The missing value is reported before the fact that --title does not go with list.
  EXPECT_EQ(ParseArguments({"list", "--title"}, kHost).error, "option --title needs a value");
  // A long unknown option is shortened in the message: of the 52 characters typed, the first 40
  // are shown, the two dashes included, and then three dots.
  EXPECT_EQ(ParseArguments({"ems", "1", "--"+std::string(50, 'x')}, kHost).error,
            "unknown option --" + std::string(38, 'x') + "...");
  // Here the form of the command is right and just a value is bad, so showUsage stays off.
  EXPECT_FALSE(ParseArguments({"--host", "127.0.0.1:0", "ems", "1"}, kHost).showUsage);
}

TEST(ParseTimeoutAndSize, DecimalOnly) {
  using std::chrono::milliseconds;
  // Seconds with an optional fraction, held in milliseconds: 1.25 becomes 1250, while 1.2345 would
  // need a part of a millisecond and is refused. Zero is valid here, unlike in ParseDuration.
  const std::vector<std::pair<std::string, std::optional<milliseconds>>> timeouts = {
      {"60", milliseconds(60000)}, {"0", milliseconds(0)}, {"0.5", milliseconds(500)},
      {"1.25", milliseconds(1250)}, {"-1", std::nullopt}, {"1e3", std::nullopt},
      {"0x10", std::nullopt}, {"1.", std::nullopt}, {".5", std::nullopt}, {"", std::nullopt},
      {"1.2345", std::nullopt}, {"9999999", std::nullopt},
  };
  for (const auto& [text, value] : timeouts) EXPECT_EQ(ParseTimeout(text), value) << text;
  // The suffixes are powers of 1024, so 64K is 65536, and the lower-case g works too. A fraction,
  // a suffix without digits or a second letter as in "16MB" gives no value.
  const std::vector<std::pair<std::string, std::optional<std::size_t>>> sizes = {
      {"0", 0}, {"512", 512}, {"64K", 64u << 10}, {"16M", 16u << 20}, {"1g", std::size_t{1} << 30},
      {"M", std::nullopt}, {"-1", std::nullopt}, {"1.5M", std::nullopt}, {"16MB", std::nullopt},
  };
  for (const auto& [text, value] : sizes) EXPECT_EQ(ParseSize(text), value) << text;
}

TEST(ParseDuration, UnitsAndLimits) {
  // Parts add up, so 1h30m is 3600 + 1800 = 5400 seconds. A bare number means seconds just when it
  // stands alone: "1h30" is refused. The range runs from 1 second to 30 days, and a count far
  // beyond it gives no value instead of wrapping round.
  const std::vector<std::pair<std::string, std::optional<std::chrono::seconds>>> cases = {
      {"90", 90s},      {"90s", 90s},  {"30m", 30min}, {"2h", 2h},         {"1d", 24h},
      {"1h30m", 90min}, {"1m1s", 61s}, {"30d", 720h},  {"31d", std::nullopt}, {"1s", 1s},
      {"0", std::nullopt}, {"", std::nullopt}, {"m", std::nullopt}, {"5x", std::nullopt},
      {"1h30", std::nullopt}, {"-5m", std::nullopt}, {"99999999999s", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseDuration(text), expected);
  }
}

TEST(CheckHost, NameOrAddressAndADecimalPort) {
  const std::vector<std::pair<std::string, std::string>> good = {
      {"127.0.0.1:18080", "127.0.0.1:18080"},
      {"wap.example.com", "wap.example.com"},
      {"localhost:1", "localhost:1"},
      {"Host-1.example:65535", "Host-1.example:65535"},
      {"http://127.0.0.1:18080", "127.0.0.1:18080"},  // the scheme is not part of the host
      {"http://wap.example.com/", "wap.example.com"},
      {"10.0.34.255:8080", "10.0.34.255:8080"},
      {"h0st.example", "h0st.example"},
      {"Zz.example", "Zz.example"},
      // The longest name there may be: 253 characters.
      {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(61, 'd'),
       std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
           std::string(61, 'd')},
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
      "a..b", "h/x", "h x", "user@h", std::string(64, 'a') + ".example", "10.0.34.256",
      "127.0.0.1.",
      std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
          std::string(62, 'd'),
  };
  for (const std::string& given : bad) {
    SCOPED_TRACE(given);
    const HostCheck check = CheckHost(given);
    EXPECT_NE(check.error, "");
    EXPECT_EQ(check.error.find('\n'), std::string::npos);
    EXPECT_EQ(check.host, "");
  }
}

TEST(CheckHost, ARefusedHostIsRepeatedByItsHeadAndInCaretForm) {
  const std::string tail = "\" is neither a host name nor an IPv4 address (HOST or HOST:PORT)";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(5000, 'a') + ":80", "--host: \"" + std::string(40, 'a') + "..." + tail},
      {"h\x1b]0;owned\x07", "--host: \"h^[]0;owned^G" + tail},
  };
  for (const auto& [given, error] : cases) {
    SCOPED_TRACE(given.substr(0, 50));
    EXPECT_EQ(CheckHost(given).error, error);
  }
}

}  // namespace
}  // namespace eq::cli
