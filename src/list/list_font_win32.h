// The font of the list, its dialogs and its buttons: the system's message font in a face that
// has the Chinese glyphs (face_choice.h), drawn smooth so that no thin stroke is lost.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "list/face_choice.h"
#include "win/gdi.h"

namespace eq::list {

// The faces the system enumerates, each with whether it has the Chinese character set.
std::vector<FontFace> EnumeratedFaces();

struct ListFont {
  win::Font font;
  std::wstring face;  // the face chosen; empty: the message font's own
};
ListFont MakeListFont(const std::vector<FontFace>& faces);

// Gives every child of `window` the font (a dialog made from a template has its own).
void UseFontOnChildren(HWND window, HFONT font);

}  // namespace eq::list
