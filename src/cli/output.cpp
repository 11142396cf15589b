#include "cli/output.h"

#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace eq::cli {

void Say(std::string_view utf8) {
  WriteText(Stream::Err, "express-query: " + std::string(utf8) + "\n");
}

int UsageError(std::string_view message, Command command) {
  Say(message);
  WriteText(Stream::Err, UsageText(command));
  return kExitUsage;
}

int Finished(int status) {
  if (const std::optional<std::string> failure = WriteFailure()) {
    Say("write error: " + *failure);
    return kExitOutput;
  }
  return status;
}

}  // namespace eq::cli
