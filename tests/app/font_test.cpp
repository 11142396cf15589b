// The result field's own font draws every stroke of a status line. Under Wine the face behind
// "SimSun" is the prefix's choice (scripts/wine-run sets it): one whose small sizes lose every
// one-pixel horizontal stroke turns "2013-01-28" into "2013 01 28" and 已 into a shape with no top.
#include <windows.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "app/control_ids.h"
#include "app/main_window.h"
#include "app/window_driver.h"
#include "gbk_literal.h"

namespace eq::app {
namespace {

using eq::testing::Gbk;

void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// A line drawn black on white into a 32-bit memory bitmap with one font; reads back its ink.
class DrawnLine {
 public:
  DrawnLine(HFONT font, const std::string& text) : text_(text) {
    const HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    oldFont_ = SelectObject(dc_, font);
    SIZE size{};
    GetTextExtentPoint32A(dc_, text.data(), static_cast<int>(text.size()), &size);
    width_ = size.cx + 2 * kMargin;
    height_ = size.cy + 2 * kMargin;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    pixels_ = static_cast<const DWORD*>(bits);
    oldBitmap_ = SelectObject(dc_, bitmap_);
    const RECT all{0, 0, width_, height_};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SetTextColor(dc_, RGB(0, 0, 0));
    SetBkMode(dc_, TRANSPARENT);
    TextOutA(dc_, kMargin, kMargin, text.data(), static_cast<int>(text.size()));
    GdiFlush();
  }
  DrawnLine(const DrawnLine&) = delete;
  DrawnLine& operator=(const DrawnLine&) = delete;
  ~DrawnLine() {
    SelectObject(dc_, oldBitmap_);
    SelectObject(dc_, oldFont_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }

  bool drawn() const { return pixels_ != nullptr && width_ > 2 * kMargin; }

  // Columns of the character that starts at byte `offset` of the text and is `length` bytes.
  std::pair<int, int> Columns(std::size_t offset, std::size_t length) const {
    return {kMargin + Extent(offset), kMargin + Extent(offset + length)};
  }

  // Any channel darker than mid-grey counts: smoothing spreads a thin stroke over two rows, and
  // sub-pixel smoothing colours its edges.
  bool Ink(int x, int y) const {
    const DWORD pixel = pixels_[y * width_ + x];
    return (pixel & 0xFF) < 0xA0 || ((pixel >> 8) & 0xFF) < 0xA0 || ((pixel >> 16) & 0xFF) < 0xA0;
  }

  int InkIn(std::pair<int, int> columns) const {
    int ink = 0;
    for (int y = 0; y < height_; ++y) {
      for (int x = columns.first; x < columns.second; ++x) ink += Ink(x, y);
    }
    return ink;
  }

  // The longest run of ink along the topmost inked row within the columns; 0 when blank.
  int TopRun(std::pair<int, int> columns) const {
    for (int y = 0; y < height_; ++y) {
      int longest = 0;
      int run = 0;
      for (int x = columns.first; x < columns.second; ++x) {
        run = Ink(x, y) ? run + 1 : 0;
        if (run > longest) longest = run;
      }
      if (longest > 0) return longest;
    }
    return 0;
  }

  // The columns as text art, for the failure message.
  std::string Picture(std::pair<int, int> columns) const {
    std::string art;
    for (int y = 0; y < height_; ++y) {
      for (int x = columns.first; x < columns.second; ++x) art += Ink(x, y) ? '#' : '.';
      art += '\n';
    }
    return art;
  }

 private:
  static constexpr int kMargin = 2;

  int Extent(std::size_t bytes) const {
    SIZE size{};
    GetTextExtentPoint32A(dc_, text_.data(), static_cast<int>(bytes), &size);
    return size.cx;
  }

  std::string text_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
  HGDIOBJ oldBitmap_ = nullptr;
  const DWORD* pixels_ = nullptr;
  int width_ = 0;
  int height_ = 0;
};

class ResultFont : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Pump();
    window_ = new MainWindow(GetModuleHandleA(nullptr), "127.0.0.1:9");
    created_ = window_->Create();
    Pump();
  }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
    Pump();
  }
  void SetUp() override { ASSERT_TRUE(created_); }

  static HFONT Font() {
    return reinterpret_cast<HFONT>(SendMessageA(eq::testing::ControlOf(*window_, kResultFieldId), WM_GETFONT, 0, 0));
  }

  static inline MainWindow* window_ = nullptr;
  static inline bool created_ = false;
};

const std::string kLine = Gbk("2013-01-28 已收件");

TEST_F(ResultFont, HyphensHaveInk) {
  ASSERT_NE(Font(), nullptr);
  const DrawnLine line(Font(), kLine);
  ASSERT_TRUE(line.drawn());
  for (const std::size_t offset : {4u, 7u}) {
    const auto hyphen = line.Columns(offset, 1);
    // A hyphen at 9 pt is a stroke at least two pixels long.
    EXPECT_GE(line.InkIn(hyphen), 2) << "the hyphen at byte " << offset << ":\n" << line.Picture(hyphen);
  }
  // The digits beside them have ink whatever the face: the line was drawn at all.
  EXPECT_GT(line.InkIn(line.Columns(0, 4)), 10);
}

TEST_F(ResultFont, TopStrokeOfYiHasInk) {
  ASSERT_NE(Font(), nullptr);
  const DrawnLine line(Font(), kLine);
  ASSERT_TRUE(line.drawn());
  const auto yi = line.Columns(11, 2);  // 已
  // The top of 已 is a horizontal stroke over most of its width; without it the topmost ink is
  // the short stub of the stroke that turns down on the right.
  EXPECT_GE(2 * line.TopRun(yi), yi.second - yi.first) << "已:\n" << line.Picture(yi);
}

}  // namespace
}  // namespace eq::app
