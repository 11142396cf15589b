// The face the desktop list draws its text in: one that has the Chinese glyphs, on a Chinese
// Windows and on any other, and in a Wine prefix that has only a CJK font of the system's.
// Portable: the window enumerates the faces, this picks.
#pragma once

#include <string>
#include <vector>

namespace eq::list {

struct FontFace {
  std::string name;  // UTF-8, as enumerated
  bool chinese;      // enumerated with GB2312_CHARSET
};

// The faces to try, best first: Microsoft YaHei UI, then SimSun, then every face that
// enumerates with GB2312_CHARSET (vertical "@" faces left out), each once. The window takes the
// first that draws every stroke at its size (list_font_win32.h).
std::vector<std::string> FaceCandidates(const std::vector<FontFace>& faces);
// The first of them; empty when there is none, and the system's own face stays.
std::string ChooseFace(const std::vector<FontFace>& faces);

}  // namespace eq::list
