// The one way the command line speaks: results on standard output through one Output a run,
// which keeps the first write that failed; a line for each complaint on standard error; the
// usage for wrong usage; and a failed output over every other status. UTF-8 in; the console's
// encodings are met in platform/console.h.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>

#include "base/errors.h"

namespace eq::cli {

struct Command;

// Standard output of one run. Once a write failed nothing more goes out, since whatever came
// would follow a block cut short, and the run ends with status 4. Writes may come from any
// thread.
class Output {
 public:
  void Text(std::string_view utf8);  // for a person
  void Data(std::string_view utf8);  // JSON lines, CSV: the bytes as they are
  bool failed() const { return failed_; }
  // Why the first write failed; empty while none did.
  std::string failure() const;

 private:
  void Keep(Done written);

  std::atomic<bool> failed_{false};
  mutable std::mutex mutex_;
  std::string failure_;
};

// "express-query: " and the message, one line on standard error.
void Say(std::string_view utf8);

// Text on standard error as it is ("\n" line ends): a summary, a wait, a captcha's path.
// Standard error that fails leaves nowhere to say so: its failures change nothing.
void Note(std::string_view utf8);

// The message and the usage of `command`; returns status 2.
int UsageError(std::string_view message, const Command& command);

// `status`, unless standard output failed: then status 4, and the reason said.
int Finished(int status, const Output& out);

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
