#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/config.h"
#include "cli/help.h"
#include "cli/near_words.h"
#include "cli/options.h"
#include "cli/table.h"
#include "parcels/store.h"
#include "platform/user_places.h"
#include "round_output.h"

namespace eq::cli {
namespace {

constexpr const char* kHost = "127.0.0.1:18080";

TEST(NearWords, EditsSwapsAndBeginnings) {
  EXPECT_EQ(EditDistance("list", "lst"), 1);
  EXPECT_EQ(EditDistance("history", "hsitory"), 1);  // neighbours swapped
  EXPECT_EQ(EditDistance("LIST", "list"), 0);
  EXPECT_EQ(EditDistance("Add", "add"), 0);  // the first letter of the alphabet too
  EXPECT_EQ(EditDistance("圆通", "圆桶"), 1);       // by character, not byte
  EXPECT_EQ(EditDistance("", "add"), 3);
  EXPECT_EQ(EditDistance("watch", "match"), 1);
  EXPECT_EQ(EditDistance("abc", "ca"), 3);

  const std::vector<std::string> words = {"add", "remove", "list", "refresh", "watch", "history"};
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"lst", {"list"}},        {"ad", {"add"}},         {"rfresh", {"refresh"}},
      {"refrsh", {"refresh"}},  {"rmeove", {"remove"}},  {"hist", {"history", "list"}},
      {"wach", {"watch"}},      {"lis", {"list"}},       {"LST", {"list"}},
      {"histroyy", {"history"}},
      {"list", {}},  // the word itself is no suggestion
      {"l", {}},     {"re", {}},  {"lxxt", {}}, {"yuantong", {}}, {"rexxxsh", {}},
  };
  for (const auto& [typed, near] : cases) EXPECT_EQ(NearWords(typed, words), near) << typed;
  // Nearest first, at most three, once each.
  EXPECT_EQ(NearWords("abcd", {"abce", "abxd", "abcdef", "abcd", "abyd", "abce"}, 2),
            (std::vector<std::string>{"abcdef", "abce"}));
  EXPECT_EQ(NearWords("abcdef", {"abcdxy", "abcdex"}), (std::vector<std::string>{"abcdex", "abcdxy"}));
}

TEST(NearWords, DidYouMean) {
  EXPECT_EQ(DidYouMean({}), "");
  EXPECT_EQ(DidYouMean({"a"}), "did you mean \"a\"?");
  EXPECT_EQ(DidYouMean({"a", "b"}), "did you mean \"a\" or \"b\"?");
  EXPECT_EQ(DidYouMean({"a", "b", "c"}), "did you mean \"a\", \"b\" or \"c\"?");
}

TEST(ParseArguments, AWordCloseToASubcommandIsAskedAbout) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"lst"}, "unknown command \"lst\"; did you mean \"list\"?"},
      {{"--db", "P", "lst"}, "unknown command \"lst\"; did you mean \"list\"?"},
      {{"--host=h", "-j", "2", "refesh", "--json"}, "unknown command \"refesh\"; did you mean \"refresh\"?"},
      {{"hist", "1"}, "unknown command \"hist\"; did you mean \"history\" or \"list\"?"},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const Parsed parsed = ParseArguments(args, kHost);
    EXPECT_EQ(parsed.error, error);
    EXPECT_FALSE(parsed.showUsage);
  }
  // A courier's name, code, abbreviation or row never is; nor a word after "--".
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"sto", "1"}, {"ems", "1"}, {"Suer", "1"}, {"1", "1"},
                                             {"--", "lst", "1"}, {"nosuchcourier", "1"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(ParseArguments(args, kHost).error, "");
  }
}

TEST(ParseArguments, ShowConfigAndWhetherHostWasGiven) {
  Parsed parsed = ParseArguments({"--show-config"}, kHost);
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.command->name, "--show-config");
  EXPECT_FALSE(parsed.options.hostGiven);
  parsed = ParseArguments({"--show-config", "--host", "h:1"}, kHost);
  EXPECT_EQ(parsed.options.command->name, "--show-config");
  EXPECT_TRUE(parsed.options.hostGiven);
  EXPECT_EQ(parsed.options.host, "h:1");
  EXPECT_TRUE(ParseArguments({"refresh", "--host=h"}, kHost).options.hostGiven);
  EXPECT_FALSE(ParseArguments({"ems", "1"}, kHost).options.hostGiven);
  EXPECT_NE(ParseArguments({"--show-config", "ems", "1"}, kHost).error, "");
  EXPECT_NE(ParseArguments({"--show-config", "--list"}, kHost).error, "");
  EXPECT_NE(ParseArguments({"list", "--show-config"}, kHost).error, "");
  EXPECT_EQ(ParseArguments({"--show-config", "--help"}, kHost).options.command->name, "--help");
}

