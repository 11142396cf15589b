// The table of number shapes. Each row is one shape a courier prints, with why it points to that
// courier; docs/courier-shapes.md says where the rules come from and how shared shapes rank.
#include "query/courier_shapes.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace eq::query {
namespace {

struct Courier {
  std::string_view code;
  std::string_view name;
  bool served;
};

// Largest first, by parcels a year: between two shapes of the same strength, the courier that
// carries more parcels is the likelier owner of a number.
enum Id : std::size_t {
  kZhongtong, kYuantong, kYunda, kShentong, kJitu, kShunfeng, kYouzheng, kJingdong, kEms,
  kBaishi, kDebang, kYousu, kTiantian, kSuning, kZhaijisong, kLianbang, kKuaijie, kSuer,
};

// The served ones by the site's codes; the others by the toneless pinyin of their names, as the
// site makes its codes.
constexpr Courier kCouriers[] = {
    {"zhongtong", "中通", true},
    {"yuantong", "圆通", true},
    {"yunda", "韵达", true},
    {"shentong", "申通", true},
    {"jitu", "极兔", false},
    {"shunfeng", "顺丰", true},
    {"youzhengguonei", "邮政国内", true},
    {"jingdong", "京东", false},
    {"ems", "EMS", true},
    {"baishi", "百世", false},
    {"debang", "德邦", false},
    {"yousu", "优速", false},
    {"tiantian", "天天", true},
    {"suning", "苏宁", false},
    {"zhaijisong", "宅急送", true},
    {"lianbangkuaidi", "联邦快递", true},
    {"kuaijiesudi", "快捷速递", true},
    {"suer", "速尔", true},
};

// How strongly a shape says its courier.
constexpr int kOwnLetters = 9;  // letters that only this courier prints before its digits
constexpr int kOwnForm = 8;     // a form only it uses, not quite whole (one letter; a check digit off)
constexpr int kOwnLength = 7;   // a length and beginning that no other courier is known to use
constexpr int kHabit = 6;       // digits its numbers begin with, in a length that others share
constexpr int kLeaning = 5;     // a beginning it shares with one or two others
constexpr int kFirstDigit = 4;  // a first digit that it uses more than the others do
constexpr int kShare = 3;       // the length, which it uses widely
constexpr int kLength = 2;      // the length alone

enum class Form {
  Digits,            // letters (if any), then digits only
  LettersOrDigits,   // letters, then capitals and digits
  S10,               // two letters, eight digits, their check digit, two letters
  S10CheckOff,       // the same, with a check digit that does not fit
};

struct Row {
  Id courier;
  Form form;
  std::string_view letters;  // what the number begins with before its digits
  int fewest, most;          // digits (or characters) behind the letters
  std::string_view lead;     // what they begin with: digits and [..] classes
  int strength;
};

constexpr Row kRows[] = {
    // Letters: each names its courier.
    {kShunfeng, Form::Digits, "SF", 12, 13, "", kOwnLetters},      // SF's own waybills
    {kYuantong, Form::Digits, "YT", 13, 13, "", kOwnLetters},      // YTO's electronic waybills
    {kYuantong, Form::Digits, "D", 11, 11, "", kOwnForm},          // YTO's older D-series
    {kJitu, Form::Digits, "JT", 13, 13, "", kOwnLetters},          // J&T Express
    {kJingdong, Form::LettersOrDigits, "JD", 11, 16, "", kOwnLetters},  // JD, JDV…, JDX…
    {kDebang, Form::Digits, "DPK", 12, 12, "", kOwnLetters},       // Deppon express
    {kTiantian, Form::Digits, "TT", 13, 13, "", kOwnLetters},      // TTK's electronic waybills
    {kSuning, Form::Digits, "SN", 16, 16, "", kOwnLetters},        // Suning logistics
    // UPU S10, the post's international form (China Post's in China): EMS tracks every item of
    // it, domestic post its own. The check digit confirms it; one off is a slip or a made-up
    // example, but the letters still give the form.
    {kEms, Form::S10, "", 9, 9, "", kOwnLetters},
    {kYouzheng, Form::S10, "", 9, 9, "", kOwnForm},
    {kEms, Form::S10CheckOff, "", 9, 9, "", kOwnForm},
    {kYouzheng, Form::S10CheckOff, "", 9, 9, "", kOwnLength},

    // 18 digits: YTO's current numbers, 8 first.
    {kYuantong, Form::Digits, "", 18, 18, "8", kOwnLength},

    // 15 digits: Yunda's 43 and 46 series; STO shares 43. STO's 77 series runs 13 to 15.
    {kYunda, Form::Digits, "", 15, 15, "4[36]", kHabit},
    {kShentong, Form::Digits, "", 15, 15, "43", kLeaning},
    {kShentong, Form::Digits, "", 13, 15, "77", kHabit},
    {kBaishi, Form::Digits, "", 15, 15, "55", kLeaning},
    {kYunda, Form::Digits, "", 15, 15, "", kLength},
    {kShentong, Form::Digits, "", 15, 15, "", kLength},

    // 14 digits: ZTO's 73, 75, 76 and 78 series; BEST's begin 50 to 59 or 70 to 72.
    {kZhongtong, Form::Digits, "", 14, 14, "7[3568]", kHabit},
    {kBaishi, Form::Digits, "", 14, 14, "7[0-2]", kHabit},
    {kBaishi, Form::Digits, "", 14, 14, "5", kLeaning},
    {kZhongtong, Form::Digits, "", 14, 14, "", kShare},
    {kBaishi, Form::Digits, "", 14, 14, "", kShare},

    // 13 digits: Yunda's mostly begin 3, STO's 33; EMS's domestic ones 10, 11, 50, 51, 95 to 97;
    // domestic post's parcels 98 and 99, and 11 or 12.
    {kShentong, Form::Digits, "", 13, 13, "33", kHabit},
    {kYunda, Form::Digits, "", 13, 13, "3", kLeaning},
    {kEms, Form::Digits, "", 13, 13, "1[01]", kHabit},
    {kEms, Form::Digits, "", 13, 13, "5[01]", kLeaning},
    {kEms, Form::Digits, "", 13, 13, "9[5-7]", kLeaning},
    {kYouzheng, Form::Digits, "", 13, 13, "9[89]", kHabit},
    {kYouzheng, Form::Digits, "", 13, 13, "1[12]", kFirstDigit},
    {kYunda, Form::Digits, "", 13, 13, "", kShare},
    {kEms, Form::Digits, "", 13, 13, "", kLength},
    {kYouzheng, Form::Digits, "", 13, 13, "", kLength},
    {kShentong, Form::Digits, "", 13, 13, "", kLength},

    // 12 digits, the most shared length. STO's older series carry 68 behind their first digit;
    // only SF's begin 0; TTK's begin 55 to 58 or 66; ZTO's 3, 4, 6 or 7.
    {kShentong, Form::Digits, "", 12, 12, "[2-9]68", kHabit},
    {kShunfeng, Form::Digits, "", 12, 12, "0", kHabit},
    {kTiantian, Form::Digits, "", 12, 12, "5[5-8]", kLeaning},
    {kTiantian, Form::Digits, "", 12, 12, "66", kLeaning},
    {kZhongtong, Form::Digits, "", 12, 12, "[3467]", kFirstDigit},
    {kYuantong, Form::Digits, "", 12, 12, "", kShare},
    {kShentong, Form::Digits, "", 12, 12, "", kShare},
    {kShunfeng, Form::Digits, "", 12, 12, "", kShare},
    {kBaishi, Form::Digits, "", 12, 12, "", kShare},
    {kYousu, Form::Digits, "", 12, 12, "", kShare},
    {kZhongtong, Form::Digits, "", 12, 12, "", kLength},
    {kTiantian, Form::Digits, "", 12, 12, "", kLength},
    {kLianbang, Form::Digits, "", 12, 12, "", kLength},  // FedEx Express
    {kKuaijie, Form::Digits, "", 12, 12, "", kLength},
    {kSuer, Form::Digits, "", 12, 12, "", kLength},

    // 11 digits: JD's older numbers; BEST's begin 1.
    {kJingdong, Form::Digits, "", 11, 11, "[2-9]", kLeaning},
    {kBaishi, Form::Digits, "", 11, 11, "1", kLeaning},
    {kJingdong, Form::Digits, "", 11, 11, "", kLength},

    // 10 digits: Deppon's older numbers, ZJS's, and YTO's of long ago.
    {kDebang, Form::Digits, "", 10, 10, "", kLeaning},
    {kZhaijisong, Form::Digits, "", 10, 10, "", kFirstDigit},
    {kYuantong, Form::Digits, "", 10, 10, "", kLength},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

// Whether `text` begins with `lead`: its digits one for one, a [..] class (ranges a-b) for one.
bool BeginsWith(std::string_view text, std::string_view lead) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < lead.size(); ++i, ++at) {
    if (at >= text.size()) return false;
    const char c = text[at];
    if (lead[i] != '[') {
      if (c != lead[i]) return false;
      continue;
    }
    bool in = false;
    for (++i; i < lead.size() && lead[i] != ']'; ++i) {
      if (i + 2 < lead.size() && lead[i + 1] == '-' && lead[i + 2] != ']') {
        in = in || (c >= lead[i] && c <= lead[i + 2]);
        i += 2;
      } else {
        in = in || c == lead[i];
      }
    }
    if (!in) return false;
  }
  return true;
}

