/*
 * Turns GBK text into pinyin by cutting it into characters and looking each one up in a sorted
 * table of code ranges. ToPinyin runs SplitCharacters, then SyllableOf on each piece, which checks
 * the code range before LookUp searches the table. The public functions catch every exception and
 * answer false or empty, so a failure looks the same as text without hanzi.
 */
#include "pinyin/pinyin.h"

#include <algorithm>
#include <cstdint>

#include "syllable_table.h"
#include "text/gbk_text.h"

namespace eq::pinyin {
namespace {

constexpr unsigned char kFirstLead = 0xB0;
constexpr unsigned char kLastLevel1Lead = 0xD7;
constexpr unsigned char kLastLead = 0xF7;
constexpr unsigned char kFirstTrail = 0xA1;
constexpr unsigned char kLastTrail = 0xFE;

bool IsHanziCode(unsigned char lead, unsigned char trail) {
  return lead >= kFirstLead && lead <= kLastLead && trail >= kFirstTrail && trail <= kLastTrail;
}

// The row with the largest code not above `code`. Every lead has a row at trail A1, so that row
// always belongs to the lead of `code`.
const char* LookUp(unsigned char lead, unsigned char trail) {
  // Leads B0 to D7 are in the first table, D8 to F7 in the second.
  const std::span<const SyllableRow> rows = lead <= kLastLevel1Lead ? kLevel1Rows : kLevel2Rows;
  const auto code = static_cast<std::uint16_t>(lead << 8 | trail);
  const auto after = std::upper_bound(
      rows.begin(), rows.end(), code,
      [](std::uint16_t value, const SyllableRow& row) { return value < row.code; });
  // A code below the first row has no row before it, and stepping back from the beginning would be
  // undefined.
  return after == rows.begin() ? "" : std::prev(after)->syllable;
}

}  // namespace

bool StartsWithHanzi(std::string_view text) {
  try {
    std::string copy = text::ReplaceAll(text, "\xA1\xA1", "");  // "　" full-width space
    std::erase(copy, ' ');
    // The stripped copy serves only for this length test. Two bytes left in it mean `text` has at
    // least two, so both reads below are in range. They look at the original text, so a leading
    // space gives false.
    if (copy.size() <= 1) return false;
    return IsHanziCode(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]));
  } catch (...) {
    return false;
  }
}

std::vector<std::string> SplitCharacters(std::string_view text) {
  try {
    const std::string halfWidth = text::ToHalfWidth(text);
    std::vector<std::string> characters;
    for (std::size_t pos = 0; pos < halfWidth.size();) {
      // The loop moves on by this length, so it must never be 0.
      const std::size_t length = text::CharLength(halfWidth, pos);
      characters.emplace_back(halfWidth, pos, length);
      pos += length;
    }
    return characters;
  } catch (...) {
    return {};
  }
}

std::string SyllableOf(std::string_view character) {
  try {
    if (character.size() < 2) return {};
    const auto lead = static_cast<unsigned char>(character[0]);
    const auto trail = static_cast<unsigned char>(character[1]);
    if (!IsHanziCode(lead, trail)) return {};
    return LookUp(lead, trail);
  } catch (...) {
    return {};
  }
}

std::string ToPinyin(std::string_view text) {
  try {
    std::string pinyin;
    // Characters without a syllable add nothing, so letters, digits and punctuation drop out.
    for (const std::string& character : SplitCharacters(text)) pinyin += SyllableOf(character);
    return pinyin;
  } catch (...) {
    return {};
  }
}

}  // namespace eq::pinyin
