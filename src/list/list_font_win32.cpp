#include "list_font_win32.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "text/utf16_win32.h"

namespace eq::list {
namespace {

int CALLBACK OneFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM into) {
  auto& faces = *reinterpret_cast<std::vector<FontFace>*>(into);
  const std::string name = text::FromUtf16(font->lfFaceName, CP_UTF8);
  const bool chinese = font->lfCharSet == GB2312_CHARSET;
  // A face is enumerated once for each of its character sets.
  for (FontFace& known : faces) {
    if (known.name == name) {
      known.chinese = known.chinese || chinese;
      return 1;
    }
  }
  faces.push_back({name, chinese});
  return 1;
}

// The horizontal strokes of a glyph drawn black on white: the runs of pixel rows whose ink
// spans a third of the glyph's width or more.
int StrokeRuns(HDC dc, const std::uint32_t* pixels, int size, wchar_t glyph) {
  RECT all{0, 0, size, size};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  TextOutW(dc, 1, 1, &glyph, 1);
  GdiFlush();
  SIZE cell{};
  GetTextExtentPoint32W(dc, &glyph, 1, &cell);
  int runs = 0;
  bool above = false;
  for (int y = 0; y < size; ++y) {
    int ink = 0;
    for (int x = 0; x < size; ++x) ink += (pixels[y * size + x] & 0xFF) < 0xC0 ? 1 : 0;
    const bool stroke = ink > 0 && ink * 3 >= cell.cx;
    if (stroke && !above) ++runs;
    above = stroke;
  }
  return runs;
}

// Whether the font draws every horizontal stroke of a few glyphs, Chinese and Latin, and the
// hyphen. Where text is
// not smoothed (a plain Wine prefix, a face's gasp table) a CJK face drops one-pixel strokes at
// some sizes and keeps them at others.
bool DrawsWhole(HFONT font) {
  constexpr int kSize = 64;
  const win::ScreenDc screen(GetDC(nullptr));
  const win::MemoryDc dc(CreateCompatibleDC(screen.get()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kSize;
  info.bmiHeader.biHeight = -kSize;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  const win::Bitmap bitmap(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!dc || !bitmap || !bits) return true;  // nothing to tell by: take the font as it is
  const HGDIOBJ oldBitmap = SelectObject(dc.get(), bitmap.get());
  const HGDIOBJ oldFont = SelectObject(dc.get(), font);
  SetTextColor(dc.get(), RGB(0, 0, 0));
  SetBkMode(dc.get(), TRANSPARENT);
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  struct Glyph {
    wchar_t glyph;
    int strokes;
  };
  static constexpr Glyph kGlyphs[] = {{L'一', 1}, {L'二', 2}, {L'三', 3}, {L'于', 2}, {L'王', 3}, {L'工', 2},
                                       {L'E', 3},  {L'F', 2}};
  bool whole = true;
  for (const Glyph& g : kGlyphs) whole = whole && StrokeRuns(dc.get(), pixels, kSize, g.glyph) == g.strokes;
  // The hyphen is shorter than a third of its cell: any ink will do.
  RECT all{0, 0, kSize, kSize};
  FillRect(dc.get(), &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  TextOutW(dc.get(), 1, 1, L"-", 1);
  GdiFlush();
  whole = whole && std::any_of(pixels, pixels + kSize * kSize, [](std::uint32_t p) { return (p & 0xFF) < 0xC0; });
  SelectObject(dc.get(), oldFont);
  SelectObject(dc.get(), oldBitmap);
  return whole;
}

}  // namespace

std::vector<FontFace> EnumeratedFaces() {
  // Only what the choice needs, each asked by name or by the Chinese set: enumerating every face
  // in every set costs tens of milliseconds under Wine, before the first paint.
  std::vector<FontFace> faces;
  const win::ScreenDc screen(GetDC(nullptr));
  for (const wchar_t* named : {L"Microsoft YaHei UI", L"SimSun"}) {
    LOGFONTW one{};
    one.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(one.lfFaceName, named, LF_FACESIZE);
    EnumFontFamiliesExW(screen.get(), &one, &OneFace, reinterpret_cast<LPARAM>(&faces), 0);
  }
  LOGFONTW chinese{};
  chinese.lfCharSet = GB2312_CHARSET;
  EnumFontFamiliesExW(screen.get(), &chinese, &OneFace, reinterpret_cast<LPARAM>(&faces), 0);
  return faces;
}

ListFont MakeListFont(const std::vector<FontFace>& faces) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTW like{};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
    like = metrics.lfMessageFont;
  } else {
    like.lfHeight = -12;
  }
  // Smoothed where the system draws it so, whatever its own setting: the small sizes of some
  // CJK faces lose their one-pixel strokes without it.
  like.lfQuality = CLEARTYPE_QUALITY;
  ListFont chosen;
  std::vector<std::string> candidates = FaceCandidates(faces);
  if (candidates.empty()) candidates.push_back("");  // the message font's own face
  like.lfCharSet = DEFAULT_CHARSET;
  // The message font's size, or the first of a few pixels larger, in the first face that draws
  // every stroke at it; else the first face at the message font's size.
  const LONG wanted = like.lfHeight < 0 ? like.lfHeight : -12;
  for (int larger = 0; larger <= 4 && !chosen.whole; ++larger) {
    for (const std::string& face : candidates) {
      LOGFONTW tried = like;
      tried.lfHeight = wanted - larger;
      if (!face.empty()) lstrcpynW(tried.lfFaceName, text::ToUtf16(face, CP_UTF8).c_str(), LF_FACESIZE);
      win::Font font(CreateFontIndirectW(&tried));
      if (!font) continue;
      const bool whole = DrawsWhole(font.get());
      if (chosen.font && !whole) continue;
      chosen.font = std::move(font);
      chosen.face = text::ToUtf16(face, CP_UTF8);
      chosen.height = -tried.lfHeight;
      chosen.whole = whole;
      if (whole) break;
    }
  }
  return chosen;
}

void UseFontOnChildren(HWND window, HFONT font) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
}

}  // namespace eq::list
