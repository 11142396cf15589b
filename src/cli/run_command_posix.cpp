/*
 * Runs one shell command with an environment merged from the process's own and the caller's, and
 * blocks until it ends. The merged strings back the pointer array handed to posix_spawn, and
 * waitpid's status is then folded into one int.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "run_command.h"

extern char** environ;

namespace eq::cli {

int RunCommand(const std::string& command,
               const std::vector<std::pair<std::string, std::string>>& environment) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const auto& [name, value] : environment) {
      const std::size_t length = name.size();
      // The '=' check demands the whole name: EQ_STATE replaces "EQ_STATE=new" but leaves
      // "EQ_STATES=x" alone.
      replaced = replaced || (std::strncmp(*entry, name.c_str(), length) == 0 && (*entry)[length] == '=');
    }
    if (!replaced) entries.emplace_back(*entry);
  }
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers go into the strings of `entries`, so it must not change from here until the
  // spawn.
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  // The command gets the signals as a program normally has them: not blocked (watch blocks
  // them in its own threads) and with their default actions.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string shell = "sh", flag = "-c", text = command;
  char* argv[] = {shell.data(), flag.data(), text.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return -1;
  int status = 0;
  // A signal handler's return can interrupt the wait, which then starts again.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Follows the shells' convention for death by signal: SIGTERM (15) gives 143.
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace eq::cli
