// ImageKindOf and IsWholeImage: any bytes are read without reading past them, the kind follows
// the signature alone, and bytes behind a whole image never make it less whole.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/bytes.h"
#include "fuzz_input.h"
#include "query/query.h"

namespace {

using eq::Bytes;
using eq::fuzz::Check;
using eq::query::ImageKind;

bool Starts(const Bytes& bytes, std::initializer_list<unsigned char> magic) {
  if (bytes.size() < magic.size()) return false;
  std::size_t i = 0;
  for (unsigned char m : magic) {
    if (bytes[i++] != m) return false;
  }
  return true;
}

ImageKind ReferenceKind(const Bytes& bytes) {
  if (Starts(bytes, {'B', 'M'})) return ImageKind::Bmp;
  if (Starts(bytes, {'G', 'I', 'F', '8'})) return ImageKind::Gif;
  if (Starts(bytes, {0xFF, 0xD8, 0xFF})) return ImageKind::Jpeg;
  return ImageKind::None;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Exactly as many bytes as the input, so a read past the end is the sanitizer's to see.
  const Bytes image(data, data + size);
  const ImageKind kind = eq::query::ImageKindOf(image);
  Check(kind == ReferenceKind(image));
  Check(!eq::query::IsWholeImage(image, ImageKind::None));
  const bool whole = eq::query::IsWholeImage(image, kind);
  if (whole) {
    Bytes longer = image;
    longer.insert(longer.end(), {0x00, 0xFF, 0x3B, 0xD9});
    Check(eq::query::IsWholeImage(longer, kind));
  }
  return 0;
}
