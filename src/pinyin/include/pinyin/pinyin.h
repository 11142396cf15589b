// GBK Chinese text to toneless lowercase pinyin with a GB2312 syllable table (ü written u).
// Stateless; any thread may call these at any time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace eq::pinyin {

// Whether the text begins with a GB2312 hanzi (lead B0-F7, trail A1-FE). Texts that are one byte
// or shorter once ASCII and full-width spaces are left out never do.
bool StartsWithHanzi(std::string_view text);

// The characters of the text in half-width form, in order: one byte below 0x80, otherwise a byte
// and the one after it; a lead byte that ends the text stands alone.
std::vector<std::string> SplitCharacters(std::string_view text);

// The syllable of the GB2312 hanzi at the start of `character`; empty for anything else.
std::string SyllableOf(std::string_view character);

// The syllables of the text's hanzi joined with nothing between them: letters a-z only.
std::string ToPinyin(std::string_view text);

}  // namespace eq::pinyin
