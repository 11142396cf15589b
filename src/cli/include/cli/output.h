// The one way the command line speaks: results on standard output, a line for each complaint
// on standard error, the usage for wrong usage, and a failed output over every other status.
// UTF-8 in; the console's encodings are met in platform/console.h.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace eq::cli {

// "express-query: " and the message, one line on standard error.
void Say(std::string_view utf8);

// The message and the usage of the form `command` belongs to; returns status 2.
int UsageError(std::string_view message, Command command);

// `status`, unless standard output failed: then status 4, and the reason said.
int Finished(int status);

// A line on standard error that says how far the work is, rewritten in place, on a terminal
// only. Whatever else is written meanwhile goes through Hidden, which takes the line away
// first and brings it back after. A round's workers write too: a Hidden holds the line, on
// any thread, until it ends.
class StatusLine {
 public:
  StatusLine();
  ~StatusLine() { Clear(); }
  StatusLine(const StatusLine&) = delete;
  StatusLine& operator=(const StatusLine&) = delete;

  void Show(std::string text);
  void Clear();

  class Hidden {
   public:
    explicit Hidden(StatusLine& line) : line_(line), held_(line.mutex_) { line_.Erase(); }
    ~Hidden() { line_.Draw(); }
    Hidden(const Hidden&) = delete;
    Hidden& operator=(const Hidden&) = delete;

   private:
    StatusLine& line_;
    std::lock_guard<std::recursive_mutex> held_;
  };

 private:
  void Erase();
  void Draw();

  std::recursive_mutex mutex_;
  bool terminal_;
  std::string text_;  // what is to be shown; empty for nothing
  int shownWidth_ = 0;  // columns on the screen now
};

}  // namespace eq::cli
