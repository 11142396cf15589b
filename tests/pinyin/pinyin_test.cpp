/*
 * Checks the conversion of GBK text to pinyin: the test for a leading hanzi, the split into
 * characters, the syllable lookup and the joined result. Expected syllables are written as rows in
 * a short text notation; ParseRows turns them into ListedLead values, and ExpectRowsHold compares
 * those with SyllableOf code by code. Level1 and the list of level-2 codes without a syllable are
 * each shared by two tests. Nothing changes them after they are built, so the tests can run in any
 * order.
 */
#include "pinyin/pinyin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gbk_literal.h"
#include "level1_rows.h"
#include "syllable_table.h"

namespace eq::pinyin {
namespace {

using eq::testing::Gbk;

// The braces build the string from two chars, so a trail of 0x00 still gives a two-byte text
// rather than ending it.
std::string Code(int lead, int trail) {
  return std::string{static_cast<char>(lead), static_cast<char>(trail)};
}

// Upper case and zero-padded, because the result is also compared as text with the entries of
// kEmptyLevel2Codes. Two bytes need four digits and the terminator, which fit the buffer.
std::string Hex(int lead, int trail) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X%02X", lead, trail);
  return buffer;
}

// A run of codes with one reading. Only its first trail byte is stored; the run ends just before
// the next row's start. An empty syllable marks codes that have no reading.
struct ListedRow {
  int start;
  std::string syllable;
};

struct ListedLead {
  int lead;
  std::vector<ListedRow> rows;
};

// Parses lines like "B0: A1 a, A3 ai, ..., FA (empty)".
std::vector<ListedLead> ParseRows(const std::string& text) {
  std::vector<ListedLead> leads;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    // The first two characters are the lead in hex, so "B0: ..." gives 0xB0. std::stoi throws on
    // anything that is not hex, which fails the calling test.
    ListedLead lead{std::stoi(line.substr(0, 2), nullptr, 16), {}};
    std::istringstream entries(line.substr(line.find(':') + 1));
    std::string entry;
    while (std::getline(entries, entry, ',')) {
      std::istringstream fields(entry);
      std::string start, syllable;
      // Extraction skips the blank that follows each comma, so " A3 ai" splits into "A3" and "ai".
      fields >> start >> syllable;
      lead.rows.push_back({std::stoi(start, nullptr, 16), syllable == "(empty)" ? "" : syllable});
    }
    leads.push_back(lead);
  }
  return leads;
}

// Every code a listed row covers gives its syllable. `lastCovered` bounds the final row of a
// lead: FE for a complete lead, the final start when the list stops early.
void ExpectRowsHold(const ListedLead& lead, int lastCovered) {
  for (std::size_t i = 0; i < lead.rows.size(); ++i) {
    const int first = lead.rows[i].start;
    // With the D8 rows "B2 yao, B4 zhi", the yao row runs from B2 to B4 - 1 = B3, so a code
    // without its own entry is checked against the row before it.
    const int last = i + 1 < lead.rows.size() ? lead.rows[i + 1].start - 1 : lastCovered;
    for (int trail = first; trail <= last; ++trail) {
      EXPECT_EQ(SyllableOf(Code(lead.lead, trail)), lead.rows[i].syllable)
          << Hex(lead.lead, trail);
    }
  }
}

// Parsed on the first call and kept for the whole run, so the returned reference stays valid.
const std::vector<ListedLead>& Level1() {
  static const std::vector<ListedLead> leads = ParseRows(kLevel1RowsText);
  return leads;
}

const std::vector<std::string> kEmptyLevel2Codes = {
    "D8BC", "D8CE", "D8D6", "D8E7", "D8E9", "D9E8", "D9EF", "D9FB", "DAA2", "DAA5",
    "DAE0", "DAE2", "DBC8", "DBC9", "DCB3", "DEC3", "DED0", "DFBC", "E1EA", "E1EB",
    "E2BA", "E2BB", "E2E0", "E3DC", "E3DF", "E5B2", "E5C1", "E5E6", "E5F8", "E6F9",
    "EBB6", "ECE1", "ECEA", "EDB1", "EEC4", "F0DA", "F1C2", "F2AE"};

struct StartsCase {
  const char* name;
  std::string text;
  bool expected;
};

class StartsWithHanziTest : public ::testing::TestWithParam<StartsCase> {};

TEST_P(StartsWithHanziTest, LooksAtTheFirstTwoBytesOnly) {
  EXPECT_EQ(StartsWithHanzi(GetParam().text), GetParam().expected);
}

