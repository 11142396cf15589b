// The font of the list, its dialogs and its buttons: the system's message font in a face that
// has the Chinese glyphs (face_choice.h), at its size or, where that size loses thin strokes,
// a pixel or a few larger.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "list/face_choice.h"
#include "win/gdi.h"

namespace eq::list {

// The faces the choice looks at: the two it names, when the system has them, and those that
// enumerate with the Chinese character set, each with whether it has that set.
std::vector<FontFace> EnumeratedFaces();

struct ListFont {
  win::Font font;
  std::wstring face;  // the face chosen; empty: the message font's own
  int height = 0;     // in pixels
  bool whole = false;  // it draws every stroke of the test glyphs at that height
};
ListFont MakeListFont(const std::vector<FontFace>& faces);

// Gives every child of `window` the font (a dialog made from a template has its own).
void UseFontOnChildren(HWND window, HFONT font);

}  // namespace eq::list
