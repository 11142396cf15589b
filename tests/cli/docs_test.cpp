#include <gtest/gtest.h>

#include <string>

#include "cli/commands.h"
#include "cli/docs.h"

namespace eq::cli {
namespace {

// The line of `text` that begins with `start`; empty when none does.
std::string LineOf(const std::string& text, const std::string& start) {
  const std::size_t at = text.rfind("\n" + start, std::string::npos);
  const std::size_t begin = text.rfind(start, 0) == 0 ? 0 : at == std::string::npos ? at : at + 1;
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find('\n', begin) - begin);
}

TEST(FillDocs, EachFormGetsTheOptionsItTakes) {
  const Filled filled = FillDocs("{{bash_forms}}\n");
  ASSERT_EQ(filled.unknown, "");
  const std::string query = LineOf(filled.text, "_express_query_form_query=");
  EXPECT_NE(query.find(" --keep-captcha "), std::string::npos) << query;
  EXPECT_NE(query.find("\"--host "), std::string::npos) << query;
  EXPECT_EQ(query.find(" --db "), std::string::npos) << query;
  // --host where a subcommand looks up, "--" where numbers follow.
  const std::string add = LineOf(filled.text, "_express_query_form_add=");
  EXPECT_NE(add.find("--host "), std::string::npos) << add;
  EXPECT_NE(add.find(" --title "), std::string::npos) << add;
  EXPECT_NE(add.find(" --\""), std::string::npos) << add;
  const std::string list = LineOf(filled.text, "_express_query_form_list=");
  EXPECT_EQ(list.find("--host"), std::string::npos) << list;
  EXPECT_EQ(list.find(" --\""), std::string::npos) << list;
  EXPECT_NE(list.find(" --csv"), std::string::npos) << list;
  // One line for each form, and the mark's own line end kept once.
  for (const std::string& word : SubcommandWords()) {
    EXPECT_NE(LineOf(filled.text, "_express_query_form_" + word + "="), "") << word;
  }
  EXPECT_EQ(filled.text.substr(filled.text.size() - 2).find("\n\n"), std::string::npos);
}

TEST(FillDocs, SubcommandsComeWithWhatTheyDo) {
  const Filled filled = FillDocs("words={{subcommands}}\n{{zsh_subcommands}}\n{{fish_subcommands}}\n");
  ASSERT_EQ(filled.unknown, "");
  EXPECT_EQ(LineOf(filled.text, "words="), "words=add remove list refresh watch history edit detect");
  EXPECT_NE(filled.text.find("    'watch:checks each parcel when it is due, until none is left to track'\n"),
            std::string::npos);
  EXPECT_NE(filled.text.find("-a history -d 'every event of a parcel, with the time it was first seen'\n"),
            std::string::npos);
}

TEST(FillDocs, FishOptionsGoWithTheirForms) {
  const std::string fish = FillDocs("{{fish_options}}").text;
  EXPECT_NE(fish.find("-n '__express_query_in list refresh' -l all -d"), std::string::npos) << fish;
  EXPECT_NE(fish.find("-n '__express_query_in query add refresh watch edit' -s j -l jobs -x -d"),
            std::string::npos);
  // Every form takes --help: no condition.
  EXPECT_NE(fish.find("complete -c express-query -s h -l help -d"), std::string::npos);
  EXPECT_NE(fish.find("-l db -r -F -d 'the list'\\''s file'"), std::string::npos);
  EXPECT_NE(fish.find("-l courier -x -a '(__express_query_couriers)'"), std::string::npos);
}

TEST(FillDocs, AnUnknownMarkIsNamedAndLeft) {
  const Filled filled = FillDocs("a {{subcommand}} b {{nope}} {{ unclosed");
  EXPECT_EQ(filled.unknown, "subcommand");
  EXPECT_EQ(filled.text, "a {{subcommand}} b {{nope}} {{ unclosed");
}

TEST(ManSynopsis, EveryCommandsFormsInRoff) {
  const std::string synopsis = ManSynopsis();
  for (const std::string& word : SubcommandWords()) {
    EXPECT_NE(synopsis.find("\\fB" + word + "\\fR"), std::string::npos) << word;
  }
  EXPECT_EQ(synopsis.rfind("\\fBexpress-query\\fR [\\fIOPTIONS\\fR] [\\fICOURIER\\fR] \\fINUMBER\\fR\\&...\n.br\n", 0), 0u)
      << synopsis;
  // A form's second line goes on the line of its first; the one-shot form and the list apart.
  EXPECT_NE(synopsis.find("\\fBwatch\\fR [\\fB\\-\\-every\\fR \\fIDURATION\\fR] [\\fB\\-j\\fR \\fIN\\fR] [\\fB\\-\\-pace\\fR"),
            std::string::npos) << synopsis;
  EXPECT_NE(synopsis.find("\\fB\\-\\-version\\fR\n.PP\n"), std::string::npos);
  EXPECT_EQ(synopsis.find("{{"), std::string::npos);
}

}  // namespace
}  // namespace eq::cli
