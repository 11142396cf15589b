/*
 * Has Windows allocate and fill the message for an error code, converts it from UTF-16 to UTF-8
 * and trims its end, falling back to the number.
 */
#include "text/system_message_win32.h"

#include <windows.h>

#include <string>

#include "base/handles_win32.h"
#include "text/utf16_win32.h"

namespace eq::text {

std::string SystemMessage(unsigned long code) {
  LocalMemory<wchar_t> text;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes this argument receive the buffer's address, hence the
  // cast.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(static_cast<wchar_t**>(text.out())), 0, nullptr);
  std::string message = length != 0 ? FromUtf16(std::wstring_view(text.get(), length), CP_UTF8) : "";
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message;
}

}  // namespace eq::text
