// express-query: the tracking query and the parcel list from the command line.
#include <exception>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "platform/console.h"

// Reading the arguments is inside the try block too, so a standard exception from there also ends
// in a message and kExitFailure.
int main(int argc, char** argv) {
  try {
    return eq::cli::Main(eq::cli::Arguments(argc, argv), EQ_TRACKING_HOST);
  } catch (const std::exception& e) {
    eq::cli::Say(e.what());
    return eq::cli::kExitFailure;
  }
}
