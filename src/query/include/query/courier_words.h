// The couriers as people name them, in UTF-8: one row for each courier of the catalogue, in its
// order, with its display name, the site's code for it and the Latin abbreviation people type.
// The command line's courier lookup, its --list and the desktop list's drop-down read this
// table. The window keeps its GBK catalogue (CourierCatalogue, as it always showed it); the
// courier tests hold the two to the same names and codes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "query/query.h"

namespace eq::query {

struct CourierWords {
  std::string_view name;          // the display name ("圆通")
  std::string_view code;          // the site's code, CourierCode of the name ("yuantong")
  std::string_view abbreviation;  // lower case ("yto"); empty for none, as for EMS, its own code
};

inline constexpr std::array<CourierWords, kCourierCount> kCourierWords = {{
    {"EMS", "ems", ""},
    {"圆通", "yuantong", "yto"},
    {"韵达", "yunda", "yd"},
    {"申通", "shentong", "sto"},
    {"顺丰", "shunfeng", "sf"},
    {"中通", "zhongtong", "zto"},
    {"天天", "tiantian", ""},
    {"速尔", "suer", ""},
    {"宅急送", "zhaijisong", "zjs"},
    {"急先达", "jixianda", ""},
    {"全际通", "quanjitong", ""},
    {"全一快递", "quanyikuaidi", ""},
    {"中邮物流", "zhongyouwuliu", ""},
    {"万家物流", "wanjiawuliu", ""},
    {"百福东方", "baifudongfang", ""},
    {"天地华宇", "tiandihuayu", ""},
    {"联邦快递", "lianbangkuaidi", ""},
    {"三态速递", "santaisudi", ""},
    {"盛辉物流", "shenghuiwuliu", ""},
    {"中铁物流", "zhongtiewuliu", ""},
    {"快捷速递", "kuaijiesudi", ""},
    {"新邦物流", "xinbangwuliu", ""},
    {"信丰物流", "xinfengwuliu", ""},
    {"越丰物流", "yuefengwuliu", ""},
    {"远成物流", "yuanchengwuliu", ""},
    {"邮政国内", "youzhengguonei", ""},
}};

// The trade words behind a name. People write a name with one of them that the catalogue
// leaves off (顺丰快递), without the one it has (中铁), or with another (中邮快递 for 中邮物流):
// each such form is an alias of the name.
inline constexpr std::array<std::string_view, 4> kTradeWords = {"快递", "速递", "速运", "物流"};

// A name without the trade word behind it: 顺丰 of 顺丰快递, 中邮 of 中邮物流; the name itself
// when it has none.
std::string_view NameStem(std::string_view name);

// The row of a courier code ("yuantong", exactly as the site spells it); none for an unknown one.
std::optional<int> RowOfCode(std::string_view code);

// The display name of a courier code, or the code itself when no row has it (a list written by
// another version may hold one).
std::string NameOfCode(std::string_view code);

}  // namespace eq::query
