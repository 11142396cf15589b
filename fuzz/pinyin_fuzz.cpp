// The pinyin operations and CourierCode: what holds for every text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.h"
#include "pinyin/pinyin.h"
#include "query/query.h"
#include "reference.h"
#include "text/gbk_text.h"

namespace {

using eq::fuzz::Check;

bool IsHanzi(unsigned char lead, unsigned char trail) {
  return lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE;
}

bool LowercaseLettersOnly(std::string_view text) {
  for (const char c : text) {
    if (c < 'a' || c > 'z') return false;
  }
  return true;
}

// The level-2 codes that have no reading.
bool IsLevel2Empty(unsigned code) {
  static constexpr unsigned kEmpty[] = {
      0xD8BC, 0xD8CE, 0xD8D6, 0xD8E7, 0xD8E9, 0xD9E8, 0xD9EF, 0xD9FB, 0xDAA2, 0xDAA5,
      0xDAE0, 0xDAE2, 0xDBC8, 0xDBC9, 0xDCB3, 0xDEC3, 0xDED0, 0xDFBC, 0xE1EA, 0xE1EB,
      0xE2BA, 0xE2BB, 0xE2E0, 0xE3DC, 0xE3DF, 0xE5B2, 0xE5C1, 0xE5E6, 0xE5F8, 0xE6F9,
      0xEBB6, 0xECE1, 0xECEA, 0xEDB1, 0xEEC4, 0xF0DA, 0xF1C2, 0xF2AE};
  for (const unsigned empty : kEmpty) {
    if (code == empty) return true;
  }
  return false;
}

// Whether the text, less its ASCII and full-width spaces, is longer than one byte and its first
// two bytes are a hanzi code.
bool ReferenceStartsWithHanzi(std::string_view text) {
  std::size_t kept = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += eq::text::CharLength(text, pos)) {
    const std::string_view character = text.substr(pos, eq::text::CharLength(text, pos));
    if (character != " " && character != "\xA1\xA1") kept += character.size();
  }
  return kept > 1 && IsHanzi(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]));
}

void CheckText(const std::string& text) {
  const std::vector<std::string> characters = eq::pinyin::SplitCharacters(text);
  std::string joined;
  std::string syllables;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    const std::string& c = characters[i];
    const bool last = i + 1 == characters.size();
    // One character each: one byte below 0x80 (or a lone lead at the end), or a lead and a byte.
    Check((c.size() == 1 && (static_cast<unsigned char>(c[0]) < 0x80 || last)) ||
          (c.size() == 2 && static_cast<unsigned char>(c[0]) >= 0x80));
    joined += c;
    syllables += eq::pinyin::SyllableOf(c);
  }
  Check(joined == eq::text::ToHalfWidth(text));

  const std::string pinyin = eq::pinyin::ToPinyin(text);
  Check(pinyin == syllables);
  Check(LowercaseLettersOnly(pinyin));

  Check(eq::pinyin::StartsWithHanzi(text) == ReferenceStartsWithHanzi(text));

  // Only the first two bytes count, and only a hanzi code has a syllable, of one to six letters
  // unless it is one of the codes without a reading.
  const std::string syllable = eq::pinyin::SyllableOf(text);
  Check(syllable == eq::pinyin::SyllableOf(std::string_view(text).substr(0, 2)));
  Check(syllable.size() <= 6 && LowercaseLettersOnly(syllable));
  if (text.size() < 2 || !IsHanzi(static_cast<unsigned char>(text[0]), static_cast<unsigned char>(text[1]))) {
    Check(syllable.empty());
  } else if (static_cast<unsigned char>(text[0]) < 0xD7 ||
             (static_cast<unsigned char>(text[0]) == 0xD7 && static_cast<unsigned char>(text[1]) < 0xFA)) {
    Check(!syllable.empty());  // level 1 reads every code
  } else if (static_cast<unsigned char>(text[0]) >= 0xD8) {
    Check(syllable.empty() == IsLevel2Empty(static_cast<unsigned char>(text[0]) << 8 |
                                            static_cast<unsigned char>(text[1])));
  }

  const std::string code = eq::query::CourierCode(text);
  if (eq::pinyin::StartsWithHanzi(text)) {
    Check(code == pinyin);
  } else {
    Check(code == eq::fuzz::ReferenceLowerAscii(text));
  }
}

}  // namespace

// Input: one text, tried as it is and behind a hanzi.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = eq::fuzz::SplitInput(data, size, 1)[0];
  CheckText(text);
  CheckText("\xD4\xB2" + text);  // 圆
  return 0;
}
