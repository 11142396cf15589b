// Unix seconds to the calendar's date and time, by arithmetic: gmtime and strftime cost more
// than a row of the list's output around them, and no time zone is looked up.
#pragma once

#include <cstdint>

namespace eq {

struct CivilTime {
  std::int64_t year, month, day, hour, minute, second;
};

// `unixSeconds` as a UTC clock shows it (add the zone's offset first for another zone's).
// Days since 1970 become a civil date counted from 0000-03-01, with March as the year's first
// month so that February's leap day comes last.
constexpr CivilTime CivilFromUnix(std::int64_t unixSeconds) {
  const std::int64_t days =
      unixSeconds >= 0 ? unixSeconds / 86400 : -((-unixSeconds + 86399) / 86400);
  const std::int64_t second = unixSeconds - days * 86400;
  const std::int64_t shifted = days + 719468;
  const std::int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
  const std::int64_t dayOfEra = shifted - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  return {yearOfEra + era * 400 + (month <= 2 ? 1 : 0),
          month,
          dayOfYear - (153 * monthFromMarch + 2) / 5 + 1,
          second / 3600,
          second / 60 % 60,
          second % 60};
}

}  // namespace eq
