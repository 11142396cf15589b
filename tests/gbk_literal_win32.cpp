/*
 * Converts test text between UTF-8 and code page 936 by way of UTF-16, asking for the length
 * before each conversion.
 */
#include "gbk_literal.h"

#include <windows.h>

#include <stdexcept>

namespace eq::testing {
namespace {

std::string Convert(UINT to, UINT from, std::string_view input) {
  // A zero length makes MultiByteToWideChar fail, so empty text would throw below.
  if (input.empty()) return {};
  const int wideLength = MultiByteToWideChar(from, 0, input.data(), static_cast<int>(input.size()), nullptr, 0);
  if (wideLength <= 0) throw std::runtime_error("fixture text does not convert");
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  MultiByteToWideChar(from, 0, input.data(), static_cast<int>(input.size()), wide.data(), wideLength);
  // The explicit length keeps a terminator out of the count: "查询" is 2 wide characters and gives 4
  // bytes in 936.
  const int length = WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(to, 0, wide.data(), wideLength, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

std::string Gbk(std::string_view utf8) { return Convert(936, CP_UTF8, utf8); }
std::string Utf8(std::string_view gbk) { return Convert(CP_UTF8, 936, gbk); }

}  // namespace eq::testing
