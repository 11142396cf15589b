// Under Wine: what one WM_SETTEXT costs a multi-line edit control like resultField, with nothing
// of the tool's own code involved (plain Win32, the window's own thread). Each row changes one
// thing against the first, which is built as resultField is. Prints a table; wall-clock ms.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The progress and result texts take turns, so 60 rounds set each of them 30 times.
constexpr int kRounds = 60;

// Seconds from the performance counter. The frequency does not change while the system runs, so
// the static reads it once, at the first call.
double Now() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return static_cast<double>(t.QuadPart) / frequency;
}

// Handles what is queued and returns once nothing is left, without waiting for more. MedianSetText
// calls it outside the timed span, so a repaint left by one text does not fall on the next sample.
void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// GBK: 正在查询！请稍候！
const std::string kProgress =
    "\xD5\xFD\xD4\xDA\xB2\xE9\xD1\xAF\xA3\xA1\xC7\xEB\xC9\xD4\xBA\xF2\xA3\xA1";
// GBK: 2013-01-28 16:20上海市浦东新区公司 已收件 (and four lines like it)
const std::string kResult = [] {
  const std::string line =
      "2013-01-28 16:20\xC9\xCF\xBA\xA3\xCA\xD0\xC6\xD6\xB6\xAB\xD0\xC2\xC7\xF8\xB9\xAB\xCB\xBE "
      "\xD2\xD1\xCA\xD5\xBC\xFE\r\n";
  std::string text;
  for (int i = 0; i < 5; ++i) text += line;
  return text;
}();
const std::string kAsciiProgress = "Querying, please wait";
const std::string kAsciiResult = [] {
  std::string text;
  for (int i = 0; i < 5; ++i) text += "2013-01-28 16:20 Shanghai Pudong office: received\r\n";
  return text;
}();

struct Variant {
  const char* what;
  DWORD style;
  const char* face;  // nullptr: the stock DEFAULT_GUI_FONT
  bool shown;
  bool ascii;
};

// The styles under test only; MedianSetText adds WS_CHILD, WS_VISIBLE and WS_CLIPSIBLINGS to each
// variant.
constexpr DWORD kResultStyle =
    WS_BORDER | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_TABSTOP;

// Builds a fresh window and edit control for the variant, sets the two texts in turn and returns
// the median in seconds.
double MedianSetText(const Variant& v) {
  const HWND top = CreateWindowExA(WS_EX_WINDOWEDGE, "EqEditBench", "edit bench",
                                   WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, 40, 40, 301, 384,
                                   nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  const HWND edit = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | v.style,
                                    18, 124, 258, 200, top, nullptr, GetModuleHandleA(nullptr), nullptr);
  HFONT font = nullptr;
  if (v.face != nullptr) {
    const HDC screen = GetDC(nullptr);
    // A negative height asks for the character height instead of the cell height: 9 pt at 96 dpi
    // gives -12.
    const int height = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    font = CreateFontA(height, 0, 0, 0, 0, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, v.face);
  } else {
    font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  }
  SendMessageA(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (v.shown) {
    ShowWindow(top, SW_SHOW);
    UpdateWindow(top);
  }
  Pump();
  const std::string& first = v.ascii ? kAsciiProgress : kProgress;
  const std::string& second = v.ascii ? kAsciiResult : kResult;
  std::vector<double> samples;
  for (int i = 0; i < kRounds; ++i) {
    const std::string& text = i % 2 == 0 ? first : second;
    const double start = Now();
    // The control belongs to this thread, so SendMessage calls its window procedure directly and
    // returns when the text is set; the span covers that work and no queueing.
    SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    samples.push_back(Now() - start);
    Pump();
  }
  // The control does not own the font set by WM_SETFONT, so the window goes first and the font
  // after it. The stock font is not ours to delete.
  DestroyWindow(top);
  if (v.face != nullptr) DeleteObject(font);
  Pump();
  std::sort(samples.begin(), samples.end());
  // With 60 samples this is index 30, the upper of the two middle values.
  return samples[samples.size() / 2];
}

}  // namespace

int main() {
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = DefWindowProcA;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = "EqEditBench";
  RegisterClassA(&windowClass);

  // The first row is the base; each later row differs from it in one field, so a new row should do
  // the same to stay comparable.
  const Variant variants[] = {
      {"as resultField (SimSun 9 pt, shown)", kResultStyle, "SimSun", true, false},
      {"ASCII text", kResultStyle, "SimSun", true, true},
      {"DEFAULT_GUI_FONT", kResultStyle, nullptr, true, false},
      {"no WS_VSCROLL", kResultStyle & ~WS_VSCROLL, "SimSun", true, false},
      {"window hidden", kResultStyle, "SimSun", false, false},
  };
  std::printf("%-44s %10s\n", "WM_SETTEXT to a multi-line edit (ms)", "median");
  for (const Variant& v : variants) std::printf("%-44s %10.3f\n", v.what, MedianSetText(v) * 1e3);
  return 0;
}
