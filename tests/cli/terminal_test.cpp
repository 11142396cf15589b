#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "cli/captcha_draw.h"
#include "platform/temp_file.h"
#include "platform/console.h"

namespace eq::cli {
namespace {


std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

TEST(TempFile, EachOneIsANewFileWithTheBytesGoneWithItsOwner) {
  const Bytes bytes = {'B', 'M', 0, 0xFF, '\n'};
  TempFile::Made madeFirst = TempFile::Create(bytes, ".bmp");
  TempFile::Made madeSecond = TempFile::Create(bytes, ".bmp");
  std::optional<TempFile>& first = madeFirst.file;
  std::optional<TempFile>& second = madeSecond.file;
  ASSERT_TRUE(first && second) << madeFirst.error << madeSecond.error;
  EXPECT_NE(first->path(), second->path());
  EXPECT_EQ(ReadFile(first->path()), std::string("BM\0\xFF\n", 5));
#ifndef _WIN32
  struct stat info {};
  ASSERT_EQ(stat(first->path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);  // nobody else may read or swap it
  EXPECT_EQ(first->path().substr(first->path().size() - 4), ".bmp");
#endif
  const std::string removed = first->path();
  first.reset();
  EXPECT_FALSE(Exists(removed));

  second->Keep();
  const std::string kept = second->path();
  second.reset();
  EXPECT_TRUE(Exists(kept));
  std::remove(kept.c_str());
}

#ifndef _WIN32
TEST(TempFile, AMissingDirectoryIsSaidWithItsName) {
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TMPDIR", "/nonexistent-eq-dir", 1);
  const TempFile::Made made = TempFile::Create({'B', 'M'}, ".bmp");
  const std::string& error = made.error;
  if (old != nullptr) ::setenv("TMPDIR", saved.c_str(), 1); else ::unsetenv("TMPDIR");
  EXPECT_FALSE(made.file);
  EXPECT_NE(error.find("/nonexistent-eq-dir"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}
#endif

// A bottom-up 24-bit BMP of `width` x `height` whose pixel (x, y), y counted from the top, is
// `colour(x, y)` as 0xRRGGBB.
template <typename Colour>
Bytes Bmp(int width, int height, Colour colour) {
  const int rowSize = (width * 3 + 3) / 4 * 4;
  const std::uint32_t dataSize = static_cast<std::uint32_t>(rowSize * height);
  Bytes b;
  const auto u16 = [&](std::uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); };
  const auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
  b.push_back('B');
  b.push_back('M');
  u32(54 + dataSize); u32(0); u32(54);
  u32(40); u32(static_cast<std::uint32_t>(width)); u32(static_cast<std::uint32_t>(height));
  u16(1); u16(24); u32(0); u32(dataSize); u32(2835); u32(2835); u32(0); u32(0);
  for (int y = height - 1; y >= 0; --y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      b.push_back(c & 0xFF);
      b.push_back((c >> 8) & 0xFF);
      b.push_back((c >> 16) & 0xFF);
    }
    for (int pad = width * 3; pad < rowSize; ++pad) b.push_back(0);
  }
  return b;
}

TEST(DrawHalfBlocks, TwoPixelsPerCellInTheirColours) {
  // Rows: red/green, blue/white, black/grey; the odd last row has the terminal's background.
  const std::uint32_t colours[3][2] = {{0xFF0000, 0x00FF00}, {0x0000FF, 0xFFFFFF}, {0, 0x808080}};
  const Bytes image = Bmp(2, 3, [&](int x, int y) { return colours[y][x]; });
  EXPECT_EQ(DrawHalfBlocks(image, 80),
            "\x1b[38;2;255;0;0;48;2;0;0;255m\xE2\x96\x80"
            "\x1b[38;2;0;255;0;48;2;255;255;255m\xE2\x96\x80\x1b[0m\n"
            "\x1b[38;2;0;0;0;49m\xE2\x96\x80"
            "\x1b[38;2;128;128;128;49m\xE2\x96\x80\x1b[0m\n");
}

TEST(DrawHalfBlocks, ShrinksWideImagesToTheColumns) {
  const Bytes image = Bmp(10, 4, [](int x, int) { return x % 2 ? 0xFFFFFFu : 0u; });
  const std::string drawing = DrawHalfBlocks(image, 5);
  // Every second column is kept, and every second row, so one line of five black cells.
  std::string blackCell = "\x1b[38;2;0;0;0;48;2;0;0;0m\xE2\x96\x80";
  std::string line;
  for (int i = 0; i < 5; ++i) line += blackCell;
  EXPECT_EQ(drawing, line + "\x1b[0m\n");
  // One column is still a drawing: one pixel of ten each way, over the terminal's background.
  EXPECT_EQ(DrawHalfBlocks(image, 1), "\x1b[38;2;0;0;0;49m\xE2\x96\x80\x1b[0m\n");
}

TEST(DrawHalfBlocks, WithoutColourInkAndPaperByTheMean) {
  // Columns: ink over ink, ink over paper, paper over ink, paper over paper; an odd third row
  // of ink under the first cell only, with paper below it.
  const std::uint32_t pixels[3][4] = {{0x101010, 0x000000, 0xFFFFFF, 0xF0F0F0},
                                      {0x000000, 0xFFFFFF, 0x202020, 0xFFFFFF},
                                      {0x000000, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}};
  const Bytes image = Bmp(4, 3, [&](int x, int y) { return pixels[y][x]; });
  EXPECT_EQ(DrawHalfBlocks(image, 80, false),
            "\xE2\x96\x88\xE2\x96\x80\xE2\x96\x84 \n"  // █▀▄ and a blank
            "\xE2\x96\x80   \n");                           // ▀ over nothing
  // An image of one shade is all paper: nothing is darker than the mean.
  const Bytes grey = Bmp(2, 2, [](int, int) { return 0x808080u; });
  EXPECT_EQ(DrawHalfBlocks(grey, 80, false), "  \n");
}

TEST(DrawHalfBlocks, NothingForWhatIsNoImageOrTooLarge) {
  EXPECT_EQ(DrawHalfBlocks({}, 80), "");
  EXPECT_EQ(DrawHalfBlocks(Bmp(2, 2, [](int, int) { return 0u; }), 0), "");  // no columns
  const std::string html = "<html>not an image</html>";
  EXPECT_EQ(DrawHalfBlocks(Bytes(html.begin(), html.end()), 80), "");
  Bytes truncated = Bmp(8, 8, [](int, int) { return 0x123456u; });
  truncated.resize(30);  // inside the header
  EXPECT_EQ(DrawHalfBlocks(truncated, 80), "");
  // A header that claims 30000 x 30000 pixels over a few bytes of data.
  Bytes huge = Bmp(1, 1, [](int, int) { return 0u; });
  huge[18] = 0x30; huge[19] = 0x75;  // width 30000
  huge[22] = 0x30; huge[23] = 0x75;  // height 30000
  EXPECT_EQ(DrawHalfBlocks(huge, 80), "");
}

}  // namespace
}  // namespace eq::cli
