// The code-page conversions on Linux through iconv. The ANSI code page is taken to be GBK
// (936), and whatever Windows would turn into its default character comes out as "?".
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "base/unique_handle.h"
#include "text/codepage.h"
#include "text/gbk_text.h"
#include "text/utf8.h"

namespace eq::text {
namespace {

struct IconvTraits {
  using Handle = iconv_t;
  static inline const Handle kInvalid = reinterpret_cast<iconv_t>(-1);
  static bool Release(Handle handle) { return iconv_close(handle) == 0; }
};
using Conversion = UniqueHandle<IconvTraits>;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// At the start of a byte sequence that the conversion refused: how many bytes it spans and how
// many default characters it becomes. A well-formed character that GBK lacks becomes one per
// UTF-16 unit (two for a character beyond the BMP); an ill-formed sequence becomes one for its
// longest well-formed beginning, or for the single byte when there is none.
struct Refused {
  std::size_t length;
  std::size_t marks;
};

Refused Examine(std::string_view rest) {
  const Utf8Sequence sequence = ScanUtf8(rest, 0);
  return {sequence.length, sequence.wellFormed && sequence.length == 4 ? 2u : 1u};
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) { return Utf8ToGbk(utf8); }

std::string Utf8ToGbk(std::string_view utf8) {
  // A NUL ends the text; UTF-8 has no other way to spell one.
  utf8 = utf8.substr(0, utf8.find('\0'));
  if (utf8.empty()) return {};
  const Conversion conversion(iconv_open("CP936", "UTF-8"));
  if (!conversion) return {};

  // GBK never needs more bytes than UTF-8 for the same text, nor does a default character.
  std::string out(utf8.size(), '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  std::size_t written = 0;
  while (inLeft > 0) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t rc = iconv(conversion.get(), &in, &inLeft, &outPtr, &outLeft);
    written = out.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    if (errno != EILSEQ && errno != EINVAL) return {};
    const Refused refused = Examine(std::string_view(in, inLeft));
    if (out.size() - written < refused.marks) out.resize(out.size() * 2 + 16);
    out.replace(written, refused.marks, refused.marks, '?');
    written += refused.marks;
    in += refused.length;
    inLeft -= refused.length;
  }
  out.resize(written);
  return out;
}

std::string GbkToUtf8(std::string_view gbk) {
  const Conversion conversion(iconv_open("UTF-8", "CP936"));
  if (!conversion) return {};
  std::string out;
  std::size_t pos = 0;
  char buffer[1024];
  while (pos < gbk.size()) {
    char* in = const_cast<char*>(gbk.data() + pos);
    std::size_t inLeft = gbk.size() - pos;
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t rc = iconv(conversion.get(), &in, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    pos = gbk.size() - inLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (error == E2BIG) continue;
    // A byte sequence that is no character: one replacement character for it.
    out += kReplacement;
    pos += CharLength(gbk, pos);
    iconv(conversion.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace eq::text
