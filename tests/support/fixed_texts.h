// Test-only: the window's fixed texts and the catalogue rows that several test files check
// against, written once (UTF-8 here; Gbk() them). They restate the program's values on purpose:
// a test that compared with the program's own constants would pass whatever those say.
#pragma once

#include <string_view>

namespace eq::testing {

inline constexpr std::string_view kProgressUtf8 = "正在查询！请稍候！";
inline constexpr std::string_view kFallbackUtf8 =
    "出现未知错误！请联系作者！\r\n下面是返回的出错文本：\r\n";
inline constexpr std::string_view kWrongCaptchaUtf8 = "验证码错误！请重新输入！";

// What the tool shows for the simulator's sample number 1234567890.
inline constexpr std::string_view kSampleTrackingUtf8 =
    "2013-01-28 16:20上海市浦东新区公司 已收件\r\n"
    "2013-01-29 08:00快件已到达 上海转运中心\r\n"
    "正在发往 北京\r\n"
    "2013-01-30 10:00北京市朝阳区公司 派件中\r\n"
    "2013-01-30 15:42已签收，签收人：本人\r\n";

// Rows of the courier list: EMS, a courier like any other, and the one with a captcha.
inline constexpr int kEmsRow = 0;
inline constexpr int kYuantongRow = 1;
inline constexpr int kDomesticPostRow = 25;

}  // namespace eq::testing
