// Tracking query: the courier catalogue, the courier code, result page extraction and the
// query worker. Texts are GBK bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace eq::query {

inline constexpr std::size_t kCourierCount = 26;

// The display names in row order (row 0 "EMS" ... row 25 "邮政国内"), GBK.
extern const std::array<std::string_view, kCourierCount> CourierCatalogue;

// Display name of domestic post, the one courier that needs a captcha: "邮政国内".
inline constexpr std::string_view kDomesticPostName = "\xD3\xCA\xD5\xFE\xB9\xFA\xC4\xDA";

// The site's code for a courier: toneless pinyin of a hanzi name, else the name lower-cased.
std::string CourierCode(std::string_view displayName);

// The part of `text` after the first `start` and before the first `end` behind it; empty when
// either is missing.
std::string TextBetween(std::string_view text, std::string_view start, std::string_view end);

// The display text for a decoded result page.
std::string Extract(std::string_view page);

// What one query run reads from and writes to the window. On the real window every call is one
// synchronous message handled by the window's thread; native tests use a fake.
class QueryControls {
 public:
  virtual ~QueryControls() = default;
  virtual int SelectedCourierIndex() = 0;                     // CB_GETCURSEL
  virtual std::string CourierText(int index) = 0;             // CB_GETLBTEXTLEN, CB_GETLBTEXT
  virtual std::string NumberText() = 0;                       // numberField
  virtual std::string CaptchaText() = 0;                      // captchaField
  virtual void SetResultText(std::string_view text) = 0;      // resultField
  virtual void SetQueryButtonEnabled(bool enabled) = 0;       // queryButton
};

// The tracking number as typed, less trailing ASCII and full-width (A1 A1) spaces.
std::string RemoveTrailingSpaces(std::string_view number);

// Percent-encodes (%XX, upper-case hex) every byte but ASCII letters, digits and "-._~", so a
// typed value can neither add query keys nor break the request line.
std::string EscapeQueryValue(std::string_view value);

// The result-page URL: the normal form, or the domestic-post form (fromWeb empty, valicode)
// when `courierCode` is "youzhengguonei". `number` and `captchaCode` are escaped here.
std::string BuildQueryUrl(std::string_view trackingHost, int randomPart,
                          std::string_view courierCode, std::string_view number,
                          std::string_view captchaCode);

// One tracking query from the window's inputs to the text in resultField.
class QueryWorker {
 public:
  QueryWorker(QueryControls& controls, std::string trackingHost);
  void Run();

 private:
  QueryControls& controls_;
  std::string trackingHost_;
};

}  // namespace eq::query
