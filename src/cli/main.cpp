// express-query: the tracking query from the command line.
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/parcel_commands.h"
#include "cli/terminal.h"
#include "text_io.h"
#include "cli/tracker.h"

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> words = eq::cli::Utf8Arguments(argc, argv);
    if (eq::cli::IsParcelCommand(words)) return eq::cli::RunParcelCommand(words, EQ_TRACKING_HOST);
    if (const std::optional<int> bad = eq::cli::UnconvertibleArgument(argc, argv)) {
      // Converted, it would be some other number or name than the one typed.
      eq::cli::WriteGbk(eq::cli::Stream::Err,
                        "express-query: argument " + std::to_string(*bad) +
                            " is not text in the terminal's encoding that GBK can hold\n");
      return eq::cli::kExitUsage;
    }
    return eq::cli::RunTracker(eq::cli::Arguments(argc, argv), EQ_TRACKING_HOST);
  } catch (const std::exception& e) {
    eq::cli::WriteGbk(eq::cli::Stream::Err, std::string("express-query: ") + e.what() + "\n");
    return eq::cli::kExitFailure;
  }
}
