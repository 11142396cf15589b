#include "list/face_choice.h"

#include <gtest/gtest.h>

namespace eq::list {
namespace {

TEST(FaceChoice, AFaceWithTheChineseGlyphsInTheOrderGiven) {
  struct Case {
    const char* name;
    std::vector<FontFace> faces;
    const char* chosen;
  };
  const Case cases[] = {
      {"a Chinese Windows", {{"Tahoma", false}, {"SimSun", true}, {"Microsoft YaHei UI", true}}, "Microsoft YaHei UI"},
      {"an older Chinese Windows", {{"Tahoma", false}, {"@SimSun", true}, {"SimSun", true}}, "SimSun"},
      // Wine with only the system's CJK font: the first face of the Chinese set, never a vertical one.
      {"a plain prefix", {{"Tahoma", false}, {"@WenQuanYi Micro Hei", true}, {"WenQuanYi Micro Hei", true},
                          {"WenQuanYi Zen Hei", true}}, "WenQuanYi Micro Hei"},
      {"no Chinese face", {{"Tahoma", false}, {"Arial", false}}, ""},
      {"nothing enumerated", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ChooseFace(c.faces), c.chosen);
  }
}

}  // namespace
}  // namespace eq::list
