// Windows only: text through UTF-16 with the system's code-page functions, for the code that
// talks to the console as well as for the conversions of text/codepage.h.
#pragma once

#include <string>
#include <string_view>

namespace eq::text {

// `text` in `codePage` as UTF-16; empty when it does not convert (with `flags` such as
// MB_ERR_INVALID_CHARS) or is empty.
std::wstring ToUtf16(std::string_view text, unsigned codePage, unsigned long flags = 0);

// UTF-16 in `codePage`; empty when it does not convert or is empty.
std::string FromUtf16(std::wstring_view wide, unsigned codePage);

}  // namespace eq::text
