// BuildQueryUrl and EscapeQueryValue: whatever is typed, the URL holds exactly the keys of its
// form in order, each typed value decodes back to itself, and nothing can break the request line.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "query/query.h"
#include "reference.h"
#include "web/web.h"

namespace {

using eq::fuzz::Check;

constexpr std::string_view kHost = "wap.example.com";
constexpr std::string_view kSub = "\xB2\xE9\xD1\xAF";  // 查询

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void CheckEscaped(std::string_view value) {
  const std::string escaped = eq::query::EscapeQueryValue(value);
  // The round trip can be exact because SplitInput leaves no zero byte in the value, and the
  // reference decoder would drop one.
  Check(eq::fuzz::ReferencePercentDecode(escaped) == value);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '%') {
      // The bounds test comes first, so a percent sign at the very end fails the check before its
      // missing digits are read.
      Check(i + 2 < escaped.size() && IsUpperHex(escaped[i + 1]) && IsUpperHex(escaped[i + 2]));
      i += 2;
    } else {
      Check(IsUnreserved(escaped[i]));
      ++kept;
    }
  }
  // Unreserved bytes stay, every other byte becomes three.
  std::size_t unreserved = 0;
  for (const char c : value) unreserved += IsUnreserved(c) ? 1 : 0;
  // For example "a b" becomes "a%20b": two bytes kept, one escaped, 2 + 3 * 1 = 5 bytes.
  Check(kept == unreserved && escaped.size() == unreserved + 3 * (value.size() - unreserved));
}

std::vector<std::pair<std::string, std::string>> QueryPairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t start = 0;
  // The bound is inclusive so that an empty last pair is seen too: "a=1&" gives a second, empty
  // pair, which fails the check for '='. After the last pair start is size + 1, which ends the
  // loop.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const std::size_t equals = pair.find('=');
    Check(equals != std::string_view::npos);
    // Only the first '=' separates; a later one stays in the value and shows up in the comparison.
    pairs.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    start = end + 1;
  }
  return pairs;
}

}  // namespace

// Input: a selector byte (courier row and random part), then the number and the captcha code.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t row = data[0] % eq::query::kCourierCount;
  // One byte gives multiples of 40 from 0 to 9960; 250 * 40 = 10000 wraps to 0.
  const int randomPart = (data[1] * 40) % 10000;
  const auto parts = eq::fuzz::SplitInput(data + 2, size - 2, 2);
  const std::string& number = parts[0];
  const std::string& captcha = parts[1];
  CheckEscaped(number);
  CheckEscaped(captcha);

  const std::string code = eq::query::CourierCode(eq::query::CourierCatalogue[row]);
  const bool domesticPost = code == "youzhengguonei";
  const std::string url = eq::query::BuildQueryUrl(kHost, randomPart, code, number, captcha);

  const std::string prefix = "http://" + std::string(kHost) + "/wap_result.jsp?";
  // This must hold before the steps below: it makes the URL longer than kSub, so the unsigned
  // subtraction cannot wrap, and long enough for the cut behind the prefix.
  Check(url.compare(0, prefix.size(), prefix) == 0);
  // The last four bytes are left out because kSub stands there as raw bytes above 0x7F; the
  // comparison of the pairs covers them.
  for (std::size_t i = 0; i < url.size() - kSub.size(); ++i) {
    const auto b = static_cast<unsigned char>(url[i]);
    Check(b > 0x20 && b < 0x7F && b != '#');  // the request line stays one token
  }

  const auto pairs = QueryPairs(std::string_view(url).substr(prefix.size()));
  std::vector<std::pair<std::string, std::string>> expected = {
      {"rand", std::to_string(randomPart)}, {"id", code},
      {"fromWeb", domesticPost ? "" : "null"}, {"postid", number}};
  if (domesticPost) expected.emplace_back("valicode", captcha);
  expected.emplace_back("sub", std::string(kSub));
  // Equal counts are needed before the loop indexes both lists with one i.
  Check(pairs.size() == expected.size());
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    Check(pairs[i].first == expected[i].first);
    const bool typed = pairs[i].first == "postid" || pairs[i].first == "valicode";
    // Only the typed values are decoded. The others must match byte for byte, so an escaped "sub"
    // would fail here.
    Check((typed ? eq::fuzz::ReferencePercentDecode(pairs[i].second) : pairs[i].second) ==
          expected[i].second);
  }

  const eq::web::UrlParts split = eq::web::SplitUrl(url);
  // The path starts at the slash before "wap_result": the prefix has 38 bytes and its tail 16, so
  // the cut begins at 22. The URL names no port, hence 80.
  Check(split.host == kHost && split.port == 80 &&
        split.path == url.substr(prefix.size() - std::string_view("/wap_result.jsp?").size()));
  return 0;
}
