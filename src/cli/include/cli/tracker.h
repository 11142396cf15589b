// The whole run of the command-line tracker.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace eq::cli {

// Runs the tracker on GBK arguments (program name excluded); returns the exit status.
int RunTracker(const std::vector<std::string>& args, std::string_view defaultHost);

}  // namespace eq::cli
