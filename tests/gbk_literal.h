// Test-only: writes GBK fixtures readably. Gbk("查询") gives the GBK bytes of a UTF-8 literal,
// converted with code page 936 explicitly (never through the code under test).
#pragma once

#include <string>
#include <string_view>

namespace eq::testing {

std::string Gbk(std::string_view utf8);

// The GBK text back as UTF-8, for readable failure messages.
std::string Utf8(std::string_view gbk);

}  // namespace eq::testing