// The lambda turns each case's name into part of the test name, so names must be unique and hold
// only letters, digits and underscores. The codes B0A1 and F7FE are the two ends of the accepted
// range; AF and F8 are the leads just outside it.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartsWithHanziTest,
    ::testing::Values(
        StartsCase{"HanziName", Gbk("邮政国内"), true},
        StartsCase{"OneHanzi", Gbk("查"), true},
        StartsCase{"HanziThenLatin", Gbk("查") + "EMS", true},
        StartsCase{"HanziThenSpaces", Gbk("查") + "  " + Gbk("　"), true},
        StartsCase{"FirstCode", "\xB0\xA1", true},
        StartsCase{"LastCode", "\xF7\xFE", true},
        StartsCase{"Latin", "EMS", false},
        StartsCase{"Empty", "", false},
        StartsCase{"OneByte", "a", false},
        StartsCase{"LoneLeadByte", "\xB0", false},
        StartsCase{"AsciiSpaces", "   ", false},
        StartsCase{"FullWidthSpaces", Gbk("　　"), false},
        // A hanzi and a space: the copy is two bytes, but the text's own first byte decides.
        StartsCase{"SpaceBeforeHanzi", " " + Gbk("查"), false},
        StartsCase{"FullWidthSpaceBeforeHanzi", Gbk("　查"), false},
        // A lead with one space: the copy is the lead alone.
        StartsCase{"LeadThenSpace", "\xB0 ", false},
        StartsCase{"LeadAboveGb2312", "\xF8\xA1", false},
        StartsCase{"LeadBelowHanzi", "\xAF\xA1", false},
        StartsCase{"TrailBelowA1", "\xB0\x80" + Gbk("查"), false},
        StartsCase{"TrailFF", "\xB0\xFF", false},
        StartsCase{"FullWidthLetter", Gbk("Ｅ") + "MS", false}),
    [](const auto& info) { return info.param.name; });

TEST(SplitCharactersTest, SplitsIntoOneAndTwoByteCharacters) {
  using Parts = std::vector<std::string>;
  // Empty text gives no parts at all, not one empty part.
  EXPECT_EQ(SplitCharacters(""), Parts{});
  EXPECT_EQ(SplitCharacters("a" + Gbk("查") + "1"), (Parts{"a", Gbk("查"), "1"}));
  // A byte at or above 0x80 takes the next byte whatever it is.
  EXPECT_EQ(SplitCharacters("\x81\x41Z"), (Parts{"\x81\x41", "Z"}));
  // A lead byte that ends the text stands alone.
  EXPECT_EQ(SplitCharacters(Gbk("查") + "\xB0"), (Parts{Gbk("查"), "\xB0"}));
}

TEST(SplitCharactersTest, BringsFullWidthFormsToHalfWidth) {
  using Parts = std::vector<std::string>;
  // The expected half-width byte is the trail less 0x80: Ａ is A3C1, and C1 - 80 = 41, which is
  // "A". The hanzi has another lead and passes through unchanged.
  EXPECT_EQ(SplitCharacters(Gbk("Ａ１！") + Gbk("查")), (Parts{"A", "1", "!", Gbk("查")}));
  // The full-width space is outside A3A1-A3FE and stays.
  EXPECT_EQ(SplitCharacters(Gbk("　")), (Parts{Gbk("　")}));
}

struct SyllableCase {
  const char* name;
  std::string character;
  const char* expected;
};

// The parameterized tests register as Cases/SyllableOfTest, so the plain TEST with the same suite
// name further down does not clash with them.
class SyllableOfTest : public ::testing::TestWithParam<SyllableCase> {};

TEST_P(SyllableOfTest, GivesTheRowsSyllable) {
  EXPECT_EQ(SyllableOf(GetParam().character), GetParam().expected);
}