TEST(ParseConfig, HostLinesCommentsAndOneLineForAFault) {
  struct Case {
    std::string text;
    std::optional<std::string> host;
    int line;
    std::string error;
  };
  const Case cases[] = {
      {"", std::nullopt, 0, ""},
      {"host = 10.0.0.1:8080\n", "10.0.0.1:8080", 1, ""},
      {"\xEF\xBB\xBF# mine\r\n\r\n  host=http://h.example/ \r\n", "h.example", 3, ""},
      {"host = a\nhost = b:2", "b:2", 2, ""},  // the last wins, no line end needed
      {"\t# host = x y\nhost\t=\tc", "c", 2, ""},
      {"host = a\nhots = b\n", std::nullopt, 0, "C:2: unknown key \"hots\"; the only key is host"},
      {"\n\nhost a\n", std::nullopt, 0, "C:3: no \"=\" in \"host a\"; lines are \"host = HOST\""},
      {"host = 127.0.0.1:99999\n", std::nullopt, 0,
       "C:1: host: the port must be a decimal number from 1 to 65535"},
      {"host =\n", std::nullopt, 0, "C:1: host: no host name"},
      {"= h\n", std::nullopt, 0, "C:1: unknown key \"\"; the only key is host"},
      {"\x1b]0;x\x07 = h", std::nullopt, 0, "C:1: unknown key \"^[]0;x^G\"; the only key is host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ConfigRead read = ParseConfig("C", c.text);
    EXPECT_EQ(read.error, c.error);
    EXPECT_EQ(read.host, c.host);
    if (c.host) {
      EXPECT_EQ(read.hostLine, c.line);
    }
  }
}

TEST(ChooseHost, FlagThenVariableThenFileThenCompiled) {
  int reads = 0;
  const auto file = [&reads](std::string text, std::string error = {}) {
    return [&reads, text, error] {
      ++reads;
      return ConfigFile{"/c/config", true, text, error};
    };
  };
  struct Case {
    std::optional<std::string> flag, variable;
    std::string text, readError;
    std::string host, from, error;
    int reads;
  };
  const Case cases[] = {
      {"f:1", "v:2", "host = c:3", "", "f:1", "--host", "", 0},
      {std::nullopt, "v:2", "host = c:3", "", "v:2", "EXPRESS_QUERY_HOST", "", 0},
      {std::nullopt, "", "host = c:3", "", "c:3", "/c/config, line 1", "", 1},  // empty: unset
      {std::nullopt, std::nullopt, "host = c:3", "", "c:3", "/c/config, line 1", "", 1},
      {std::nullopt, std::nullopt, "# none\n", "", kHost, "the compiled default", "", 1},
      {std::nullopt, std::nullopt, "", "/c/config: cannot be read: Permission denied", "", "",
       "/c/config: cannot be read: Permission denied", 1},
      {std::nullopt, std::nullopt, "port = 1", "", "", "",
       "/c/config:1: unknown key \"port\"; the only key is host", 1},
      {std::nullopt, "h x", "", "", "", "EXPRESS_QUERY_HOST",
       "EXPRESS_QUERY_HOST: \"h x\" is neither a host name nor an IPv4 address (HOST or HOST:PORT)", 0},
      {"https://h", std::nullopt, "", "", "", "--host",
       "--host: the tracking site is reached over plain http, not https", 0},
      // A broken file is not read when the flag or the variable settles it.
      {"f:1", std::nullopt, "junk", "", "f:1", "--host", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host + c.error);
    reads = 0;
    const HostChoice choice = ChooseHost(c.flag, c.variable, file(c.text, c.readError), kHost);
    EXPECT_EQ(choice.host, c.host);
    EXPECT_EQ(choice.error, c.error);
    if (c.error.empty()) {
      EXPECT_EQ(choice.from, c.from);
    }
    EXPECT_EQ(reads, c.reads);
  }
}

std::string HelpOf(std::string_view name, const Options& options = {}) {
  return HelpText(*FindCommand(name), options);
}

TEST(HelpText, EverySubcommandHasItsOwn) {
  std::vector<std::string> helps, statuses;
  const std::vector<std::string> words = SubcommandWords();
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    const Command& command = *FindCommand(word);
    const std::string help = HelpOf(word);
    const std::string usage = UsageText(command);
    // Its usage names it, and no other subcommand's.
    EXPECT_EQ(help.rfind("usage: express-query ", 0), 0u);
    EXPECT_EQ(help.rfind(usage, 0), 0u);
    EXPECT_NE(usage.find(" " + word + " "), std::string::npos);
    for (const std::string& other : words) {
      if (other != word) EXPECT_EQ(usage.find(" " + other + " "), std::string::npos);
    }
    EXPECT_NE(help.find("Examples:\n  express-query " + word), std::string::npos);
    // The list's file where the command takes one (detect asks nothing of the list).
    const std::vector<OptionFacts> own = OptionsOf(command);
    const bool db = std::any_of(own.begin(), own.end(), [](const OptionFacts& o) { return o.name == "--db"; });
    EXPECT_EQ(help.find("--db PATH") != std::string::npos, db);
    EXPECT_EQ(db, word != "detect");
    EXPECT_NE(HelpOf("--help").find("\n  " + word + " "), std::string::npos);  // the overview's line
    for (const std::string& before : helps) EXPECT_NE(help, before);
    helps.push_back(help);
    // It ends with its own exit statuses.
    const std::size_t status = help.rfind("\nExit status: ");
    ASSERT_NE(status, std::string::npos);
    statuses.push_back(help.substr(status));
    for (std::size_t i = 0; i + 1 < statuses.size(); ++i) EXPECT_NE(statuses[i], statuses.back());
  }
  const std::string watch = HelpOf("watch");
  for (const char* form : {"90s", "30m", "1h30m", "1d", "30 days"}) {
    EXPECT_NE(watch.find(form), std::string::npos) << form;
  }
  // The lookups say where the host comes from; the others take no host.
  EXPECT_NE(HelpOf("refresh").find("EXPRESS_QUERY_HOST"), std::string::npos);
  EXPECT_EQ(HelpOf("list").find("--host"), std::string::npos);
  // Why --all returns 1 while a parcel has no record yet.
  EXPECT_NE(HelpOf("refresh").find("no record yet"), std::string::npos);
  const std::string help = HelpOf("--help");
  EXPECT_NE(help.find("--show-config"), std::string::npos);
  EXPECT_LT(help.find("--host;"), help.find("EXPRESS_QUERY_HOST"));
  EXPECT_LT(help.find("EXPRESS_QUERY_HOST"), help.find("config file"));
  EXPECT_EQ(UsageText(*FindCommand("")).rfind("usage: express-query [OPTIONS] [COURIER] NUMBER", 0), 0u);
}

