#include "list/face_choice.h"

#include <algorithm>
#include <string_view>

namespace eq::list {

std::string ChooseFace(const std::vector<FontFace>& faces) {
  for (const std::string_view wanted : {"Microsoft YaHei UI", "SimSun"}) {
    if (std::any_of(faces.begin(), faces.end(), [&](const FontFace& face) { return face.name == wanted; })) {
      return std::string(wanted);
    }
  }
  for (const FontFace& face : faces) {
    if (face.chinese && !face.name.empty() && face.name.front() != '@') return face.name;
  }
  return {};
}

}  // namespace eq::list
