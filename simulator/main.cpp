// Local stand-in for the tracking site: serves its WAP result page and captcha image on
// 127.0.0.1, with fault modes and test hooks. See README.md.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "http.h"
#include "pages.h"
#include "site.h"
#include "test_hooks.h"

namespace {

struct Options {
  int port = 18080;
  std::string portFile;
  long maxSeconds = 0;  // 0: run until shut down
  sim::SiteOptions site;
};

constexpr const char* kUsage =
    "usage: tracking_simulator [--port N] [--port-file PATH] [--max-seconds N]\n"
    "       [--block-limit N] [--block-window S] [--block-seconds S]\n"
    "       [--image-format bmp|gif|jpeg]\n";

[[noreturn]] void Usage(const char* why) {
  std::fprintf(stderr, "tracking_simulator: %s\n%s", why, kUsage);
  std::exit(2);
}

// --help: the usage, the sample numbers, the numbers of one courier and the fault prefixes
// (simulator/README.md has the rest).
[[noreturn]] void Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n"
      "The tracking site on 127.0.0.1:N (default 18080; 0 picks a free port, written to\n"
      "--port-file), for --max-seconds or until shut down.\n"
      "\n"
      "Sample numbers:\n"
      "  1234567890          a result of 5 status lines, delivered at the end\n"
      "  9876543210          a result of 2 lines, in transit\n"
      "  5550001111          put in a locker and collected\n"
      "  0000000000          no record (so is any number not listed)\n"
      "  123                 a wrong number\n"
      "  CHANGED             a layout no marker fits\n"
      "  (empty)             the bad-input page\n"
      "Domestic post (youzhengguonei) needs the code of the session's last captcha.\n"
      "\n"
      "Faults, as a prefix of the number (REST is the number whose page is used):\n"
      "  F-DELAY-<ms>-REST   waits, then answers REST\n"
      "  F-STALL-REST        half the page, then nothing until the client closes\n"
      "  F-CLOSE-REST        half the page, then closes\n"
      "  F-NUL-REST          a NUL byte behind <body>\n"
      "  F-512-REST          a body of exactly 512 bytes\n"
      "  F-REDIRECT-REST     302 to the query of REST\n"
      "  F-500-REST          status 500\n"
      "  F-CHUNKED-REST      chunked coding\n"
      "  F-LARGE-<MB>-REST   padded to MB MiB\n"
      "  F-BADUTF8-REST      malformed UTF-8 behind <body>\n"
      "  F-PERCENT-REST      a body of stray % signs\n"
      "  F-GROW-REST         one more status line at each query\n"
      "  F-EMPTY-REST        an empty body\n"
      "  F-404-REST          status 404\n"
      "  F-NEVER-REST        never answers\n"
      "\n"
      "Numbers of one courier: each has its record under its courier only and \"no\n"
      "record\" under every other (REST of a fault follows the same rule):\n",
      stdout);
  for (const sim::OneCourierParcel& parcel : sim::kOneCourierParcels) {
    std::printf("  %-16.*s %-10.*s the record of %.*s\n", static_cast<int>(parcel.number.size()),
                parcel.number.data(), static_cast<int>(parcel.courier.size()), parcel.courier.data(),
                static_cast<int>(parcel.sample.size()), parcel.sample.data());
  }
  std::exit(0);
}

long ParseCount(const char* text, long max) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < 0 || value > max) Usage("bad number");
  return value;
}

Options ParseArgs(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") Help();
    if (i + 1 >= argc) Usage("missing value");
    const char* value = argv[++i];
    if (arg == "--port") {
      o.port = static_cast<int>(ParseCount(value, 65535));
    } else if (arg == "--port-file") {
      o.portFile = value;
    } else if (arg == "--max-seconds") {
      o.maxSeconds = ParseCount(value, 86400L * 365);
    } else if (arg == "--block-limit") {
      o.site.blockLimit = static_cast<int>(ParseCount(value, 1000000000));
    } else if (arg == "--block-window") {
      o.site.blockWindow = static_cast<int>(ParseCount(value, 86400));
    } else if (arg == "--block-seconds") {
      o.site.blockSeconds = static_cast<int>(ParseCount(value, 86400));
    } else if (arg == "--image-format") {
      const auto format = sim::ParseImageFormat(value);
      if (!format || (*format != sim::ImageFormat::kBmp && *format != sim::ImageFormat::kGif &&
                      *format != sim::ImageFormat::kJpeg))
        Usage("bad image format");
      o.site.imageFormat = *format;
    } else {
      Usage("unknown option");
    }
  }
  return o;
}

void WritePortFile(const std::string& path, int port) {
  // Written aside and renamed, so a reader never sees half a number.
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) return;
  std::fprintf(f, "%d\n", port);
  std::fclose(f);
  std::rename(temp.c_str(), path.c_str());
}

void HandleConnection(sim::Site& site, int fd, std::string client) {
  timeval timeout{30, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  sim::Request request;
  switch (sim::ReadRequest(fd, request)) {
    case sim::ReadStatus::kOk:
      if (sim::IsTestHook(request.path)) {
        sim::ServeTestHook(site, fd, request);
      } else {
        site.Serve(fd, request, client);
      }
      sim::CloseGracefully(fd);
      return;
    case sim::ReadStatus::kBad:
      sim::SendAll(fd, sim::Response(400, "text/plain", "bad request\n"));
      sim::CloseGracefully(fd);
      return;
    case sim::ReadStatus::kClosed:
      close(fd);
      return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseArgs(argc, argv);
  signal(SIGPIPE, SIG_IGN);

  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) {
    std::perror("socket");
    return 1;
  }
  const int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(options.port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 128) != 0) {
    std::perror("bind");
    return 1;
  }
  socklen_t length = sizeof address;
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  if (!options.portFile.empty()) WritePortFile(options.portFile, port);

  auto site = std::make_unique<sim::Site>(options.site);  // lives until _exit
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.maxSeconds);
  for (;;) {
    if (options.maxSeconds > 0 && std::chrono::steady_clock::now() >= deadline) break;
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    const int fd = accept(listener, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (fd < 0) continue;
    char client[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &peer.sin_addr, client, sizeof client);
    std::thread(HandleConnection, std::ref(*site), fd, std::string(client)).detach();
  }
  std::fflush(stdout);
  _exit(0);  // connection threads may still run; nothing of theirs needs finishing
}