bool AllOf(std::string_view text, bool (*fits)(char)) {
  return std::all_of(text.begin(), text.end(), fits);
}
bool IsDigitOrCapital(char c) { return IsDigit(c) || IsCapital(c); }

// Two letters, nine digits, two letters.
bool HasS10Form(std::string_view n) {
  return n.size() == 13 && AllOf(n.substr(0, 2), IsCapital) && AllOf(n.substr(2, 9), IsDigit) &&
         AllOf(n.substr(11), IsCapital);
}

bool HasS10Check(std::string_view n) { return S10CheckDigit(n.substr(2, 8)) == n[10] - '0'; }

bool Fits(const Row& row, std::string_view n) {
  switch (row.form) {
    case Form::S10:
      return HasS10Form(n) && HasS10Check(n);
    case Form::S10CheckOff:
      return HasS10Form(n) && !HasS10Check(n);
    case Form::Digits:
    case Form::LettersOrDigits:
      break;
  }
  if (n.substr(0, row.letters.size()) != row.letters) return false;
  const std::string_view rest = n.substr(row.letters.size());
  const auto count = static_cast<int>(rest.size());
  if (count < row.fewest || count > row.most) return false;
  if (!AllOf(rest, row.form == Form::Digits ? IsDigit : IsDigitOrCapital)) return false;
  return BeginsWith(rest, row.lead);
}

