// The platform-neutral part of the code-page conversions.
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "text/codepage.h"
#include "utf8_pieces.h"

namespace eq::text {

namespace {

template <std::string (*Convert)(std::string_view)>
void ConvertInPlace(std::string& text) {
  text.resize(std::string_view(text).find('\0') == std::string_view::npos
                  ? text.size()
                  : std::string_view(text).find('\0'));
  // Pieces cut as Utf8ToAnsi cuts them convert exactly as the whole does.
  std::size_t read = 0;
  std::size_t written = 0;
  while (read < text.size()) {
    const std::size_t end = detail::Utf8PieceEnd(text, read, detail::kConversionPieceBytes);
    const std::string piece = Convert(std::string_view(text).substr(read, end - read));
    if (written + piece.size() > end) {
      // A code page wider than UTF-8 would overwrite what is still to be read.
      std::string rest = piece + Convert(std::string_view(text).substr(end));
      text.resize(written);
      text += rest;
      return;
    }
    std::memcpy(text.data() + written, piece.data(), piece.size());
    written += piece.size();
    read = end;
  }
  text.resize(written);
}

}  // namespace

void Utf8ToAnsiInPlace(std::string& text) { ConvertInPlace<Utf8ToAnsi>(text); }
void Utf8ToGbkInPlace(std::string& text) { ConvertInPlace<Utf8ToGbk>(text); }

}  // namespace eq::text
