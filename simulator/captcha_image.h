// Captcha pictures: a 4-character code drawn with a small built-in font.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sim {

enum class ImageFormat { kBmp, kGif, kJpeg, kGarbage, kTruncated, kHuge, kEmpty };

std::optional<ImageFormat> ParseImageFormat(std::string_view name);
std::string_view ContentTypeOf(ImageFormat format);

// A fresh random code from characters that cannot be mistaken for each other.
std::string NewCaptchaCode();

// The encoded picture of `code`; the fault formats give bytes no decoder should accept whole.
std::string DrawCaptcha(std::string_view code, ImageFormat format);

}  // namespace sim
