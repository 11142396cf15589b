// SplitUrl against the rules of the cut: host, port and path come back from a character-wise
// scan, the host is lower case, the path starts with "/", and the port reads like strtod.
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_input.h"
#include "reference.h"
#include "text/gbk_text.h"
#include "web/web.h"

namespace {

using eq::fuzz::Check;
using eq::fuzz::ReferenceFind;

bool HasScheme(std::string_view url) {
  return url.size() >= 7 && eq::fuzz::ReferenceLowerAscii(url.substr(0, 7)) == "http://";
}

// strtod itself, cut toward zero; beyond the 32-bit range the value stays at its end.
std::int32_t ReferencePort(const std::string& text) {
  const double value = std::strtod(text.c_str(), nullptr);
  if (std::isnan(value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

void CheckUrl(const std::string& url) {
  const eq::web::UrlParts parts = eq::web::SplitUrl(url);

  const std::size_t serverStart = HasScheme(url) ? 7 : 0;
  const std::size_t slash = ReferenceFind(url, "/", serverStart);
  const std::string_view server =
      std::string_view(url).substr(serverStart, slash == eq::text::npos ? std::string::npos : slash - serverStart);
  const std::size_t colon = ReferenceFind(server, ":");

  Check(parts.host == eq::fuzz::ReferenceLowerAscii(server.substr(0, colon)));
  Check(parts.path == (slash == eq::text::npos ? std::string("/") : url.substr(slash)));
  Check(parts.port == (colon == eq::text::npos
                           ? 80
                           : ReferencePort(eq::text::ToHalfWidth(server.substr(colon + 1)))));

  // Properties that hold whatever the reference says.
  Check(!parts.path.empty() && parts.path[0] == '/');
  for (std::size_t pos = 0; pos < parts.host.size(); pos += eq::text::CharLength(parts.host, pos)) {
    const char c = parts.host[pos];
    Check(!(c >= 'A' && c <= 'Z') && c != '/' && c != ':');
  }
  if (HasScheme(url) && colon == eq::text::npos) {
    // Host and path put back together give the URL behind its scheme, up to the case of letters.
    std::string rebuilt = parts.host + (slash == eq::text::npos ? "" : parts.path);
    Check(rebuilt == eq::fuzz::ReferenceLowerAscii(url.substr(7, parts.host.size())) +
                         url.substr(7 + parts.host.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::setlocale(LC_ALL, "C");
  return 0;
}

// Input: one URL; it is also tried behind the scheme prefix.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string url = eq::fuzz::SplitInput(data, size, 1)[0];
  CheckUrl(url);
  CheckUrl("http://" + url);
  CheckUrl("HTTP://" + url);
  return 0;
}
