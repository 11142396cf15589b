// express-query: the tracking query from the command line.
#include <exception>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "cli/terminal.h"
#include "cli/tracker.h"

int main(int argc, char** argv) {
  try {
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
