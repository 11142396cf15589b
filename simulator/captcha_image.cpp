/*
 * Turns a short code into picture bytes, or into deliberately broken ones. DrawCaptcha first
 * renders the code into a mask with one flag per pixel; the encoder for the chosen format then
 * maps that mask to the same two colours and wraps it as BMP, GIF or JPEG. The fault formats build
 * on the BMP code or on random bytes. NewCaptchaCode picks from the same alphabet that indexes the
 * glyph table, so its codes can be drawn in full. The only mutable state kept between calls is the
 * random engine, one per thread.
 */
#include "captcha_image.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include <jpeglib.h>

namespace sim {
namespace {

// The position of a character here is its row in kGlyphs, so both must change together and in the
// same order.
constexpr char kAlphabet[] = "23456789ABCDEFHKMNPRTWXY";
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// Each font pixel becomes a 2 x 2 block, so a 5 x 7 glyph covers 10 x 14 pixels.
constexpr int kScale = 2;
constexpr int kWidth = 60;
constexpr int kHeight = 22;

// One row of a glyph per string, '#' for ink; same order as kAlphabet.
constexpr const char* kGlyphs[][kGlyphHeight] = {
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"####.", "....#", "....#", ".###.", "....#", "....#", "####."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
    {"..#..", ".#.#.", "#...#", "#...#", "#####", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"},  // N
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "##.##", "#...#"},  // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
};
// The alphabet's size counts its closing NUL, hence the minus 1: 25 - 1 = 24 glyphs. This catches
// a missing or extra glyph at compile time, but not a wrong order.
static_assert(sizeof kGlyphs / sizeof kGlyphs[0] == sizeof kAlphabet - 1);

std::mt19937& Rng() {
  // Seeded once per thread, on first use. Being thread_local, the engine needs no lock when
  // several threads ask for codes at once.
  thread_local std::mt19937 rng{std::random_device{}()};
  return rng;
}

// Ink mask, row 0 at the top.
std::vector<bool> Render(std::string_view code) {
  std::vector<bool> ink(kWidth * kHeight, false);
  for (std::size_t c = 0; c < code.size() && c < 4; ++c) {
    const std::string_view alphabet(kAlphabet);
    // The view ends before the NUL of kAlphabet, so a NUL in the code is not found either. A
    // character without a glyph leaves its cell blank, and the later ones keep their places.
    const std::size_t g = alphabet.find(code[c]);
    if (g == std::string_view::npos) continue;
    // Cells are 13 pixels apart: 10 of glyph and 3 of gap. The fourth starts at 5 + 3 * 13 = 44
    // and ends before 54, inside the width of 60; the rows run from 4 to 17, inside the height of
    // 22. A larger scale or more characters would need a larger picture, as the write below has no
    // bounds check.
    const int left = 5 + static_cast<int>(c) * 13;
    const int top = 4;
    for (int y = 0; y < kGlyphHeight; ++y) {
      for (int x = 0; x < kGlyphWidth; ++x) {
        if (kGlyphs[g][y][x] != '#') continue;
        for (int dy = 0; dy < kScale; ++dy)
          for (int dx = 0; dx < kScale; ++dx)
            ink[(top + y * kScale + dy) * kWidth + left + x * kScale + dx] = true;
      }
    }
  }
  return ink;
}

constexpr std::uint8_t kPaper[3] = {0xF0, 0xF0, 0xE0};  // R, G, B
constexpr std::uint8_t kInk[3] = {0x20, 0x30, 0x90};

// Appends the low `bytes` bytes of the value, lowest first, whatever the byte order of the host:
// 2835 is 0x0B13 and goes out as 13 0B 00 00. BMP and GIF both store their numbers this way.
void PutLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

constexpr std::uint32_t kBmpFileHeaderBytes = 14;
constexpr std::uint32_t kBmpInfoHeaderBytes = 40;  // BITMAPINFOHEADER
constexpr std::uint32_t kBmpPixelOffset = kBmpFileHeaderBytes + kBmpInfoHeaderBytes;
constexpr std::uint32_t kPixelsPerMetre = 2835;  // 72 dots per inch

// Writes the two headers, 54 bytes in all, from the sizes it is told and without looking at any
// pixels. That lets the kHuge case claim a picture it does not carry.
std::string BmpHeader(std::int32_t width, std::int32_t height, std::uint32_t pixelBytes) {
  std::string out = "BM";
  PutLe(out, kBmpPixelOffset + pixelBytes, 4);
  PutLe(out, 0, 4);
  PutLe(out, kBmpPixelOffset, 4);
  PutLe(out, kBmpInfoHeaderBytes, 4);
  PutLe(out, static_cast<std::uint32_t>(width), 4);
  // A positive height means that the bottom row comes first, which EncodeBmp has to follow.
  PutLe(out, static_cast<std::uint32_t>(height), 4);
  PutLe(out, 1, 2);   // planes
  PutLe(out, 24, 2);  // bits per pixel
  PutLe(out, 0, 4);   // no compression
  PutLe(out, pixelBytes, 4);
  PutLe(out, kPixelsPerMetre, 4);
  PutLe(out, kPixelsPerMetre, 4);
  PutLe(out, 0, 4);
  PutLe(out, 0, 4);
  return out;
}

std::string EncodeBmp(const std::vector<bool>& ink) {
  // BMP rows are padded to a multiple of 4 bytes. At width 60 a row is 180 bytes and needs no
  // padding; at width 61 it would be 183 and grow to 184.
  const int stride = (kWidth * 3 + 3) / 4 * 4;
  std::string out = BmpHeader(kWidth, kHeight, static_cast<std::uint32_t>(stride * kHeight));
  for (int y = kHeight - 1; y >= 0; --y) {  // bottom-up rows
    std::string row;
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* rgb = ink[y * kWidth + x] ? kInk : kPaper;
      // A BMP pixel is stored blue, green, red, the reverse of the colour arrays.
      row += static_cast<char>(rgb[2]);
      row += static_cast<char>(rgb[1]);
      row += static_cast<char>(rgb[0]);
    }
    row.resize(static_cast<std::size_t>(stride), '\0');
    out += row;
  }
  return out;
}

// GIF with 7-bit literal codes written as 8-bit LZW codes and a clear code often enough that
// the code size never grows: valid LZW, no compression, trivially correct.
std::string EncodeGif(const std::vector<bool>& ink) {
  std::string out = "GIF89a";
  PutLe(out, kWidth, 2);
  PutLe(out, kHeight, 2);
  // The low three bits give the table size as 2^(6+1) = 128, which must match the number of
  // colours written below.
  out += static_cast<char>(0x80 | 0x70 | 0x06);  // global table of 128 entries, 8-bit colour
  out += '\0';                                   // background index
  out += '\0';                                   // aspect
  for (int i = 0; i < 128; ++i) {
    // Only entries 0 and 1 are used by pixels; the others are filled so that the table has its
    // declared length.
    const std::uint8_t* rgb = i == 1 ? kInk : kPaper;
    out.append(reinterpret_cast<const char*>(rgb), 3);
  }
  out += ',';
  PutLe(out, 0, 2);
  PutLe(out, 0, 2);
  PutLe(out, kWidth, 2);
  PutLe(out, kHeight, 2);
  out += '\0';  // no local table, not interlaced
  out += '\x07';  // minimum code size

  // With a minimum code size of 7 the clear code is 2^7 = 128 and the end code the one after it.
  // Codes start out 8 bits wide, so each fits exactly one byte and no bit packing is needed.
  constexpr unsigned char kClear = 128, kEnd = 129;
  std::string codes;
  for (std::size_t i = 0; i < ink.size(); ++i) {
    // A decoder adds about one table entry per code, starting at 130, and would switch to 9-bit
    // codes once the table reaches 256. Clearing after 100 pixels comes before that; an interval
    // much above 120 would break the one byte per code.
    if (i % 100 == 0) codes += static_cast<char>(kClear);
    codes += static_cast<char>(ink[i] ? 1 : 0);
  }
  codes += static_cast<char>(kEnd);
  // Image data travels in blocks with a one-byte length, so 255 is the most a block can hold. The
  // 1320 pixels, 14 clear codes and the end code make 1335 bytes: five full blocks and one of 60.
  for (std::size_t i = 0; i < codes.size(); i += 255) {
    const std::string block = codes.substr(i, 255);
    out += static_cast<char>(block.size());
    out += block;
  }
  out += '\0';  // end of image data
  out += ';';
  return out;
}

std::string EncodeJpeg(const std::vector<bool>& ink) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr jerr;
  // The error handler must be in place before jpeg_create_compress, which may already report
  // through it. The standard handler ends the process on a fatal error, so no failure path is
  // needed here.
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // With a null buffer the library allocates the memory itself and leaves it to the caller to
  // free.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that has to be set first; the quality then
  // adjusts the tables the defaults put in place.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(kWidth * 3);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < kWidth; ++x) {
      const std::uint8_t* rgb = ink[y * kWidth + x] ? kInk : kPaper;
      row[x * 3] = rgb[0];
      row[x * 3 + 1] = rgb[1];
      row[x * 3 + 2] = rgb[2];
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  // Buffer and size are final only after jpeg_finish_compress. The copy is taken before the free,
  // as destroying the compressor does not release this buffer.
  std::string out(reinterpret_cast<char*>(buffer), size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

}  // namespace

// Names match exactly and in lower case; an unknown one gives nullopt, so the caller decides what
// to do about it.
std::optional<ImageFormat> ParseImageFormat(std::string_view name) {
  if (name == "bmp") return ImageFormat::kBmp;
  if (name == "gif") return ImageFormat::kGif;
  if (name == "jpeg" || name == "jpg") return ImageFormat::kJpeg;
  if (name == "garbage") return ImageFormat::kGarbage;
  if (name == "truncated") return ImageFormat::kTruncated;
  if (name == "huge") return ImageFormat::kHuge;
  if (name == "empty") return ImageFormat::kEmpty;
  return std::nullopt;
}

std::string_view ContentTypeOf(ImageFormat format) {
  switch (format) {
    case ImageFormat::kGif: return "image/gif";
    case ImageFormat::kJpeg: return "image/jpeg";
    // Garbage is announced as JPEG although it is none. The truncated, huge and empty formats fall
    // to the default and pass as BMP.
    case ImageFormat::kGarbage: return "image/jpeg";
    default: return "image/bmp";
  }
}

std::string NewCaptchaCode() {
  // Both ends of the range are included, so the bound is 24 - 1 = 23, which leaves out the closing
  // NUL.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kAlphabet - 2);
  std::string code;
  for (int i = 0; i < 4; ++i) code += kAlphabet[pick(Rng())];
  return code;
}

std::string DrawCaptcha(std::string_view code, ImageFormat format) {
  const std::vector<bool> ink = Render(code);
  switch (format) {
    case ImageFormat::kBmp: return EncodeBmp(ink);
    case ImageFormat::kGif: return EncodeGif(ink);
    case ImageFormat::kJpeg: return EncodeJpeg(ink);
    case ImageFormat::kGarbage: {
      std::string out = "<html>not a picture</html>";
      std::uniform_int_distribution<int> byte(0, 255);
      for (int i = 0; i < 200; ++i) out += static_cast<char>(byte(Rng()));
      return out;
    }
    case ImageFormat::kTruncated: {
      const std::string whole = EncodeBmp(ink);
      // A whole BMP is 54 + 180 * 22 = 4014 bytes, so 2007 remain: the headers are intact and
      // still promise all the pixels.
      return whole.substr(0, whole.size() / 2);
    }
    case ImageFormat::kHuge: {
      // Claims 30000 x 30000 pixels (2.7 GB) and carries a few hundred bytes.
      const std::uint32_t claimed = 90000u * 30000u;
      // The claimed size of 2,700,000,000 fits 32 bits only without a sign, hence the unsigned
      // factors. The result is really 354 bytes long.
      return BmpHeader(30000, 30000, claimed) + std::string(300, '\x7F');
    }
    case ImageFormat::kEmpty:
      return {};
  }
  return {};
}

}  // namespace sim