std::string Count(const Row& row, std::string_view what) {
  std::string text = std::to_string(row.fewest);
  if (row.most != row.fewest) text += "–" + std::to_string(row.most);
  return text + " " + std::string(what);
}

// The row as people read it: "14 digits, 7[3568]…", "SF + 12–13 digits".
std::string ShapeText(const Row& row) {
  switch (row.form) {
    case Form::S10:
      return "2 letters, 8 digits, check digit, 2 letters (UPU S10)";
    case Form::S10CheckOff:
      return "2 letters, 9 digits, 2 letters (UPU S10, the check digit does not fit)";
    case Form::Digits:
    case Form::LettersOrDigits:
      break;
  }
  std::string text;
  if (!row.letters.empty()) text = std::string(row.letters) + " + ";
  text += Count(row, row.form == Form::Digits ? "digits" : "letters or digits");
  if (!row.lead.empty()) text += ", " + std::string(row.lead) + "…";
  return text;
}

const std::vector<std::string>& ShapeTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> made;
    for (const Row& row : kRows) made.push_back(ShapeText(row));
    return made;
  }();
  return texts;
}

constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";  // U+3000

// The number without spaces, tabs and full-width spaces at either end, its letters capitals.
std::string Trimmed(std::string_view number) {
  for (;;) {
    if (number.starts_with(' ') || number.starts_with('\t')) {
      number.remove_prefix(1);
    } else if (number.starts_with(kFullWidthSpace)) {
      number.remove_prefix(kFullWidthSpace.size());
    } else if (number.ends_with(' ') || number.ends_with('\t')) {
      number.remove_suffix(1);
    } else if (number.ends_with(kFullWidthSpace)) {
      number.remove_suffix(kFullWidthSpace.size());
    } else {
      break;
    }
  }
  std::string upper(number);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

}  // namespace

int S10CheckDigit(std::string_view serial) {
  constexpr std::array<int, 8> kWeights = {8, 6, 4, 2, 3, 5, 9, 7};
  if (serial.size() != kWeights.size() || !AllOf(serial, IsDigit)) return -1;
  int sum = 0;
  for (std::size_t i = 0; i < kWeights.size(); ++i) sum += (serial[i] - '0') * kWeights[i];
  const int check = 11 - sum % 11;
  if (check == 10) return 0;
  if (check == 11) return 5;
  return check;
}

Ranking RankCouriers(std::string_view number) {
  const std::string n = Trimmed(number);
  struct Best {
    int strength = 0;
    std::size_t row = 0;
  };
  std::array<Best, std::size(kCouriers)> best{};
  for (std::size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    if (row.strength > best[row.courier].strength && Fits(row, n)) best[row.courier] = {row.strength, i};
  }
  std::vector<std::size_t> order;
  for (std::size_t c = 0; c < best.size(); ++c) {
    if (best[c].strength > 0) order.push_back(c);
  }
  // Stronger first; the larger courier first between equals (the couriers' own order).
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return best[a].strength > best[b].strength; });
  Ranking ranking;
  for (const std::size_t c : order) {
    const Courier& courier = kCouriers[c];
    ranking.ranked.push_back({courier.code, courier.name, ShapeTexts()[best[c].row], courier.served});
  }
  return ranking;
}

std::vector<CourierMatch> Ranking::Candidates() const {
  std::vector<CourierMatch> served;
  for (const CourierMatch& match : ranked) {
    if (match.served) served.push_back(match);
  }
  return served;
}

std::optional<CourierMatch> Ranking::NotServed() const {
  if (ranked.empty() || ranked.front().served) return std::nullopt;
  return ranked.front();
}

}  // namespace eq::query
