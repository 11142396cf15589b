// The --host check: what the HTTP client is given must be the address the user meant.
#include <cstddef>
#include <string>
#include <string_view>

#include "cli/numbers.h"
#include "cli/options.h"
#include "cli/table.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A DNS host name of at most 253 characters: labels of 1 to 63 letters, digits and inner
// hyphens.
bool IsHostName(std::string_view name) {
  if (name.empty() || name.size() > 253) return false;
  std::size_t start = 0;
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
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    start = end + 1;
  }
  return parts == 4;
}

}  // namespace

HostCheck CheckHost(std::string_view host, std::string_view what) {
  const std::string from = std::string(what) + ": ";
  HostCheck check;
  if (host.substr(0, 8) == "https://") {
    check.error = from + "the tracking site is reached over plain http, not https";
    return check;
  }
  if (host.substr(0, 7) == "http://") host.remove_prefix(7);
  if (!host.empty() && host.back() == '/') host.remove_suffix(1);
  if (host.empty()) {
    check.error = from + "no host name";
    return check;
  }
  if (host.front() == '[') {
    check.error = from + "IPv6 addresses are not supported; use an IPv4 address or a name";
    return check;
  }
  std::string_view name = host;
  const std::size_t colon = host.find(':');
  if (colon != std::string_view::npos) {
    name = host.substr(0, colon);
    const std::string_view port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoi(std::string(port)) < 1 || std::stoi(std::string(port)) > 65535) {
      check.error = from + "the port must be a decimal number from 1 to 65535";
      return check;
    }
  }
  if (LooksLikeIpv4(name) ? !IsIpv4(name) : !IsHostName(name)) {
    check.error = from + "\"" + text::CaretForm(ShortHead(name)) +
                  "\" is neither a host name nor an IPv4 address (HOST or HOST:PORT)";
    return check;
  }
  check.host = std::string(host);
  return check;
}

}  // namespace eq::cli
