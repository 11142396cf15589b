// UrlDecode: the percent step against a reference, no NUL in the result, plain ASCII unchanged,
// and GB2312 text written as UTF-8 with escapes decodes back to itself.
#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "reference.h"
#include "text/codepage.h"
#include "web/web.h"

namespace {

using eq::fuzz::Check;

// GBK to UTF-8 through iconv; used only for texts of ASCII and GB2312 hanzi.
std::string GbkToUtf8(const std::string& gbk) {
  iconv_t cd = iconv_open("UTF-8", "CP936");
  Check(cd != reinterpret_cast<iconv_t>(-1));
  std::string out(gbk.size() * 2 + 1, '\0');
  char* in = const_cast<char*>(gbk.data());
  std::size_t inLeft = gbk.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  Check(rc != static_cast<std::size_t>(-1));
  out.resize(out.size() - outLeft);
  return out;
}

// The fuzz bytes as a text of ASCII (01-7F) and GB2312 hanzi (B0A1-F7FE, less D7FA-D7FE).
std::string AsciiAndHanzi(std::string_view bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      text += static_cast<char>(b);
    } else if (i + 1 < bytes.size()) {
      const auto lead = static_cast<unsigned char>(0xB0 + (b - 0x80) % 0x48);
      auto trail = static_cast<unsigned char>(0xA1 + static_cast<unsigned char>(bytes[++i]) % 0x5E);
      if (lead == 0xD7 && trail >= 0xFA) trail = 0xF9;
      text += static_cast<char>(lead);
      text += static_cast<char>(trail);
    }
  }
  return text;
}

// Percent-escapes the bytes picked by `mask`, in upper or lower case hex as it says.
std::string Escape(std::string_view text, std::string_view mask) {
  static constexpr char kUpper[] = "0123456789ABCDEF";
  static constexpr char kLower[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto m = mask.empty() ? 0u : static_cast<unsigned char>(mask[i % mask.size()]);
    const auto b = static_cast<unsigned char>(text[i]);
    if ((m & 1) != 0 || text[i] == '%') {
      const char* hex = (m & 2) != 0 ? kLower : kUpper;
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 0x0F];
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

// Input: a raw page, then bytes that become a GB2312 text, then an escape mask.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = eq::fuzz::SplitInput(data, size, 3);
  const std::string& raw = parts[0];

  const std::string decoded = eq::web::UrlDecode(raw);
  const std::string bytes = eq::fuzz::ReferencePercentDecode(raw);
  Check(decoded == eq::text::Utf8ToAnsi(bytes));
  Check(decoded.find('\0') == std::string::npos);
  bool ascii = true;
  for (const char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) Check(decoded == bytes);

  const std::string gbk = AsciiAndHanzi(parts[1]);
  Check(eq::web::UrlDecode(Escape(GbkToUtf8(gbk), parts[2])) == gbk);
  return 0;
}
