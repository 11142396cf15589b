// Windows only: the system's words for an error code, as UTF-8.
#pragma once

#include <string>

namespace eq::text {

// FormatMessageW's text for `code` without its closing full stop and line end; "error N" when
// the system has none.
std::string SystemMessage(unsigned long code);

}  // namespace eq::text
