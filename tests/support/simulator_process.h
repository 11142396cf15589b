// Test-only: runs the local tracking-site simulator for the length of a test (or fixture).
// Its requests go over plain sockets, never through the code under test.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace eq::testing {

class SimulatorProcess {
 public:
  // Starts the simulator on a free port; `extraArgs` are added to its command line.
  explicit SimulatorProcess(std::vector<std::string> extraArgs = {});
  ~SimulatorProcess();  // stops it
  SimulatorProcess(const SimulatorProcess&) = delete;
  SimulatorProcess& operator=(const SimulatorProcess&) = delete;

  bool running() const;
  int port() const { return port_; }
  std::string host() const;  // "127.0.0.1:PORT"

  // GET of `target` (path and query); the response body, or empty on failure.
  std::string Get(std::string_view target);
  // Sends `rawRequest` as it stands; the whole raw response (status line, headers, body).
  std::string Exchange(std::string_view rawRequest);

  std::string RequestLog();
  void ClearLog();
  // Code of the last image served to `session` (a JSESSIONID), or of the last image at all.
  std::string CaptchaCode(std::string_view session = {});

 private:
  void Start(const std::vector<std::string>& extraArgs);
  void Stop();

  int port_ = 0;
  long long pid_ = -1;      // the child's pid where the platform gives one
  int stdoutFd_ = -1;
  std::string portFile_;
};

// The body of a raw HTTP response: what follows the head, chunked coding undone,
// cut to Content-Length when that is given.
std::string ResponseBody(std::string_view response);

// Sends `rawRequest` to 127.0.0.1:`port` and reads the answer until the server closes.
std::string ExchangeWithPort(int port, std::string_view rawRequest);

}  // namespace eq::testing
