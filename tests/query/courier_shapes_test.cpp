#include "query/courier_shapes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gbk_literal.h"
#include "query/query.h"

namespace eq::query {
namespace {

std::vector<std::string> CodesOf(const std::vector<CourierMatch>& matches) {
  std::vector<std::string> codes;
  for (const CourierMatch& match : matches) codes.emplace_back(match.code);
  return codes;
}

// One row of the shape table each, or a boundary of one: the couriers the number points to,
// likeliest first, and the shape the first one matched.
struct ShapeCase {
  const char* name;
  const char* number;
  std::vector<std::string> ranked;  // every courier, not served ones included, in order
  const char* shape;                // the first one's
};

class ShapeCases : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeCases, RanksTheCouriersWhoseShapeItHas) {
  const ShapeCase& c = GetParam();
  const Ranking ranking = RankCouriers(c.number);
  EXPECT_EQ(CodesOf(ranking.ranked), c.ranked);
  ASSERT_FALSE(ranking.ranked.empty());
  EXPECT_EQ(ranking.ranked.front().shape, c.shape);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShapeCases,
    ::testing::Values(
        // Letters that name their courier.
        ShapeCase{"SfTwelve", "SF123456789012", {"shunfeng"}, "SF + 12–13 digits"},
        ShapeCase{"SfThirteen", "SF1343865432107", {"shunfeng"}, "SF + 12–13 digits"},
        ShapeCase{"YtThirteen", "YT5169544100040", {"yuantong"}, "YT + 13 digits"},
        ShapeCase{"YtoDSeries", "D00079319233", {"yuantong"}, "D + 11 digits"},
        ShapeCase{"JtThirteen", "JT5173231646160", {"jitu"}, "JT + 13 digits"},
        ShapeCase{"JdLettersAndDigits", "JDX000033078715", {"jingdong"},
                  "JD + 11–16 letters or digits"},
        ShapeCase{"Deppon", "DPK202252612836", {"debang"}, "DPK + 12 digits"},
        ShapeCase{"TtkThirteen", "TT6600236034657", {"tiantian"}, "TT + 13 digits"},
        ShapeCase{"Suning", "SN0030003615912300", {"suning"}, "SN + 16 digits"},
        // S10: the check digit of 47312482 is 9 (the UPU's own example); EMS before domestic post.
        ShapeCase{"S10CheckFits", "RR473124829CN", {"ems", "youzhengguonei"},
                  "2 letters, 8 digits, check digit, 2 letters (UPU S10)"},
        ShapeCase{"S10CheckOff", "RR473124828CN", {"ems", "youzhengguonei"},
                  "2 letters, 9 digits, 2 letters (UPU S10, the check digit does not fit)"},
        // Any capitals at either end, A and Z included.
        ShapeCase{"S10LettersAToZ", "AZ473124829ZA", {"ems", "youzhengguonei"},
                  "2 letters, 8 digits, check digit, 2 letters (UPU S10)"},
        // 18 digits, 8 first: YTO only.
        ShapeCase{"Eighteen8", "800880930574569338", {"yuantong"}, "18 digits, 8…"},
        // 15 digits.
        ShapeCase{"Fifteen43", "433085175760261", {"yunda", "shentong"}, "15 digits, 4[36]…"},
        ShapeCase{"Fifteen46", "463431409940372", {"yunda", "shentong"}, "15 digits, 4[36]…"},
        ShapeCase{"Fifteen77", "773027491214552", {"shentong", "yunda"}, "13–15 digits, 77…"},
        ShapeCase{"Fifteen55", "557004121149743", {"baishi", "yunda", "shentong"}, "15 digits, 55…"},
        ShapeCase{"FifteenOther", "123456789012345", {"yunda", "shentong"}, "15 digits"},
        // 14 digits: ZTO's and BEST's series.
        ShapeCase{"Fourteen73", "73107299621348", {"zhongtong", "baishi"}, "14 digits, 7[3568]…"},
        ShapeCase{"Fourteen78", "78636098066239", {"zhongtong", "baishi"}, "14 digits, 7[3568]…"},
        ShapeCase{"Fourteen70", "70117838466930", {"baishi", "zhongtong"}, "14 digits, 7[0-2]…"},
        ShapeCase{"Fourteen5", "50442951903914", {"baishi", "zhongtong"}, "14 digits, 5…"},
        ShapeCase{"Fourteen74", "74000000000000", {"zhongtong", "baishi"}, "14 digits"},
        ShapeCase{"Fourteen77", "77316523125896", {"shentong", "zhongtong", "baishi"},
                  "13–15 digits, 77…"},
        // 13 digits.
        ShapeCase{"Thirteen33", "3323474618203", {"shentong", "yunda", "youzhengguonei", "ems"},
                  "13 digits, 33…"},
        ShapeCase{"Thirteen3", "3809010196532", {"yunda", "shentong", "youzhengguonei", "ems"},
                  "13 digits, 3…"},
        ShapeCase{"Thirteen10", "1015898666405", {"ems", "yunda", "shentong", "youzhengguonei"},
                  "13 digits, 1[01]…"},
        ShapeCase{"Thirteen11", "1199965242414", {"ems", "youzhengguonei", "yunda", "shentong"},
                  "13 digits, 1[01]…"},
        ShapeCase{"Thirteen12", "1207119765021", {"youzhengguonei", "yunda", "shentong", "ems"},
                  "13 digits, 1[12]…"},
        ShapeCase{"Thirteen50", "5042260908504", {"ems", "yunda", "shentong", "youzhengguonei"},
                  "13 digits, 5[01]…"},
        ShapeCase{"Thirteen97", "9745531155532", {"ems", "yunda", "shentong", "youzhengguonei"},
                  "13 digits, 9[5-7]…"},
        ShapeCase{"Thirteen98", "9862325358361", {"youzhengguonei", "yunda", "shentong", "ems"},
                  "13 digits, 9[89]…"},
        ShapeCase{"Thirteen77", "7704224152150", {"shentong", "yunda", "youzhengguonei", "ems"},
                  "13–15 digits, 77…"},
        ShapeCase{"ThirteenOther", "2000000000000", {"yunda", "shentong", "youzhengguonei", "ems"},
                  "13 digits"},
        // 12 digits, the most shared length.
        ShapeCase{"Twelve668", "668309355849",
                  {"shentong", "tiantian", "zhongtong", "yuantong", "shunfeng", "baishi", "yousu",
                   "lianbangkuaidi", "kuaijiesudi", "suer"},
                  "12 digits, [2-9]68…"},
        ShapeCase{"Twelve0", "016206190704",
                  {"shunfeng", "yuantong", "shentong", "baishi", "yousu", "zhongtong", "tiantian",
                   "lianbangkuaidi", "kuaijiesudi", "suer"},
                  "12 digits, 0…"},
        ShapeCase{"Twelve55", "550000468643",
                  {"tiantian", "yuantong", "shentong", "shunfeng", "baishi", "yousu", "zhongtong",
                   "lianbangkuaidi", "kuaijiesudi", "suer"},
                  "12 digits, 5[5-8]…"},
        ShapeCase{"Twelve66", "667300323472",
                  {"tiantian", "zhongtong", "yuantong", "shentong", "shunfeng", "baishi", "yousu",
                   "lianbangkuaidi", "kuaijiesudi", "suer"},
                  "12 digits, 66…"},
        ShapeCase{"Twelve4", "454244690951",
                  {"zhongtong", "yuantong", "shentong", "shunfeng", "baishi", "yousu", "tiantian",
                   "lianbangkuaidi", "kuaijiesudi", "suer"},
                  "12 digits, [3467]…"},
        ShapeCase{"Twelve1", "118115868416",
                  {"yuantong", "shentong", "shunfeng", "baishi", "yousu", "zhongtong", "tiantian",
                   "lianbangkuaidi", "kuaijiesudi", "suer"},
                  "12 digits"},
        // 11 digits: JD's older numbers; BEST's begin 1.
        ShapeCase{"Eleven2", "47258833029", {"jingdong"}, "11 digits, [2-9]…"},
        ShapeCase{"Eleven1", "10951627046", {"baishi", "jingdong"}, "11 digits, 1…"},
        // 10 digits: the simulator's sample numbers have this shape.
        ShapeCase{"Ten", "1234567890", {"debang", "zhaijisong", "yuantong"}, "10 digits"}),
    [](const auto& info) { return info.param.name; });

// Numbers with no shape, and ones that come close to a shape but miss it.
TEST(CourierShapesTest, GivesNothingWhereNoShapeFits) {
  for (const char* number : {"", "123", "中通", "F-GROW-1234567890", "F-DELAY-500-1234567890",
                             "SF12345678901", "SF12345678901234", "SF1234567890AB", "YT123456789012",
                             "JT12345678901234", "DPK1234567890", "123456789", "1234567890123456",
                             "900880930574569338", "RR47312482CN", "R1473124829CN", "RR473124829C1",
                             "1234 5678 9012", "SN00300036159123"}) {
    EXPECT_TRUE(RankCouriers(number).ranked.empty()) << number;
  }
}

TEST(CourierShapesTest, LeavesOutSpacesAtEitherEndAndReadsLettersInEitherCase) {
  const std::vector<std::string> sf = {"shunfeng"};
  EXPECT_EQ(CodesOf(RankCouriers("sf1343865432107").ranked), sf);
  EXPECT_EQ(CodesOf(RankCouriers(" \tSF1343865432107\t ").ranked), sf);
  EXPECT_EQ(CodesOf(RankCouriers("\xE3\x80\x80SF1343865432107\xE3\x80\x80").ranked), sf);
  EXPECT_EQ(CodesOf(RankCouriers("az473124829za").ranked),
            (std::vector<std::string>{"ems", "youzhengguonei"}));
  EXPECT_EQ(CodesOf(RankCouriers("jdx000033078715").ranked), std::vector<std::string>{"jingdong"});
}

TEST(CourierShapesTest, ACourierTheSiteDoesNotTrackIsToldAndNotAsked) {
  const Ranking jt = RankCouriers("JT5173231646160");
  ASSERT_TRUE(jt.NotServed());
  EXPECT_EQ(jt.NotServed()->name, "极兔");
  EXPECT_FALSE(jt.NotServed()->served);
  EXPECT_TRUE(jt.Candidates().empty());

  for (const auto& [number, name] : std::map<std::string, std::string>{
           {"JDX024407261700", "京东"}, {"DPK364112047425", "德邦"}, {"1234567890", "德邦"},
           {"70117838466930", "百世"}, {"SN0030003615912300", "苏宁"}}) {
    const Ranking ranking = RankCouriers(number);
    ASSERT_TRUE(ranking.NotServed()) << number;
    EXPECT_EQ(ranking.NotServed()->name, name) << number;
  }

  // Behind BEST's 70 series: ZTO, which shares the length, may still be asked.
  EXPECT_EQ(CodesOf(RankCouriers("70117838466930").Candidates()), std::vector<std::string>{"zhongtong"});
  // A served courier first: nothing to tell, and the others behind it are left out of the asking.
  const Ranking zto = RankCouriers("73107299621348");
  EXPECT_FALSE(zto.NotServed());
  EXPECT_EQ(CodesOf(zto.Candidates()), std::vector<std::string>{"zhongtong"});
  EXPECT_EQ(zto.Candidates().front().name, "中通");
  EXPECT_EQ(zto.Candidates().front().shape, "14 digits, 7[3568]…");
  EXPECT_FALSE(RankCouriers("").NotServed());
}

// Every served courier is one of the catalogue's, under its code and its UTF-8 name.
TEST(CourierShapesTest, ServedCouriersAreTheCataloguesOwn) {
  std::map<std::string, std::string> catalogue;  // code -> UTF-8 name
  for (const std::string_view name : CourierCatalogue) {
    catalogue[CourierCode(name)] = eq::testing::Utf8(std::string(name));
  }
  for (const char* number : {"668309355849", "3809010196532", "1234567890", "RR473124829CN",
                             "433085175760261", "73107299621348", "TT6600236034657"}) {
    for (const CourierMatch& match : RankCouriers(number).Candidates()) {
      ASSERT_TRUE(catalogue.count(std::string(match.code))) << match.code;
      EXPECT_EQ(catalogue[std::string(match.code)], match.name) << match.code;
    }
  }
}

TEST(S10CheckDigitTest, WeighsTheEightDigits) {
  EXPECT_EQ(S10CheckDigit("47312482"), 9);  // sum 200, 11 - 2
  EXPECT_EQ(S10CheckDigit("00000000"), 5);  // 11 - 0 = 11 gives 5
  EXPECT_EQ(S10CheckDigit("02000000"), 0);  // 12: 11 - 1 = 10 gives 0
  EXPECT_EQ(S10CheckDigit("00000001"), 4);  // 7: 11 - 7
  EXPECT_EQ(S10CheckDigit("10000000"), 3);  // 8: 11 - 8
  EXPECT_EQ(S10CheckDigit("01276124"), 2);
  EXPECT_EQ(S10CheckDigit("4731248"), -1);
  EXPECT_EQ(S10CheckDigit("473124829"), -1);
  EXPECT_EQ(S10CheckDigit("4731248A"), -1);
}

// The real numbers of the fixture, each with the courier it belongs to, split by a fixed rule:
// of each courier's numbers in file order, the 1st, 3rd, 5th … are those the table was written
// from, the 2nd, 4th, 6th … those that judge it.
struct RealNumber {
  std::string number;
  std::string courier;  // as the fixture names it
  bool judging;
};

std::vector<RealNumber> ReadRealNumbers() {
  std::ifstream in(EQ_COURIER_NUMBERS);
  std::vector<RealNumber> numbers;
  std::map<std::string, int> seen;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line.front() == '#') continue;
    std::istringstream fields(line);
    RealNumber real;
    std::getline(fields, real.number, '\t');
    std::getline(fields, real.courier, '\t');
    real.judging = seen[real.courier]++ % 2 == 1;
    numbers.push_back(real);
  }
  return numbers;
}

