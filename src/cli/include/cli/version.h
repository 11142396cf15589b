// The program's version, as the build names it (the project version in CMake).
#pragma once

#include <string>

namespace eq::cli {

// "express-query 1.0.0" and a line end: what --version prints.
std::string VersionText();

}  // namespace eq::cli
