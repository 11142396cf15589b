#include "text/caret_form.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf8.h"

namespace eq::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsPrintableAscii(char c) {
  return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
}

std::string Shown(std::string_view utf8, bool lines) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    // Runs of printable ASCII go over whole.
    std::size_t run = pos;
    while (run < utf8.size() && IsPrintableAscii(utf8[run])) ++run;
    out.append(utf8.substr(pos, run - pos));
    pos = run;
    if (pos == utf8.size()) break;
    const auto c = static_cast<unsigned char>(utf8[pos]);
    if (lines && (c == '\n' || utf8.substr(pos, 2) == "\r\n")) {
      out += '\n';
      pos += c == '\n' ? 1 : 2;
      continue;
    }
    const Utf8Sequence sequence = ScanUtf8(utf8, pos);
    if (!sequence.wellFormed) {
      out += kReplacement;
    } else if (sequence.length == 1) {
      out += '^';
      out += c == 0x7F ? '?' : static_cast<char>(c + 0x40);
    } else if (c == 0xC2 && static_cast<unsigned char>(utf8[pos + 1]) < 0xA0) {
      out += kReplacement;  // U+0080 to U+009F
    } else {
      out.append(utf8.substr(pos, sequence.length));
    }
    pos += sequence.length;
  }
  return out;
}

}  // namespace

std::string CaretForm(std::string_view utf8) { return Shown(utf8, false); }

std::string CaretFormLines(std::string_view utf8) { return Shown(utf8, true); }

}  // namespace eq::text