// B0D2 is a row of one code between two "ba" codes, so a lookup that is off by one row in either
// direction gives "ba" instead of "pa".
INSTANTIATE_TEST_SUITE_P(
    Cases, SyllableOfTest,
    ::testing::Values(
        // Single-character rows inside runs of another reading.
        SyllableCase{"B0D1", "\xB0\xD1", "ba"}, SyllableCase{"B0D2", "\xB0\xD2", "pa"},
        SyllableCase{"B0D3", "\xB0\xD3", "ba"}, SyllableCase{"D7A6", "\xD7\xA6", "zhao"},
        SyllableCase{"D7A7", "\xD7\xA7", "ye"}, SyllableCase{"D7A8", "\xD7\xA8", "zhuan"},
        SyllableCase{"D7F5", "\xD7\xF5", "zha"},
        // u for the vowel with the diaeresis.
        SyllableCase{"C2CC", "\xC2\xCC", "lu"}, SyllableCase{"C5AE", "\xC5\xAE", "nu"},
        SyllableCase{"C2D4", "\xC2\xD4", "lue"}, SyllableCase{"C5B0", "\xC5\xB0", "nue"},
        SyllableCase{"LastCode", "\xF7\xFE", "zha"},
        SyllableCase{"OnlyFirstCharacterCounts", Gbk("查询"), "cha"},
        SyllableCase{"Empty", "", ""}, SyllableCase{"Ascii", "a", ""},
        SyllableCase{"LoneLead", "\xB0", ""},
        SyllableCase{"NonGb2312Gbk", "\x81\x40", ""},
        SyllableCase{"FullWidthLetter", Gbk("Ａ"), ""},
        SyllableCase{"FullWidthSpace", Gbk("　"), ""}),
    [](const auto& info) { return info.param.name; });

TEST(SyllableOfTest, CodesOutsideTheHanziBlockAreEmpty) {
  // The sweep covers 128 leads by 256 trails, 32768 codes, of which the 72 by 94 = 6768 in the
  // hanzi block are skipped.
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    for (int trail = 0x00; trail <= 0xFF; ++trail) {
      const bool hanziBlock = lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
      if (!hanziBlock) {
        EXPECT_EQ(SyllableOf(Code(lead, trail)), "") << Hex(lead, trail);
      }
    }
  }
  // D7FA to D7FE lie within the block's byte ranges, but GB2312 assigns them no character, so the
  // sweep above passes them over and they are checked here.
  for (int trail = 0xFA; trail <= 0xFE; ++trail) {
    EXPECT_EQ(SyllableOf(Code(0xD7, trail)), "") << Hex(0xD7, trail);
  }
}

TEST(SyllableTableTest, Level1MatchesTheListedRows) {
  const std::vector<ListedLead>& leads = Level1();
  ASSERT_FALSE(leads.empty());
  for (std::size_t i = 0; i < leads.size(); ++i) {
    // Leads must follow one another without a gap. Together with the check that the last is D7,
    // this proves that all 40 from B0 to D7 are listed.
    ASSERT_EQ(leads[i].lead, 0xB0 + static_cast<int>(i)) << "fixture leads out of order";
    ASSERT_EQ(leads[i].rows.front().start, 0xA1);
    ExpectRowsHold(leads[i], 0xFE);
  }
  EXPECT_EQ(leads.back().lead, 0xD7);
}

TEST(SyllableTableTest, Level2BeginsWithTheListedD8Rows) {
  // Held by value: the vector that ParseRows returns is gone after this statement, so a reference
  // to its front element would dangle.
  const ListedLead d8 = ParseRows(
      "D8: A1 chu, A2 ji, A3 wu, A4 gai, A5 nian, A6 sa, A7 pi, A8 gen, A9 cheng, AA ge, AB nao, "
      "AC e, AD shu, AE yu, AF pie, B0 bi, B1 tuo, B2 yao, B4 zhi, B5 di, B6 xin, B7 yin, "
      "B8 kui, B9 yu, BA gao, BB tao, BC (empty), BD ji")
                              .front();
  ExpectRowsHold(d8, 0xBD);
}

TEST(SyllableTableTest, Level2EmptyCodesYieldNothing) {
  for (const std::string& hex : kEmptyLevel2Codes) {
    // "D8BC" becomes 0xD8BC, which splits into lead D8 and trail BC.
    const int code = std::stoi(hex, nullptr, 16);
    EXPECT_EQ(SyllableOf(Code(code >> 8, code & 0xFF)), "") << hex;
  }
}

