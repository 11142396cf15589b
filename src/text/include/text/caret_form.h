// Text that came from the site or was typed by someone, made safe to show: nothing in it can
// steer a terminal or break a line of a list. The command line and the desktop list show such
// text this one way. UTF-8 in and out.
#pragma once

#include <string>
#include <string_view>

namespace eq::text {

// Every control character in caret notation (CR LF as "^M^J", ESC as "^[", DEL as "^?"), each C1
// control (U+0080 to U+009F, CSI among them) and each ill-formed UTF-8 sequence as U+FFFD.
std::string CaretForm(std::string_view utf8);

// The same for text of several lines: its line breaks (LF, or CR LF) stay, as LF.
std::string CaretFormLines(std::string_view utf8);

}  // namespace eq::text
