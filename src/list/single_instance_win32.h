// One list window per user. The first start holds a named mutex and publishes the path of its
// list in a named block of shared memory; a later start brings the first one's window forward
// and ends, or, started for another list, says which list is open, since it cannot open its own.
#pragma once

#include <optional>
#include <string>

#include "base/handles_win32.h"

namespace eq::list {

class SingleInstance {
 public:
  // Takes the mutex when no other instance holds it; `fullPath` is this start's list.
  explicit SingleInstance(const std::wstring& fullPath);
  bool first() const { return first_; }
  // A later start: the first one brought forward (0), or a message box naming the list it has
  // open when that is another (2). Returns the exit status.
  int HandOver() const;

 private:
  std::wstring fullPath_;
  KernelHandle mutex_;
  KernelHandle published_;  // the first start's block, for as long as it runs
  bool first_ = false;
};

// The path made whole (drive, folder, backslashes), so that two starts from different folders
// compare, and a message names the file wherever it is read.
std::wstring FullPath(const std::wstring& path);

}  // namespace eq::list
