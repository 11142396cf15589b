// The GB2312 syllable table, split at the two levels. Rows are sorted by code (lead byte << 8 |
// trail byte); a row covers its own code up to one below the next row's within its lead, and every
// lead's first row starts at trail A1. An empty syllable marks codes that yield nothing.
#pragma once

#include <cstdint>
#include <span>

namespace eq::pinyin {

struct SyllableRow {
  std::uint16_t code;
  const char* syllable;
};

extern const std::span<const SyllableRow> kLevel1Rows;  // leads B0-D7
extern const std::span<const SyllableRow> kLevel2Rows;  // leads D8-F7, generated

}  // namespace eq::pinyin