// Every other level-2 hanzi has a syllable from the level-1 inventory or one of the four
// readings only level 2 has.
TEST(SyllableTableTest, Level2SyllablesComeFromTheInventory) {
  std::set<std::string> inventory = {"cen", "dia", "ei", "nou"};
  for (const ListedLead& lead : Level1()) {
    for (const ListedRow& row : lead.rows) {
      // Empty syllables stay out of the inventory; otherwise a level-2 hanzi that lost its reading
      // would still pass below.
      if (!row.syllable.empty()) inventory.insert(row.syllable);
    }
  }
  // That is 393 distinct level-1 syllables plus the four above. The total falls short if one of
  // the four also turns up in level 1.
  EXPECT_EQ(inventory.size(), 397u);
  for (int lead = 0xD8; lead <= 0xF7; ++lead) {
    for (int trail = 0xA1; trail <= 0xFE; ++trail) {
      const std::string hex = Hex(lead, trail);
      const std::string syllable = SyllableOf(Code(lead, trail));
      const bool listedEmpty = std::count(kEmptyLevel2Codes.begin(), kEmptyLevel2Codes.end(), hex);
      if (listedEmpty) continue;
      EXPECT_TRUE(inventory.count(syllable)) << hex << " gives '" << syllable << "'";
    }
  }
}

// The lookup takes the last row at or below a code; that stays inside the code's lead only if
// every lead starts with a row at A1 and the rows are in order.
TEST(SyllableTableTest, EveryLeadStartsAtA1AndRowsAreOrdered) {
  struct Level {
    std::span<const SyllableRow> rows;
    int firstLead;
    int lastLead;
  };
  for (const Level& level : {Level{kLevel1Rows, 0xB0, 0xD7}, Level{kLevel2Rows, 0xD8, 0xF7}}) {
    ASSERT_FALSE(level.rows.empty());
    int expectedLead = level.firstLead;
    for (std::size_t i = 0; i < level.rows.size(); ++i) {
      const int lead = level.rows[i].code >> 8;
      const int trail = level.rows[i].code & 0xFF;
      if (i > 0) {
        // Strictly less, so a duplicate code fails as well as a misplaced one.
        ASSERT_LT(level.rows[i - 1].code, level.rows[i].code) << Hex(lead, trail);
      }
      // The test for i == 0 comes first and keeps the first row from reading an element before the
      // start.
      if (i == 0 || lead != level.rows[i - 1].code >> 8) {
        // Each new lead must be exactly one above the previous, so a lead without rows fails here.
        ASSERT_EQ(lead, expectedLead++);
        ASSERT_EQ(trail, 0xA1) << Hex(lead, trail);
      }
      ASSERT_GE(trail, 0xA1);
      ASSERT_LE(trail, 0xFE);
    }
    // The counter ends one past the last lead seen: D8 after level 1. A table that stops early is
    // caught only here.
    EXPECT_EQ(expectedLead, level.lastLead + 1);
  }
}

TEST(ToPinyinTest, JoinsTheSyllablesOfTheHanzi) {
  EXPECT_EQ(ToPinyin(Gbk("邮政国内")), "youzhengguonei");
  // A repeated hanzi is repeated in the result, and no separator is put between syllables.
  EXPECT_EQ(ToPinyin(Gbk("天天")), "tiantian");
  EXPECT_EQ(ToPinyin(""), "");
}

TEST(ToPinyinTest, DropsWhatIsNotAHanzi) {
  const std::string name = Gbk("圆通");
  EXPECT_EQ(ToPinyin(name + "123"), ToPinyin(name));
  // Only 圆 and 通 contribute. The pair 81 40 must be consumed as one character for 通 to stay
  // aligned; D8BC is a hanzi without a syllable, and the final B0 is a lead with nothing after it.
  EXPECT_EQ(ToPinyin("a1 " + Gbk("圆ＡＢ　，") + "\x81\x40" + Gbk("通") + "\xD8\xBC\xB0"),
            "yuantong");
}

TEST(ToPinyinTest, GivesOnlyLowercaseLetters) {
  std::string everything;
  for (int lead = 0x80; lead <= 0xFF; ++lead) {
    // Each lead is at or above 0x80 and takes the byte after it, so the pairs stay aligned, and
    // the single bytes appended afterwards start on a character boundary.
    for (int trail = 0x40; trail <= 0xFF; ++trail) everything += Code(lead, trail);
  }
  for (int byte = 0x01; byte < 0x80; ++byte) everything += static_cast<char>(byte);
  const std::string pinyin = ToPinyin(everything);
  // Needed because all_of is true for an empty range, so an empty result would pass the next
  // check.
  EXPECT_FALSE(pinyin.empty());
  EXPECT_TRUE(
      std::all_of(pinyin.begin(), pinyin.end(), [](char c) { return c >= 'a' && c <= 'z'; }));
}

}  // namespace
}  // namespace eq::pinyin