TEST(HelpText, UsageLinesFitEightyColumns) {
  for (const Command& command : Commands()) {
    SCOPED_TRACE(std::string(command.name));
    const std::string usage = UsageText(command);
    for (std::size_t start = 0; start < usage.size();) {
      const std::size_t end = usage.find('\n', start);
      EXPECT_LE(DisplayWidth(usage.substr(start, end - start)), 80) << usage.substr(start, end - start);
      start = end + 1;
    }
  }
}

TEST(HelpText, TheListsFileIsTheOneInForce) {
  Options options;
  options.db = "/x/my parcels.db";
  EXPECT_NE(HelpOf("list", options).find("the list's file; here /x/my parcels.db\n"), std::string::npos);
  const std::string byDefault = HelpOf("remove");
  const std::string path = parcels::DefaultStorePath();
  if (path.empty()) {
    EXPECT_NE(byDefault.find(StorePlaceInWords()), std::string::npos);
  } else {
    EXPECT_NE(byDefault.find("the list's file; by default " + path + "\n"), std::string::npos);
  }
}

TEST(InWords, OneFormForEveryLength) {
  using std::chrono::milliseconds;
  const std::vector<std::pair<milliseconds, std::string>> cases = {
      {milliseconds(0), "0:00:00"},       {milliseconds(1499), "0:00:01"},
      {milliseconds(1500), "0:00:02"},    {milliseconds(119'600), "0:02:00"},
      {milliseconds(114'000), "0:01:54"}, {milliseconds(3'599'000), "0:59:59"},
      {milliseconds(5'400'000), "1:30:00"}, {milliseconds(21'600'000), "6:00:00"},
      {milliseconds(2'592'000'000), "720:00:00"},
  };
  for (const auto& [wait, words] : cases) EXPECT_EQ(InWords(wait), words) << wait.count();
}

}  // namespace
}  // namespace eq::cli

namespace eq::cli {
namespace {

#ifndef _WIN32  // gtest's capture follows descriptor 2, which the Windows console writes bypass
TEST(SayHostHint, OnlyWhenEveryLookupGotNoAnswerFromTheCompiledHost) {
  using query::Kind;
  Options options;
  options.host = "127.0.0.1:18080";
  const auto hint = [&](bool compiled, const std::vector<Kind>& kinds) {
    options.compiledHost = compiled;
    ::testing::internal::CaptureStderr();
    SayHostHint(options, kinds);
    return ::testing::internal::GetCapturedStderr();
  };
  const std::string said = hint(true, {Kind::NoAnswer, Kind::NoAnswer});
  EXPECT_EQ(said.rfind("express-query: no answer from 127.0.0.1:18080, the host the program was built "
                       "with; --host HOST, EXPRESS_QUERY_HOST or a line \"host = HOST\" in the config "
                       "file ", 0),
            0u)
      << said;
  EXPECT_NE(said.find(" names the tracking site\n"), std::string::npos) << said;
  EXPECT_EQ(hint(false, {Kind::NoAnswer}), "");
  EXPECT_EQ(hint(true, {Kind::NoAnswer, Kind::Result}), "");
  EXPECT_EQ(hint(true, {}), "");
}
#endif

}  // namespace
}  // namespace eq::cli
