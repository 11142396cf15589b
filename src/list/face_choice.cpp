#include "list/face_choice.h"

#include <algorithm>
#include <string_view>

namespace eq::list {

std::vector<std::string> FaceCandidates(const std::vector<FontFace>& faces) {
  std::vector<std::string> candidates;
  const auto add = [&candidates](const std::string& name) {
    if (std::find(candidates.begin(), candidates.end(), name) == candidates.end()) candidates.push_back(name);
  };
  for (const std::string_view wanted : {"Microsoft YaHei UI", "SimSun"}) {
    if (std::any_of(faces.begin(), faces.end(), [&](const FontFace& face) { return face.name == wanted; })) {
      add(std::string(wanted));
    }
  }
  for (const FontFace& face : faces) {
    if (face.chinese && !face.name.empty() && face.name.front() != '@') add(face.name);
  }
  return candidates;
}

std::string ChooseFace(const std::vector<FontFace>& faces) {
  const std::vector<std::string> candidates = FaceCandidates(faces);
  return candidates.empty() ? std::string() : candidates.front();
}

}  // namespace eq::list
