// The platform-neutral part of the terminal's encodings.
#include <optional>
#include <string>
#include <string_view>

#include "cli/terminal.h"

namespace eq::cli {

std::optional<std::string> TerminalToGbkExact(std::string_view text) {
  // What converts back to the same bytes lost nothing on the way.
  std::string gbk = TerminalToGbk(text);
  if (GbkToTerminal(gbk) != text) return std::nullopt;
  return gbk;
}

}  // namespace eq::cli
