#include "cli/version.h"

#ifndef EQ_VERSION
#error "EQ_VERSION (the project version) is set by the build"
#endif

namespace eq::cli {

std::string VersionText() { return "express-query " EQ_VERSION "\n"; }

}  // namespace eq::cli
