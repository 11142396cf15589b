/*
 * Picks pinyin or lower-casing by how the name starts, and turns any exception into an empty code.
 */
#include "query/query.h"

#include "pinyin/pinyin.h"
#include "text/gbk_text.h"

namespace eq::query {

std::string CourierCode(std::string_view displayName) {
  try {
    if (pinyin::StartsWithHanzi(displayName)) return pinyin::ToPinyin(displayName);
    return text::LowerAscii(displayName);  // a Latin name
  } catch (...) {
    return {};
  }
}

}  // namespace eq::query
