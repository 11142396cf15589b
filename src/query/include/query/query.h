// Tracking query: the courier catalogue, the courier code, the recognition of a result page,
// the one query routine and the one captcha download that the window and the command line
// share, and the window's query worker. Texts are GBK bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "web/web.h"

namespace eq::query {

inline constexpr std::size_t kCourierCount = 26;

// The display names in row order (row 0 "EMS" ... row 25 "邮政国内"), GBK.
extern const std::array<std::string_view, kCourierCount> CourierCatalogue;

// Display name of domestic post, the one courier that needs a captcha: "邮政国内".
inline constexpr std::string_view kDomesticPostName = "\xD3\xCA\xD5\xFE\xB9\xFA\xC4\xDA";

// The site's code for a courier: toneless pinyin of a hanzi name, else the name lower-cased.
std::string CourierCode(std::string_view displayName);

// The code of domestic post, the one courier whose query carries a captcha code.
inline constexpr std::string_view kDomesticPostCode = "youzhengguonei";
constexpr bool IsDomesticPost(std::string_view courierCode) {
  return courierCode == kDomesticPostCode;
}

// The part of `text` after the first `start` and before the first `end` behind it; empty when
// either is missing.
std::string TextBetween(std::string_view text, std::string_view start, std::string_view end);

// What a result page says, told once from the page's markers; front ends format it.
enum class Kind {
  Result,            // status lines
  IncompleteResult,  // the result heading, but its block is missing or holds no status line
  NoRecord,
  WrongNumber,
  BadInput,
  Blocked,
  CaptchaWrong,
  Unrecognised,      // none of the markers
  NoAnswer,          // the request brought nothing back (never a page's kind)
};

struct Outcome {
  Kind kind = Kind::NoAnswer;
  std::vector<std::string> lines;  // Result, IncompleteResult: the status lines, no line breaks
  bool endsWithLineBreak = false;  // Result, IncompleteResult: the window's text ends in CR LF
  std::string hint;                // NoRecord, WrongNumber: the site's hint, CR LF between lines
  std::string page;                // Unrecognised: the whole page
};

// The outcome of a decoded result page; never NoAnswer. The second form keeps an unrecognised
// page without copying it.
Outcome Recognise(std::string_view page);
Outcome Recognise(std::string&& page);
inline Outcome Recognise(const char* page) { return Recognise(std::string_view(page)); }

// The text the window shows for an outcome.
std::string DisplayText(const Outcome& outcome);

// The display text for a decoded result page: DisplayText(Recognise(page)).
std::string Extract(std::string_view page);

// The fixed texts Extract answers with (the no-record and wrong-number lines are followed by the
// site's hint, the fallback by the whole page).
inline constexpr std::string_view kBadInputText =  // 请您正确填写快递单号！
    "\xC7\xEB\xC4\xFA\xD5\xFD\xC8\xB7\xCC\xEE\xD0\xB4\xBF\xEC\xB5\xDD\xB5\xA5\xBA\xC5\xA3\xA1";
inline constexpr std::string_view kNoRecordLine =  // 此单号无记录！\r\n
    "\xB4\xCB\xB5\xA5\xBA\xC5\xCE\xDE\xBC\xC7\xC2\xBC\xA3\xA1\r\n";
inline constexpr std::string_view kWrongNumberLine =  // 单号不正确！\r\n
    "\xB5\xA5\xBA\xC5\xB2\xBB\xD5\xFD\xC8\xB7\xA3\xA1\r\n";
inline constexpr std::string_view kBlockedText =  // 您的IP地址被禁止访问！
    "\xC4\xFA\xB5\xC4" "IP" "\xB5\xD8\xD6\xB7\xB1\xBB\xBD\xFB\xD6\xB9\xB7\xC3\xCE\xCA\xA3\xA1";
inline constexpr std::string_view kCaptchaWrongText =  // 验证码错误！请重新输入！
    "\xD1\xE9\xD6\xA4\xC2\xEB\xB4\xED\xCE\xF3\xA3\xA1\xC7\xEB\xD6\xD8\xD0\xC2\xCA\xE4\xC8\xEB\xA3\xA1";
// Where a person types the code (not the window), a wrong one is asked again with a new
// image, up to this many codes in all.
inline constexpr int kCaptchaTries = 3;
inline constexpr std::string_view kFallbackText =  // 出现未知错误！请联系作者！\r\n下面是返回的出错文本：\r\n
    "\xB3\xF6\xCF\xD6\xCE\xB4\xD6\xAA\xB4\xED\xCE\xF3\xA3\xA1\xC7\xEB\xC1\xAA\xCF\xB5\xD7\xF7\xD5\xDF"
    "\xA3\xA1\r\n"
    "\xCF\xC2\xC3\xE6\xCA\xC7\xB7\xB5\xBB\xD8\xB5\xC4\xB3\xF6\xB4\xED\xCE\xC4\xB1\xBE\xA3\xBA\r\n";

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

// The same for a number in UTF-8, as every front end checks it and the parcel list keeps it:
// spaces, tabs and full-width spaces (U+3000) at either end removed.
std::string NormaliseNumber(std::string_view number);

// Percent-encodes (%XX, upper-case hex) every byte but ASCII letters, digits and "-._~", so a
// typed value can neither add query keys nor break the request line.
std::string EscapeQueryValue(std::string_view value);

// The result-page URL: the normal form, or the domestic-post form (fromWeb empty, valicode)
// when `courierCode` is "youzhengguonei". `number` and `captchaCode` are escaped here.
std::string BuildQueryUrl(std::string_view trackingHost, int randomPart,
                          std::string_view courierCode, std::string_view number,
                          std::string_view captchaCode);

// "http://" + host + "/images?id=11&type=youzhengguonei&random=99999": a fresh captcha image,
// tied to the next query of the same process by the client's cookies.
std::string CaptchaUrl(std::string_view trackingHost);

// What a captcha image is, by its first bytes: BMP "BM", GIF "GIF8", JPEG FF D8 FF.
enum class ImageKind { None, Bmp, Gif, Jpeg };
ImageKind ImageKindOf(const Bytes& image);

// The file name suffix of a kind: ".bmp", ".gif", ".jpg"; empty for None.
std::string_view ImageSuffix(ImageKind kind);

// Whether the bytes reach as far as the image's own structure says it goes: a BMP's file size
// and the end of its pixel data as its header gives them, a GIF's blocks up to its trailer
// (3B), a JPEG's segments and scan up to its end marker (FF D9). False for None.
bool IsWholeImage(const Bytes& image, ImageKind kind);

// One captcha image download.
struct CaptchaImage {
  Bytes bytes;                       // the body as it came, also when it is no whole image
  ImageKind kind = ImageKind::None;  // by the bytes' signature
  std::string error;                 // why there is no whole image to ask a code for; empty
                                     // when there is
};

// Fetches a fresh captcha image from `host` within `limits` (none: the window's request) and
// says whether it is a whole image. The errors: the HTTP client's words for a failed or
// stopped request, as a query gives them; "no captcha image came back" for an empty answer;
// "what came back for the captcha image is no image"; or that the image was cut short.
CaptchaImage DownloadCaptcha(std::string_view host, const web::FetchLimits& limits);

// What a page is decoded into: GBK named, or the system's ANSI code page, as the window does.
enum class PageCodePage { Gbk, Ansi };

// One query's values (GBK), as the window or the command line read them.
struct QueryInput {
  std::string host;         // the tracking site's host (and port)
  std::string courierCode;  // CourierCode of the display name
  std::string number;       // as typed; trailing spaces are removed here
  std::string captchaCode;  // sent for domestic post only
  web::FetchLimits limits;  // none for the window
  PageCodePage pageCodePage = PageCodePage::Gbk;
};

struct QueryAnswer {
  std::string url;    // the request as sent
  std::string error;  // why the request failed or stopped short; empty when it came whole
  Outcome outcome;
};

// The whole query: number trimmed, random part drawn, URL built, page fetched, decoded and
// recognised. Blocks for the request; safe on several threads at once. A large page is held
// in at most about two copies on the way.
QueryAnswer RunQuery(const QueryInput& input);

// The query for everything but the window, on UTF-8 values: the number and the captcha code go
// out in GBK (code page 936 named), and the answer comes back in UTF-8: the outcome's texts, and
// beside them the text the window would show for it (CR LF line breaks).
struct Utf8Answer {
  std::string url;
  std::string error;
  Outcome outcome;
  std::string displayText;
};
Utf8Answer RunQueryInUtf8(const QueryInput& input);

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