// The fixture calls domestic post 邮政; the table and the catalogue 邮政国内.
bool IsCourier(const CourierMatch& match, const std::string& courier) {
  return match.name == courier || (courier == "邮政" && match.code == "youzhengguonei");
}

struct Figures {
  int count = 0, first = 0, firstThree = 0;
};

Figures Judge(const std::vector<RealNumber>& numbers, bool judging) {
  Figures figures;
  for (const RealNumber& real : numbers) {
    if (real.judging != judging) continue;
    const std::vector<CourierMatch> ranked = RankCouriers(real.number).ranked;
    ++figures.count;
    for (std::size_t i = 0; i < ranked.size() && i < 3; ++i) {
      if (!IsCourier(ranked[i], real.courier)) continue;
      if (i == 0) ++figures.first;
      ++figures.firstThree;
    }
  }
  return figures;
}

void Print(const char* half, const Figures& f) {
  std::printf("ranking on %s: first candidate right %d of %d (%.0f%%), right among the first three "
              "%d of %d (%.0f%%)\n",
              half, f.first, f.count, 100.0 * f.first / f.count, f.firstThree, f.count,
              100.0 * f.firstThree / f.count);
}

TEST(CourierRankingTest, FindsTheCourierOfRealNumbersItWasNotWrittenFrom) {
  const std::vector<RealNumber> numbers = ReadRealNumbers();
  ASSERT_EQ(numbers.size(), 129U) << "the fixture " << EQ_COURIER_NUMBERS;
  const Figures judged = Judge(numbers, true);
  Print("the judging half", judged);
  Print("the half the table was written from", Judge(numbers, false));
  EXPECT_GE(judged.first * 10, judged.count * 7);        // most: seven in ten at least
  EXPECT_GE(judged.firstThree * 100, judged.count * 95);  // nearly all
}

}  // namespace
}  // namespace eq::query
