// The two directions between UTF-8 and GBK (code page 936): pages arrive in UTF-8 and are read
// as GBK; the command line keeps UTF-8 and meets GBK at the site's edge. codepage_win32.cpp
// converts through the system's code-page functions, codepage_posix.cpp through iconv.
#pragma once

#include <string>
#include <string_view>

namespace eq::text {

// GBK's number among the Windows code pages.
inline constexpr unsigned kGbk = 936;

// UTF-8 to the system's ANSI code page (GBK on a Chinese Windows; GBK always on Linux): the
// window's conversion. Stops at the first NUL; never fails. What the code page lacks, and every
// ill-formed sequence, becomes "?": one per UTF-16 unit of a well-formed character, one per
// longest well-formed beginning of an ill-formed one.
std::string Utf8ToAnsi(std::string_view utf8);

// The same into GBK, code page 936 named, whatever the system's code page is: the conversion
// of everything but the window, which meets GBK only at the site's edge.
std::string Utf8ToGbk(std::string_view utf8);

// Utf8ToAnsi and Utf8ToGbk of `text`, left in `text`: a large page is converted a piece at a
// time into the room it came in, so no second copy of it is made.
void Utf8ToAnsiInPlace(std::string& text);
void Utf8ToGbkInPlace(std::string& text);

// GBK text as UTF-8; a byte sequence that is no GBK character becomes U+FFFD, stepping over it
// as every GBK scan does.
std::string GbkToUtf8(std::string_view gbk);

}  // namespace eq::text
