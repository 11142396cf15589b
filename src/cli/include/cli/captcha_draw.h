// The captcha image drawn in a terminal with half-block characters and 24-bit colours.
#pragma once

#include <string>

#include "base/bytes.h"

namespace eq::cli {

// Images that claim more pixels than this on either side are not decoded.
inline constexpr int kMaxImageSide = 4096;

// UTF-8 text, "\n" line ends: each character cell shows two pixels. In colour the upper one is
// the foreground colour of "▀" and the lower one the background colour; without, each pixel is
// ink or paper, darker or lighter than the image's mean, drawn with "▀", "▄", "█" or a blank.
// Images wider than `maxColumns` are shrunk. Empty when the bytes are no BMP, GIF or JPEG
// image, or too large.
std::string DrawHalfBlocks(const Bytes& image, int maxColumns, bool colour = true);

}  // namespace eq::cli
