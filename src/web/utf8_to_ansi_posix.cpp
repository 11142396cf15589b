// The Linux stand-in for the Windows conversion: the ANSI code page is taken to be GBK (936),
// and whatever Windows would turn into its default character comes out as "?".
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "web/web.h"

namespace eq::web {
namespace {

class Converter {
 public:
  Converter() : cd_(iconv_open("CP936", "UTF-8")) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// At the start of a byte sequence that the conversion refused: how many bytes it spans and how
// many default characters it becomes. A well-formed character that GBK lacks becomes one per
// UTF-16 unit (two for a character beyond the BMP); an ill-formed sequence becomes one for its
// longest well-formed beginning, or for the single byte when there is none.
struct Refused {
  std::size_t length;
  std::size_t marks;
};

Refused Examine(const unsigned char* p, const unsigned char* end) {
  const unsigned char lead = *p;
  std::size_t need;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  if (lead < 0x80) {
    return {1, 1};
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    need = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, 1};
  }
  for (std::size_t i = 1; i < need; ++i) {
    if (p + i == end) return {i, 1};
    const unsigned char byte = p[i];
    const bool fits = i == 1 ? byte >= low && byte <= high : byte >= 0x80 && byte <= 0xBF;
    if (!fits) return {i, 1};
  }
  return {need, need == 4 ? 2u : 1u};
}

}  // namespace

std::string Utf8ToAnsi(std::string_view utf8) {
  // A NUL ends the text; UTF-8 has no other way to spell one.
  utf8 = utf8.substr(0, utf8.find('\0'));
  if (utf8.empty()) return {};
  Converter converter;
  if (!converter.ok()) return {};

  // GBK never needs more bytes than UTF-8 for the same text, nor does a default character.
  std::string out(utf8.size(), '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  std::size_t written = 0;
  while (inLeft > 0) {
    char* outPtr = out.data() + written;
    std::size_t outLeft = out.size() - written;
    const std::size_t rc = iconv(converter.get(), &in, &inLeft, &outPtr, &outLeft);
    written = out.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    if (errno != EILSEQ && errno != EINVAL) return {};
    const auto* p = reinterpret_cast<const unsigned char*>(in);
    const Refused refused = Examine(p, p + inLeft);
    if (out.size() - written < refused.marks) out.resize(out.size() * 2 + 16);
    out.replace(written, refused.marks, refused.marks, '?');
    written += refused.marks;
    in += refused.length;
    inLeft -= refused.length;
  }
  out.resize(written);
  return out;
}

}  // namespace eq::web
