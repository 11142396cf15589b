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

TEST(FaceChoice, EveryChineseFaceIsACandidateOnceAfterTheTwoNamed) {
  const std::vector<FontFace> faces = {{"SimSun", true},         {"Tahoma", false},
                                       {"@SimSun", true},        {"WenQuanYi Zen Hei", true},
                                       {"WenQuanYi Micro Hei", true}, {"Microsoft YaHei UI", true}};
  EXPECT_EQ(FaceCandidates(faces), (std::vector<std::string>{"Microsoft YaHei UI", "SimSun", "WenQuanYi Zen Hei",
                                                             "WenQuanYi Micro Hei"}));
  // A name the system enumerates without the Chinese set is still tried when it is one of the two.
  EXPECT_EQ(FaceCandidates({{"SimSun", false}, {"Arial", false}}), (std::vector<std::string>{"SimSun"}));
  EXPECT_EQ(FaceCandidates({{"Arial", false}}), std::vector<std::string>{});
}

}  // namespace
}  // namespace eq::list
