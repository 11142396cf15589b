// Whose number is it: the shapes of couriers' tracking numbers, one table, and the couriers a
// number's shape points to, likeliest first. Shapes are shared (twelve bare digits are used by
// many couriers), so this is a ranking: the site's answer settles it. Texts are UTF-8.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace eq::query {

// One courier whose shape a number has.
struct CourierMatch {
  std::string_view code;   // the site's courier code; for one it does not serve, a code of ours
  std::string_view name;   // as people call it: "中通", "EMS", "邮政国内"
  std::string_view shape;  // the shape that matched: "14 digits, 7[3568]…"
  bool served = true;      // false: a courier that this site does not track
};

struct Ranking {
  // Every courier whose shape the number has, likeliest first, each once (with its best shape).
  std::vector<CourierMatch> ranked;

  // The couriers of the site among them, in the same order: the ones to ask.
  std::vector<CourierMatch> Candidates() const;
  // The courier the number looks likeliest to be, when the site does not track it ("京东"); the
  // candidates behind it share its shape and may still be asked.
  std::optional<CourierMatch> NotServed() const;
};

// The ranking for a number as typed or pasted: spaces, tabs and full-width spaces at either end
// are left out, and letters count in either case. Nothing when no shape fits (a number cut
// short, a fault row of the simulator, text that is no tracking number).
Ranking RankCouriers(std::string_view number);

// The S10 check digit (UPU) of eight serial digits; -1 when they are not eight digits.
int S10CheckDigit(std::string_view serial);

}  // namespace eq::query
