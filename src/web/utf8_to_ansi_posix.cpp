// The Linux stand-in for the Windows conversion: the ANSI code page is taken to be GBK (936),
// and whatever Windows would turn into its default character comes out as "?".
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/utf8.h"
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

Refused Examine(std::string_view rest) {
  const text::Utf8Sequence sequence = text::ScanUtf8(rest, 0);
  return {sequence.length, sequence.wellFormed && sequence.length == 4 ? 2u : 1u};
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

}  // namespace eq::web
