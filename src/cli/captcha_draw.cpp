/*
 * Decodes an image held in memory and draws it as lines of half-block characters, each showing two
 * sampled pixels, one above the other. The size in the header is checked first, then the pixels
 * are decoded and sampled at an even step that fits the width into the columns allowed. Without
 * colour, the picture's mean lightness separates ink from paper.
 */
#include "cli/captcha_draw.h"

#include <climits>
#include <cstddef>
#include <string>

#define STBI_NO_STDIO
#define STBI_ONLY_BMP
#define STBI_ONLY_GIF
#define STBI_ONLY_JPEG
#define STBI_MAX_DIMENSIONS 4096
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "base/unique_handle.h"

namespace eq::cli {
namespace {

// Keeps the limit tested in DrawHalfBlocks and the decoder's own from drifting apart.
static_assert(kMaxImageSide == STBI_MAX_DIMENSIONS);

struct PixelsTraits : NullHandleTraits<stbi_uc*> {
  static bool Release(stbi_uc* pixels) {
    stbi_image_free(pixels);
    return true;
  }
};
using Pixels = UniqueHandle<PixelsTraits>;

void AppendColour(std::string& out, const stbi_uc* pixel) {
  out += std::to_string(pixel[0]);
  out += ';';
  out += std::to_string(pixel[1]);
  out += ';';
  out += std::to_string(pixel[2]);
}

// Of 0 to 765: the three channels summed, enough to tell ink from paper.
int Lightness(const stbi_uc* pixel) { return pixel[0] + pixel[1] + pixel[2]; }

}  // namespace

// Gives an empty string for input that is empty, too large, or does not decode, so callers can
// treat that as nothing to draw.
std::string DrawHalfBlocks(const Bytes& image, int maxColumns, bool colour) {
  if (image.empty() || image.size() > INT_MAX || maxColumns < 1) return {};
  const auto size = static_cast<int>(image.size());
  int width = 0, height = 0, channels = 0;
  // The header's claim is checked before any pixel memory is asked for.
  if (!stbi_info_from_memory(image.data(), size, &width, &height, &channels)) return {};
  if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) return {};
  // The last argument asks for three channels whatever the file holds; the factor 3 in `at` relies
  // on it.
  const Pixels pixels(stbi_load_from_memory(image.data(), size, &width, &height, &channels, 3));
  if (!pixels) return {};

  // Rounded up so that a row never exceeds maxColumns: 300 pixels in 120 columns give 419 / 120 =
  // 3, hence 100 characters. A narrower image keeps step 1 and is not enlarged.
  const int step = (width + maxColumns - 1) / maxColumns;
  const auto at = [&](int x, int y) {
    return pixels.get() + (static_cast<std::size_t>(y) * width + x) * 3;
  };
  std::string out;
  if (!colour) {
    long long sum = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) sum += Lightness(at(x, y));
    }
    const long long mean = sum / (static_cast<long long>(width) * height);
    // The bound on y covers a last line with no lower sample. The comparison is strict, so a
    // picture of a single colour comes out blank.
    const auto ink = [&](int x, int y) { return y < height && Lightness(at(x, y)) < mean; };
    for (int y = 0; y < height; y += 2 * step) {
      for (int x = 0; x < width; x += step) {
        const bool upper = ink(x, y), lower = ink(x, y + step);
        out += upper && lower ? "\xE2\x96\x88"  // █
               : upper        ? "\xE2\x96\x80"  // ▀
               : lower        ? "\xE2\x96\x84"  // ▄
                              : " ";
      }
      out += '\n';
    }
    return out;
  }
  for (int y = 0; y < height; y += 2 * step) {
    const bool lower = y + step < height;
    for (int x = 0; x < width; x += step) {
      // The foreground colour paints the upper half of the character, the background colour the
      // lower.
      out += "\x1b[38;2;";
      AppendColour(out, at(x, y));
      if (lower) {
        out += ";48;2;";
        AppendColour(out, at(x, y + step));
      } else {
        out += ";49";  // odd last row: the terminal's own background below
      }
      out += "m\xE2\x96\x80";  // ▀
    }
    // Reset before the line end, so that the last background does not run on into the next line.
    out += "\x1b[0m\n";
  }
  return out;
}

}  // namespace eq::cli
