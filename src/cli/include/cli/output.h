// The one way the command line speaks: results on standard output, a line for each complaint
// on standard error, the usage for wrong usage, and a failed output over every other status.
// UTF-8 in; the console's encodings are met in platform/console.h.
#pragma once

#include <string_view>

#include "cli/options.h"

namespace eq::cli {

// "express-query: " and the message, one line on standard error.
void Say(std::string_view utf8);

// The message and the usage of the form `command` belongs to; returns status 2.
int UsageError(std::string_view message, Command command);

// `status`, unless standard output failed: then status 4, and the reason said.
int Finished(int status);

}  // namespace eq::cli
