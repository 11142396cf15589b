// The platform-neutral part of the terminal's encodings.
#include <optional>
#include <string>
#include <string_view>

#include "cli/terminal.h"

namespace eq::cli {

std::optional<std::string> TerminalToGbkExact(std::string_view text) {
  // What converts back to the same bytes lost nothing on the way; where the terminal's code page
  // is GBK itself both steps change nothing, so the bytes must also be whole GBK characters
  // (GBK has no U+FFFD of its own).
  std::string gbk = TerminalToGbk(text);
  if (GbkToTerminal(gbk) != text) return std::nullopt;
  if (GbkToUtf8(gbk).find("\xEF\xBF\xBD") != std::string::npos) return std::nullopt;
  return gbk;
}

}  // namespace eq::cli
