#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "text/gbk_text.h"
#include "web/web.h"

namespace eq::web {
namespace {

constexpr std::string_view kScheme = "http://";

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) {
  return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool HasScheme(std::string_view url) {
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    if (text::LowerAscii(url[i]) != kScheme[i]) return false;
  }
  return true;
}

// Which side of 1 an out-of-range mantissa and exponent lie on: true for a huge value, false for
// a vanishingly small one. `digits` is the matched number text without sign and without a hex
// prefix; `base` is 10 or 16 (a hex digit is 4 bits and the exponent then counts bits).
bool IsHuge(std::string_view digits, int base) {
  const char exponentMark = base == 16 ? 'p' : 'e';
  const long long digitWeight = base == 16 ? 4 : 1;
  constexpr long long kSaturation = 1LL << 40;
  long long magnitude = 0;  // position of the leading nonzero digit, in digit weights
  bool seenNonzero = false;
  bool inFraction = false;
  std::size_t pos = 0;
  for (; pos < digits.size(); ++pos) {
    const char c = digits[pos];
    if (c == '.') {
      inFraction = true;
    } else if (IsHexDigit(c) && (base == 16 || IsAsciiDigit(c))) {
      if (c != '0') seenNonzero = true;
      if (!inFraction && seenNonzero) magnitude += digitWeight;
      if (inFraction && !seenNonzero) magnitude -= digitWeight;
    } else {
      break;
    }
    if (magnitude > kSaturation) magnitude = kSaturation;
    if (magnitude < -kSaturation) magnitude = -kSaturation;
  }
  if (pos < digits.size() && text::LowerAscii(digits[pos]) == exponentMark) {
    ++pos;
    bool negative = false;
    if (pos < digits.size() && (digits[pos] == '+' || digits[pos] == '-')) {
      negative = digits[pos] == '-';
      ++pos;
    }
    long long exponent = 0;
    for (; pos < digits.size() && IsAsciiDigit(digits[pos]); ++pos) {
      if (exponent < kSaturation) exponent = exponent * 10 + (digits[pos] - '0');
    }
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

// The leading number of `text` read with strtod's grammar in the "C" locale (blanks, sign,
// decimal or 0x hexadecimal digits with fraction and exponent, inf, nan), cut toward zero.
// Values beyond the 32-bit range are clamped to its ends; nan and non-numbers give 0.
std::int32_t ReadPort(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r'))) {
    ++pos;
  }
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  const std::string_view rest = text.substr(pos);
  auto startsNumber = [](std::string_view s, bool (*isDigit)(char)) {
    return !s.empty() && (isDigit(s[0]) || (s[0] == '.' && s.size() > 1 && isDigit(s[1])));
  };
  auto startsWord = [](std::string_view s) {  // "inf", "infinity" or "nan", checked by from_chars
    return !s.empty() && (text::LowerAscii(s[0]) == 'i' || text::LowerAscii(s[0]) == 'n');
  };

  // from_chars takes neither the "0x" prefix nor a leading "+", and would accept a second "-"
  // that strtod refuses, so the sign and prefix are dealt with here.
  std::string_view digits = rest;
  int base = 10;
  if (rest.size() > 2 && rest[0] == '0' && text::LowerAscii(rest[1]) == 'x' &&
      startsNumber(rest.substr(2), IsHexDigit)) {
    digits = rest.substr(2);
    base = 16;
  } else if (!startsNumber(rest, IsAsciiDigit) && !startsWord(rest)) {
    return 0;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                            base == 16 ? std::chars_format::hex
                                                       : std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    const std::string_view matched = digits.substr(0, static_cast<std::size_t>(end - digits.data()));
    value = IsHuge(matched, base) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc()) {
    return 0;
  }
  if (std::isnan(value)) return 0;
  if (negative) value = -value;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace

UrlParts SplitUrl(std::string_view url) {
  const std::size_t serverStart = HasScheme(url) ? kScheme.size() : 0;
  const std::size_t slash = text::Find(url, "/", serverStart);
  const std::size_t serverEnd = slash == text::npos ? url.size() : slash;
  const std::string_view server = url.substr(serverStart, serverEnd - serverStart);

  UrlParts parts;
  const std::size_t colon = text::Find(server, ":");
  parts.host = text::LowerAscii(server.substr(0, colon));
  if (colon != text::npos) parts.port = ReadPort(text::ToHalfWidth(server.substr(colon + 1)));
  if (slash != text::npos) parts.path = std::string(url.substr(slash));
  return parts;
}

}  // namespace eq::web
