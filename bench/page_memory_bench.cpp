// Peak memory of one query of a large page against the page's size: the command line's whole
// path (fetch, decode, recognise) and the window's (the same, then the display text). Each run
// is a child process of its own, so its peak resident size is the query's alone.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "query/query.h"
#include "support/simulator_process.h"

namespace {

long PeakKilobytes() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Runs `mebibytes` of page through the query in a child; its peak in KiB, less what the child
// held before the query, or -1.
long ChildPeak(const std::string& host, int mebibytes, bool window) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    const long before = PeakKilobytes();
    eq::query::QueryInput input{host, "ems", "F-LARGE-" + std::to_string(mebibytes) + "-1234567890",
                                "", {}};
    const eq::query::QueryAnswer answer = eq::query::RunQuery(input);
    // The window goes on to make the text it shows.
    const std::string shown = window ? eq::query::DisplayText(answer.outcome) : std::string();
    const long peak = PeakKilobytes();
    const long grown = answer.outcome.kind == eq::query::Kind::Result ? peak - before : -1;
    (void)!write(pipeFds[1], &grown, sizeof grown);
    _exit(0);
  }
  close(pipeFds[1]);
  long grown = -1;
  if (read(pipeFds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
  close(pipeFds[0]);
  waitpid(pid, nullptr, 0);
  return grown;
}

}  // namespace

int main() {
  eq::testing::SimulatorProcess simulator({"--block-limit", "100000000"});
  if (!simulator.running()) {
    std::fprintf(stderr, "page_memory_bench: the simulator did not start\n");
    return 1;
  }
  std::printf("%-10s %14s %10s %14s %10s\n", "page", "query peak", "x page", "window peak",
              "x page");
  for (const int mebibytes : {16, 64, 256, 1024}) {
    const long query = ChildPeak(simulator.host(), mebibytes, false);
    const long window = ChildPeak(simulator.host(), mebibytes, true);
    const double page = mebibytes * 1024.0;
    std::printf("%4d MiB   %10.1f MiB %10.2f %10.1f MiB %10.2f\n", mebibytes, query / 1024.0,
                query / page, window / 1024.0, window / page);
  }
  return 0;
}
