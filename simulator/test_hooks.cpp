/*
 * Serves the control paths under /__test/, through which a test reads and sets the Site's state or
 * asks for replies that try out an HTTP client. IsTestHook recognises such a path and must have
 * said yes before ServeTestHook is called, which looks up the rest of the path in kHooks and runs
 * that row. The hooks do not go through Site::Serve, so they are neither logged nor counted
 * against the query limit.
 */
#include "test_hooks.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace sim {
namespace {

constexpr std::string_view kTestHookPrefix = "/__test/";
constexpr std::string_view kText = "text/plain; charset=utf-8";

void Ok(int fd, std::string_view body) { SendAll(fd, Response(200, kText, body)); }
void Bad(int fd, std::string_view why) { SendAll(fd, Response(400, kText, why)); }

// Sends one buffer again and again, so a large count needs little memory. 65536 leaves 16 when
// divided by 26, so at most 65520 bytes go out at a time and each send starts at 'a'. A failed
// send ends the work.
void SendPatternBytes(int fd, std::size_t count) {
  std::string chunk;
  for (std::size_t i = 0; i < 64 * 1024; ++i) chunk += static_cast<char>('a' + i % 26);
  std::size_t sent = 0;
  while (sent < count) {
    // chunk length is a multiple of 26, so the pattern runs on across chunks
    const std::size_t n = std::min(count - sent, std::size_t{64 * 1024 - (64 * 1024) % 26});
    if (!SendAll(fd, std::string_view(chunk).substr(0, n))) return;
    sent += n;
  }
}

// Decoded values put into a response header must not end it or start another.
bool FitsInHeader(std::string_view value) {
  // The explicit length 3 makes the NUL part of the search set.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

struct HookRow {
  std::string_view name;
  void (*serve)(Site& site, int fd, const Request& request);
};

const HookRow kHooks[] = {
    {"log",
     [](Site& site, int fd, const Request& request) {
       // With clear=1 the reply is empty, so a test that wants the text reads it first and clears
       // with a second request.
       Ok(fd, site.RequestLog(request.Arg("clear") == "1"));
     }},
    {"captcha",
     [](Site& site, int fd, const Request& request) {
       const std::string session = request.Arg("session");
       // Only a missing session key asks for the last image of all; an empty value is looked up as
       // a session of that name.
       Ok(fd, site.CaptchaCode(request.Has("session") ? &session : nullptr));
     }},
    {"image-format",
     [](Site& site, int fd, const Request& request) {
       const auto format = ParseImageFormat(request.Arg("f"));
       if (!format) return Bad(fd, "unknown format\n");
       site.SetImageFormat(*format);
       Ok(fd, "ok\n");
     }},
    {"image-delay",
     [](Site& site, int fd, const Request& request) {
       long long ms = 0;
       // A value of 0 cancels a hold that no image has used yet.
       if (!ParseDecimal(request.Arg("ms"), 60000, ms)) return Bad(fd, "ms out of range\n");
       site.HoldNextImage(static_cast<int>(ms));
       Ok(fd, "ok\n");
     }},
    {"image-trickle",
     [](Site& site, int fd, const Request& request) {
       long long bps = 0;
       // Zero is refused because ServeCaptcha takes it as no trickling. The cap of 1000 keeps its
       // gap between bytes at a millisecond or more.
       if (!ParseDecimal(request.Arg("bps"), 1000, bps) || bps == 0) {
         return Bad(fd, "bps out of range\n");
       }
       site.TrickleNextImage(static_cast<int>(bps));
       Ok(fd, "ok\n");
     }},
    {"shutdown",
     [](Site&, int fd, const Request&) {
       Ok(fd, "bye\n");
       // The reply is finished before the process ends. _exit runs no destructors and flushes no
       // stdio buffers, so stdout is flushed by hand.
       CloseGracefully(fd);
       std::fflush(stdout);
       _exit(0);
     }},
    {"echo", [](Site&, int fd, const Request& request) { Ok(fd, request.Raw()); }},
    {"bytes",
     [](Site&, int fd, const Request& request) {
       long long n = 0;
       if (!ParseDecimal(request.Arg("n"), 1LL << 30, n)) return Bad(fd, "n?\n");
       SendAll(fd, ResponseHead(200, "application/octet-stream", "") + "Content-Length: " +
                       std::to_string(n) + "\r\n\r\n");
       SendPatternBytes(fd, static_cast<std::size_t>(n));
     }},
    {"nul",
     [](Site&, int fd, const Request&) {
       // The explicit length 7 keeps the bytes after the NUL.
       SendAll(fd, Response(200, "application/octet-stream", std::string_view("abc\0def", 7)));
     }},
    {"redirect",
     [](Site&, int fd, const Request& request) {
       const std::string to = request.Has("to") ? request.Arg("to") : "/__test/echo";
       if (!FitsInHeader(to)) return Bad(fd, "to?\n");
       SendAll(fd, Response(302, kText, "redirect\n", "Location: " + to + "\r\n"));
     }},
    {"status",
     [](Site&, int fd, const Request& request) {
       long long code = 0;
       if (!ParseDecimal(request.Arg("code"), 999, code) || code < 100) return Bad(fd, "code?\n");
       const int status = static_cast<int>(code);
       // In HTTP the 1xx, 204 and 304 responses have no body, so these get only the head and its
       // blank line; a client could take further bytes for the start of another response.
       if (status == 204 || status == 304 || status < 200) {
         SendAll(fd, ResponseHead(status, "", "") + "\r\n");
       } else {
         SendAll(fd, Response(status, kText, "status " + std::to_string(status) + "\n"));
       }
     }},
    {"setcookie",
     [](Site&, int fd, const Request& request) {
       const std::string name = request.Arg("name");
       // An empty value is allowed, an empty name is not.
       if (name.empty() || !FitsInHeader(name) || !FitsInHeader(request.Arg("value"))) {
         return Bad(fd, "name?\n");
       }
       SendAll(fd, Response(200, kText, "ok\n",
                            "Set-Cookie: " + name + "=" + request.Arg("value") + "; Path=/\r\n"));
     }},
    {"cookies", [](Site&, int fd, const Request& request) { Ok(fd, request.Header("Cookie")); }},
    {"stall", [](Site&, int fd, const Request&) { WaitForPeerClose(fd, 60); }},
    {"close-mid-body",
     [](Site&, int fd, const Request&) {
       // Leaves 900 of the announced bytes unsent.
       SendAll(fd, ResponseHead(200, kText, "") + "Content-Length: 1000\r\n\r\n" +
                       std::string(100, 'x'));
     }},
    {"chunked",
     [](Site&, int fd, const Request&) {
       std::string body = "abc" + std::string(1000, 'x') + "def";
       SendChunked(fd, kText, body);
     }},
    {"large",
     [](Site&, int fd, const Request& request) {
       long long mb = 0;
       if (!ParseDecimal(request.Arg("mb"), 1024, mb)) return Bad(fd, "mb?\n");
       SendAll(fd, ResponseHead(200, "application/octet-stream", "") + "Content-Length: " +
                       std::to_string(mb * 1024 * 1024) + "\r\n\r\n");
       // Goes out in chunks, so even the largest size, 1 GiB, is not held in memory, unlike the
       // F-LARGE page.
       SendPatternBytes(fd, static_cast<std::size_t>(mb) * 1024 * 1024);
     }},
    {"headers",
     [](Site&, int fd, const Request& request) {
       long long n = 0;
       if (!ParseDecimal(request.Arg("n"), 100000, n)) return Bad(fd, "n?\n");
       std::string extra;
       for (long long i = 0; i < n; ++i) {
         // The line for i = 0 is 54 bytes long, and n=1000 adds 55890 bytes of headers in all.
         extra += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'h') + "\r\n";
       }
       SendAll(fd, Response(200, kText, "ok\n", extra));
     }},
};

}  // namespace

bool IsTestHook(std::string_view path) {
  // A path shorter than the prefix gives a shorter view, which compares unequal and does not
  // throw.
  return path.substr(0, kTestHookPrefix.size()) == kTestHookPrefix;
}

void ServeTestHook(Site& site, int fd, const Request& request) {
  // On a path shorter than the prefix this substr would throw. "/__test/log" leaves "log", and the
  // bare prefix leaves an empty name that matches no row.
  const std::string_view hook = std::string_view(request.path).substr(kTestHookPrefix.size());
  for (const HookRow& row : kHooks) {
    if (hook == row.name) return row.serve(site, fd, request);
  }
  SendAll(fd, Response(404, kText, "no such hook\n"));
}

}  // namespace sim
