// What the command line accepts from its user before any request: the host, the numbers, and
// the text it lets through to a terminal.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "text/gbk_text.h"
#include "text/utf8.h"

namespace eq::cli {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A DNS host name of at most 253 characters: labels of 1 to 63 letters, digits and inner
// hyphens.
bool IsHostName(std::string_view name) {
  // The size limits come first. The loop below then takes one label a round, and `start` ends one
  // past the size when the last label holds no further dot.
  if (name.empty() || name.size() > 253) return false;
  std::size_t start = 0;
  // The bound is <= so that a trailing dot yields one more, empty label: "a." leaves `start` at 2,
  // equal to the size, and the empty label refuses the name.
  while (start <= name.size()) {
    std::size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view label = name.substr(start, end - start);
    if (label.empty() || label.size() > 63) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    for (const char c : label) {
      if (!IsLetter(c) && !IsDigit(c) && c != '-') return false;
    }
    start = end + 1;
  }
  return true;
}

// Digits and dots only: meant as an address, so it must be a whole one.
bool LooksLikeIpv4(std::string_view name) {
  return !name.empty() && name.find_first_not_of("0123456789.") == std::string_view::npos;
}

// Four decimal parts of 0 to 255; no leading zeros, hex or short forms, which resolvers read
// in different ways.
bool IsIpv4(std::string_view name) {
  int parts = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('.', start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    // Three characters at most keep std::stoi in range. It also relies on CheckHost calling this
    // only after LooksLikeIpv4, so a part holds nothing but digits.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    start = end + 1;
  }
  return parts == 4;
}

// Takes an unsigned byte because a plain char may be signed, and the bytes of Chinese text would
// then be negative and count as below 0x20.
bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

HostCheck CheckHost(std::string_view host) {
  HostCheck check;
  if (host.substr(0, 8) == "https://") {
    check.error = "--host: the tracking site is reached over plain http, not https";
    return check;
  }
  if (host.substr(0, 7) == "http://") host.remove_prefix(7);
  if (!host.empty() && host.back() == '/') host.remove_suffix(1);
  if (host.empty()) {
    check.error = "--host: no host name";
    return check;
  }
  if (host.front() == '[') {
    check.error = "--host: IPv6 addresses are not supported; use an IPv4 address or a name";
    return check;
  }
  std::string_view name = host;
  const std::size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    name = host.substr(0, colon);
    const std::string_view port = host.substr(colon + 1);
    // The order matters: std::stoi is reached only with one to five digits, so it neither throws
    // nor overflows, and "99999" is refused by value.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(port)) < 1 || std::stoi(std::string(port)) > 65535) {
      check.error = "--host: the port must be a decimal number from 1 to 65535";
      return check;
    }
  }
  // A name such as "1.2.3" would pass as host labels, so anything made of digits and dots is held
  // to the IPv4 rules instead and refused here.
  if (LooksLikeIpv4(name) ? !IsIpv4(name) : !IsHostName(name)) {
    check.error = "--host: \"" + std::string(name) +
                  "\" is neither a host name nor an IPv4 address (HOST or HOST:PORT)";
    return check;
  }
  check.host = std::string(host);
  return check;
}

// There are three outcomes: a trimmed number, an error, or neither for blank text. What blank
// means is left to the caller: NumberSource skips a blank line but may refuse a blank argument.
NumberCheck CheckNumber(std::string_view number) {
  NumberCheck check;
  const std::size_t first = number.find_first_not_of(" \t");
  if (first == std::string_view::npos) return check;  // blank
  const std::size_t last = number.find_last_not_of(" \t");
  number = number.substr(first, last - first + 1);
  if (number.size() > kLongestNumber) {
    check.error = "is longer than " + std::to_string(kLongestNumber) + " bytes";
    return check;
  }
  // Spaces and tabs at the ends are gone by now, so a tab found here stands inside the number and
  // refuses it.
  for (const char c : number) {
    if (IsControl(static_cast<unsigned char>(c))) {
      check.error = "holds a control character";
      return check;
    }
  }
  check.number = std::string(number);
  return check;
}

std::string ShortHead(std::string_view text, bool gbk) {
  constexpr std::size_t kShown = 40;
  // Past this line the text is longer than kShown, so `cut`, which stays at or below kShown, is a
  // valid position in every round. A two-byte character that begins at byte 39 is left out whole.
  if (text.size() <= kShown) return std::string(text);
  std::size_t cut = 0;
  for (;;) {
    const std::size_t length = gbk ? text::CharLength(text, cut) : text::ScanUtf8(text, cut).length;
    if (cut + length > kShown) break;
    cut += length;
  }
  return std::string(text.substr(0, cut)) + "...";
}

std::string Printable(std::string_view gbk) {
  std::string shown;
  shown.reserve(gbk.size());
  // Adding 0x40 gives the letter of the notation: ESC, 0x1B, becomes 0x5B, "[". DEL has no such
  // partner and is shown as "^?".
  const auto caret = [&shown](unsigned char byte) {
    shown += '^';
    shown += byte == 0x7F ? '?' : static_cast<char>(byte + 0x40);
  };
  std::size_t pos = 0;
  while (pos < gbk.size()) {
    const auto byte = static_cast<unsigned char>(gbk[pos]);
    // Tested before the single control bytes, so a CR LF pair stays a line break while a lone CR
    // or LF comes out as "^M" or "^J".
    if (gbk.substr(pos, 2) == "\r\n") {
      shown += "\r\n";
      pos += 2;
    } else if (IsControl(byte)) {
      caret(byte);
      ++pos;
    } else if (text::CharLength(gbk, pos) == 2 && IsControl(static_cast<unsigned char>(gbk[pos + 1]))) {
      // No GBK character ends in a control byte; the lead byte alone is shown as "?".
      shown += '?';
      // Only the lead byte is consumed. The control byte behind it comes round again and is put in
      // caret notation, where copying the pair would have sent it to the terminal raw.
      ++pos;
    } else {
      shown.append(gbk.substr(pos, text::CharLength(gbk, pos)));
      pos += text::CharLength(gbk, pos);
    }
  }
  return shown;
}

}  // namespace eq::cli
