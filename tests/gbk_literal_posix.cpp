/*
 * Converts test text between UTF-8 and CP936 with iconv, in one call per string, and throws when
 * the converter cannot be opened or the input is invalid.
 */
#include "gbk_literal.h"

#include <iconv.h>

#include <stdexcept>

namespace eq::testing {
namespace {

std::string Convert(const char* to, const char* from, std::string_view input) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string out(input.size() * 4 + 4, '\0');
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("fixture text does not convert");
  // Cuts off the unused tail: "查询" is 6 bytes of UTF-8, so the buffer has 28, 24 stay unused and 4
  // remain.
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace

std::string Gbk(std::string_view utf8) { return Convert("CP936", "UTF-8", utf8); }
std::string Utf8(std::string_view gbk) { return Convert("UTF-8", "CP936", gbk); }

}  // namespace eq::testing
