// Windows only: a whole buffer through WriteFile, or WriteConsoleW for a console, which may take
// it in parts.
#pragma once

#include <windows.h>

#include <string_view>

#include "blocked_write.h"

namespace eq::cli {

Written WriteAll(HANDLE handle, std::string_view bytes);
Written WriteAll(HANDLE console, std::wstring_view text);

}  // namespace eq::cli
