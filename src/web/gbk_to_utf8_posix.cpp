// GBK to UTF-8 with iconv (CP936, the code page the Windows build converts with).
#include <iconv.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/gbk_text.h"
#include "web/web.h"

namespace eq::web {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  iconv_t cd = iconv_open("UTF-8", "CP936");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  std::string out;
  std::size_t pos = 0;
  char buffer[1024];
  while (pos < gbk.size()) {
    char* in = const_cast<char*>(gbk.data() + pos);
    std::size_t inLeft = gbk.size() - pos;
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
    pos = gbk.size() - inLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (error == E2BIG) continue;
    // A byte sequence that is no character: one replacement character for it, stepping over
    // it the way every GBK scan of the project does.
    out += kReplacement;
    pos += text::CharLength(gbk, pos);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}

}  // namespace eq::web
