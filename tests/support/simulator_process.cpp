#include "support/simulator_process.h"

#include <cctype>
#include <cstdlib>

namespace eq::testing {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string DecodeChunked(std::string_view data) {
  std::string body;
  while (!data.empty()) {
    const std::size_t lineEnd = data.find("\r\n");
    if (lineEnd == std::string_view::npos) break;
    const std::size_t size = std::strtoul(std::string(data.substr(0, lineEnd)).c_str(), nullptr, 16);
    data.remove_prefix(lineEnd + 2);
    if (size == 0 || size > data.size()) {
      if (size != 0) body += data;
      break;
    }
    body += data.substr(0, size);
    data.remove_prefix(size);
    if (data.substr(0, 2) == "\r\n") data.remove_prefix(2);
  }
  return body;
}

}  // namespace

std::string ResponseBody(std::string_view response) {
  const std::size_t headEnd = response.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return {};
  const std::string head = Lower(response.substr(0, headEnd + 2));
  std::string_view body = response.substr(headEnd + 4);
  if (head.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos) {
    return DecodeChunked(body);
  }
  const std::size_t length = head.find("\r\ncontent-length:");
  if (length != std::string::npos) {
    const std::size_t n = std::strtoull(head.c_str() + length + 17, nullptr, 10);
    if (n < body.size()) body = body.substr(0, n);
  }
  return std::string(body);
}

SimulatorProcess::SimulatorProcess(std::vector<std::string> extraArgs) { Start(extraArgs); }

SimulatorProcess::~SimulatorProcess() { Stop(); }

std::string SimulatorProcess::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string SimulatorProcess::Exchange(std::string_view rawRequest) {
  if (port_ <= 0) return {};
  return ExchangeWithPort(port_, rawRequest);
}

std::string SimulatorProcess::Get(std::string_view target) {
  return ResponseBody(Exchange("GET " + std::string(target) + " HTTP/1.1\r\nHost: " + host() +
                               "\r\nConnection: close\r\n\r\n"));
}

std::string SimulatorProcess::RequestLog() { return Get("/__test/log"); }

void SimulatorProcess::ClearLog() { Get("/__test/log?clear=1"); }

std::string SimulatorProcess::CaptchaCode(std::string_view session) {
  if (session.empty()) return Get("/__test/captcha");
  return Get("/__test/captcha?session=" + std::string(session));
}

}  // namespace eq::testing
