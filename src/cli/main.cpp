// express-query: the tracking query from the command line.
#include <exception>
#include <string>

#include "cli/cli.h"
#include "cli/terminal.h"
#include "cli/tracker.h"

int main(int argc, char** argv) {
  try {
    return eq::cli::RunTracker(eq::cli::Arguments(argc, argv), EQ_TRACKING_HOST);
  } catch (const std::exception& e) {
    eq::cli::WriteGbk(eq::cli::Stream::Err, std::string("express-query: ") + e.what() + "\n");
    return eq::cli::kExitFailure;
  }
}
