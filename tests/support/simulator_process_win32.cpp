// Under Wine the simulator is the native Linux program, started through CreateProcessA. Wine
// hands back neither its output nor a usable process, so the port comes through a file on the
// Z: drive and the simulator is stopped through its shutdown hook.
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/simulator_process.h"

namespace eq::testing {
namespace {

// "/a/b" as Wine's drive Z: sees it.
std::string WinePath(const std::string& unixPath) {
  std::string path = "Z:" + unixPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

bool EnsureWinsock() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

std::string ReadWholeFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[64];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
  }
  return text;
}

bool Accepts(int port) {
  if (!EnsureWinsock()) return false;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  closesocket(s);
  return ok;
}

// A new folder in the Linux /tmp, where the native simulator can write: made, not found, so
// that no other process (another checkout's tests in another prefix) shares it. Its Linux path.
std::string NewFolder() {
  static int counter = 0;
  for (;;) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    const std::string folder = "/tmp/eq-simulator-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(now.QuadPart) + "-" + std::to_string(++counter);
    if (CreateDirectoryA(WinePath(folder).c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return folder;  // the start fails and says so
  }
}

}  // namespace

std::string ExchangeWithPort(int port, std::string_view rawRequest) {
  if (!EnsureWinsock()) return {};
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return {};
  const DWORD timeoutMs = 30000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
  setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<u_short>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string response;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::string_view rest = rawRequest;
    while (!rest.empty()) {
      const int n = send(s, rest.data(), static_cast<int>(rest.size()), 0);
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
    char buffer[16384];
    for (;;) {
      const int n = recv(s, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      response.append(buffer, static_cast<std::size_t>(n));
    }
  }
  closesocket(s);
  return response;
}

void SimulatorProcess::Start(const std::vector<std::string>& extraArgs) {
  portFile_ = NewFolder() + "/port";
  const std::string portFileHere = WinePath(portFile_);

  std::string commandLine = WinePath(EQ_SIMULATOR) + " --port 0 --port-file " + portFile_ +
                            " --max-seconds 900";
  for (const std::string& a : extraArgs) commandLine += " " + a;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                     &startup, &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }

  // The simulator renames a finished file into place, so any text read is whole.
  for (int i = 0; i < 400 && port_ <= 0; ++i) {
    const std::string text = ReadWholeFile(portFileHere);
    if (!text.empty() && text.back() == '\n') port_ = std::atoi(text.c_str());
    if (port_ <= 0) Sleep(50);
  }
}

bool SimulatorProcess::running() const { return port_ > 0 && Accepts(port_); }

void SimulatorProcess::Stop() {
  if (port_ > 0) {
    Get("/__test/shutdown");
    for (int i = 0; i < 100 && Accepts(port_); ++i) Sleep(50);
  }
  if (!portFile_.empty()) {
    DeleteFileA(WinePath(portFile_).c_str());
    RemoveDirectoryA(WinePath(portFile_.substr(0, portFile_.rfind('/'))).c_str());
  }
  port_ = 0;
}

}  // namespace eq::testing
