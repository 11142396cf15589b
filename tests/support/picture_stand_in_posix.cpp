// Test-only, native builds: there is no OLE picture loader here. This stand-in lets the
// portable fetcher run in native tests. It accepts bytes that look like a whole BMP, GIF or
// JPEG file (signature and end checked, nothing decoded) and keeps a heap copy of them as the
// "handle". The real decoder is src/captcha/picture_win32.cpp.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

#include "captcha/captcha.h"

namespace eq::captcha {
namespace {

bool StartsWith(const Bytes& bytes, std::initializer_list<unsigned char> prefix) {
  if (bytes.size() < prefix.size()) return false;
  std::size_t i = 0;
  for (const unsigned char b : prefix) {
    if (bytes[i++] != b) return false;
  }
  return true;
}

bool LooksLikeWholeImage(const Bytes& bytes) {
  const std::size_t n = bytes.size();
  if (StartsWith(bytes, {'B', 'M'}) && n >= 26) {
    const std::uint32_t declared = bytes[2] | bytes[3] << 8 | bytes[4] << 16 |
                                   static_cast<std::uint32_t>(bytes[5]) << 24;
    return declared <= n;
  }
  if (StartsWith(bytes, {'G', 'I', 'F', '8', '7', 'a'}) ||
      StartsWith(bytes, {'G', 'I', 'F', '8', '9', 'a'})) {
    return n > 13 && bytes[n - 1] == 0x3B;
  }
  if (StartsWith(bytes, {0xFF, 0xD8, 0xFF})) {
    return n > 4 && bytes[n - 2] == 0xFF && bytes[n - 1] == 0xD9;
  }
  return false;
}

}  // namespace

bool PictureTraits::Release(PictureHandle picture) {
  delete static_cast<Bytes*>(picture.handle);
  return true;
}

Picture PictureFromBytes(const Bytes& bytes) {
  if (!LooksLikeWholeImage(bytes)) return {};
  Bytes* copy = new (std::nothrow) Bytes;
  if (copy == nullptr) return {};
  try {
    *copy = bytes;
  } catch (...) {
    delete copy;
    return {};
  }
  return Picture(copy, false);
}

}  // namespace eq::captcha
