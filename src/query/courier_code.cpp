#include "query/query.h"

#include "pinyin/pinyin.h"
#include "text/gbk_text.h"

namespace eq::query {

std::string CourierCode(std::string_view displayName) {
  try {
    if (pinyin::StartsWithHanzi(displayName)) return pinyin::ToPinyin(displayName);
    // A Latin name: lower-cased, with both bytes of a double-byte character kept as they are
    // (a trail byte may look like a capital letter).
    std::string code(displayName);
    for (std::size_t pos = 0; pos < code.size(); pos += text::CharLength(code, pos)) {
      char& byte = code[pos];
      if (byte >= 'A' && byte <= 'Z') byte = static_cast<char>(byte - 'A' + 'a');
    }
    return code;
  } catch (...) {
    return {};
  }
}

}  // namespace eq::query
