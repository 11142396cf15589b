#include "list_font_win32.h"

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

}  // namespace

std::vector<FontFace> EnumeratedFaces() {
  std::vector<FontFace> faces;
  const win::ScreenDc screen(GetDC(nullptr));
  LOGFONTW every{};
  every.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(screen.get(), &every, &OneFace, reinterpret_cast<LPARAM>(&faces), 0);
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
  // Smoothed, whatever the system's setting: the small sizes of some CJK faces lose their
  // one-pixel strokes without it.
  like.lfQuality = CLEARTYPE_QUALITY;
  ListFont chosen;
  chosen.face = text::ToUtf16(ChooseFace(faces), CP_UTF8);
  if (chosen.face.empty()) {
    chosen.font = win::Font(CreateFontIndirectW(&like));
  } else {
    chosen.font = win::FaceFont(like, chosen.face.c_str(), DEFAULT_CHARSET);
  }
  return chosen;
}

void UseFontOnChildren(HWND window, HFONT font) {
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
}

}  // namespace eq::list
