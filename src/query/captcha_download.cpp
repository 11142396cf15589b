// The one captcha download behind the window's picture box and the command line, and what
// tells an image from an error page or from a part of an image.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "base/bytes.h"
#include "query/query.h"
#include "web/web.h"

namespace eq::query {
namespace {

bool StartsWith(const Bytes& bytes, std::string_view magic) {
  if (bytes.size() < magic.size()) return false;
  for (std::size_t i = 0; i < magic.size(); ++i) {
    if (bytes[i] != static_cast<unsigned char>(magic[i])) return false;
  }
  return true;
}

std::uint32_t Le16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t Le32(const Bytes& b, std::size_t at) {
  return Le16(b, at) | static_cast<std::uint32_t>(Le16(b, at + 2)) << 16;
}

constexpr std::size_t kBmpFileHeader = 14;
constexpr std::uint32_t kBmpCoreHeader = 12;  // the OS/2 header: 16-bit sides, no compression
constexpr std::uint32_t kBmpInfoHeader = 40;  // and every later header, which begins like it

// The file size field must not say more than came, nor the pixel data run past the end: rows
// padded to four bytes, or for a compressed image its own stated size.
bool IsWholeBmp(const Bytes& b) {
  if (b.size() < kBmpFileHeader + kBmpCoreHeader) return false;
  const std::uint32_t fileSize = Le32(b, 2);
  const std::uint64_t offset = Le32(b, 10);
  const std::uint32_t header = Le32(b, 14);
  std::uint64_t width = 0;
  std::int64_t height = 0;
  std::uint64_t bits = 0;
  std::uint32_t compression = 0;
  std::uint64_t stated = 0;
  if (header == kBmpCoreHeader) {
    width = Le16(b, 18);
    height = Le16(b, 20);
    bits = Le16(b, 24);
  } else if (header >= kBmpInfoHeader && b.size() >= kBmpFileHeader + kBmpInfoHeader) {
    width = Le32(b, 18);
    height = static_cast<std::int32_t>(Le32(b, 22));  // negative: rows top down
    bits = Le16(b, 28);
    compression = Le32(b, 30);
    stated = Le32(b, 34);
  } else {
    return false;
  }
  // 0 no compression, 3 and 6 bit fields: rows of pixels as they are.
  std::uint64_t pixels = stated;
  if (compression == 0 || compression == 3 || compression == 6) {
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    const std::uint64_t rows = static_cast<std::uint64_t>(height < 0 ? -height : height);
    if (stride != 0 && rows > std::numeric_limits<std::uint64_t>::max() / stride / 2) return false;
    pixels = stride * rows;
  }
  return b.size() >= fileSize && b.size() >= offset + pixels;
}

// Passes over a run of data sub-blocks (a length byte, that many bytes, ..., a 0). When the
// bytes end first, `at` is left at or past their end.
void SkipSubBlocks(const Bytes& b, std::size_t& at) {
  while (at < b.size()) {
    const std::size_t length = b[at++];
    if (length == 0) return;
    at += length;
  }
}

// Bytes of a colour table that a flags byte announces, none without its top bit.
std::size_t ColourTable(unsigned char flags) {
  return (flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0;
}

// Header, screen descriptor and table, then extensions (21) and images (2C) up to the trailer.
bool IsWholeGif(const Bytes& b) {
  constexpr std::size_t kScreen = 13;  // "GIF89a", the screen's size, flags, background, aspect
  if (b.size() < kScreen) return false;
  std::size_t at = kScreen + ColourTable(b[10]);
  for (;;) {
    if (at >= b.size()) return false;
    switch (b[at]) {
      case 0x3B:
        return true;
      case 0x21:
        at += 2;  // introducer and label
        SkipSubBlocks(b, at);
        break;
      case 0x2C: {
        constexpr std::size_t kDescriptor = 10;  // separator, position, size, flags
        if (at + kDescriptor > b.size()) return false;
        at += kDescriptor + ColourTable(b[at + kDescriptor - 1]) + 1;  // and the LZW code size
        SkipSubBlocks(b, at);
        break;
      }
      default:
        return false;
    }
  }
}

// Marker segments with their lengths; behind a scan header, the entropy-coded data, where FF
// is only ever followed by 00 (a stuffed FF) or a restart marker; up to the end marker.
bool IsWholeJpeg(const Bytes& b) {
  std::size_t at = 2;  // behind the start marker
  for (;;) {
    if (at + 1 >= b.size() || b[at] != 0xFF) return false;
    const unsigned char marker = b[at + 1];
    if (marker == 0xD9) return true;
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length behind these
      at += 2;
      continue;
    }
    if (at + 3 >= b.size()) return false;
    // A length under 2 lands on the length's own bytes, 00 and 00 or 01: no marker, so no end.
    const std::size_t length = static_cast<std::size_t>(b[at + 2]) << 8 | b[at + 3];
    at += 2 + length;
    if (marker != 0xDA) continue;
    while (at + 1 < b.size() &&
           !(b[at] == 0xFF && b[at + 1] != 0 && !(b[at + 1] >= 0xD0 && b[at + 1] <= 0xD7))) {
      ++at;
    }
  }
}

}  // namespace

ImageKind ImageKindOf(const Bytes& image) {
  if (StartsWith(image, "BM")) return ImageKind::Bmp;
  if (StartsWith(image, "GIF8")) return ImageKind::Gif;
  if (StartsWith(image, "\xFF\xD8\xFF")) return ImageKind::Jpeg;
  return ImageKind::None;
}

std::string_view ImageSuffix(ImageKind kind) {
  switch (kind) {
    case ImageKind::Bmp: return ".bmp";
    case ImageKind::Gif: return ".gif";
    case ImageKind::Jpeg: return ".jpg";
    case ImageKind::None: break;
  }
  return {};
}

bool IsWholeImage(const Bytes& image, ImageKind kind) {
  switch (kind) {
    case ImageKind::Bmp: return IsWholeBmp(image);
    case ImageKind::Gif: return IsWholeGif(image);
    case ImageKind::Jpeg: return IsWholeJpeg(image);
    case ImageKind::None: break;
  }
  return false;
}

CaptchaImage DownloadCaptcha(std::string_view host, const web::FetchLimits& limits) {
  CaptchaImage image;
  try {
    web::Fetched fetched = web::WebRequestWithin(CaptchaUrl(host), limits);
    image.bytes = std::move(fetched.body);
    image.error = std::move(fetched.error);
    image.kind = ImageKindOf(image.bytes);
    if (image.error == web::kEmptyAnswer) {
      image.error = "no captcha image came back";
    } else if (!image.error.empty()) {
      // The client's words, as for a query.
    } else if (image.kind == ImageKind::None) {
      image.error = "what came back for the captcha image is no image";
    } else if (!IsWholeImage(image.bytes, image.kind)) {
      image.error = "the captcha image was cut short: only " +
                    std::to_string(image.bytes.size()) + " bytes of it came";
    }
  } catch (...) {
    image.error = "out of memory";
  }
  return image;
}

}  // namespace eq::query
