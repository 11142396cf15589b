// A file in the temporary directory for the captcha image: made under a name nobody can have
// taken first, and gone again when its owner goes or the process is stopped by Ctrl-C or a
// termination signal. temp_file_posix.cpp and temp_file_win32.cpp implement it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"

namespace eq::cli {

class TempFile {
 public:
  // The new file, or why there is none.
  struct Made;
  // Writes `bytes` to a new file whose name ends in `suffix`, such as ".bmp".
  static Made Create(const Bytes& bytes, std::string_view suffix);
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&&) = delete;
  TempFile(const TempFile&) = delete;
  ~TempFile();

  const std::string& path() const { return path_; }
  // Leaves the file behind when the object goes.
  void Keep();

 private:
  explicit TempFile(std::string path);
  std::string path_;
  bool keep_ = false;
};

struct TempFile::Made {
  std::optional<TempFile> file;
  std::string error;
};

namespace detail {
// By platform: a stop no longer removes the file of the moment; the file goes.
void StopWatching();
void RemoveFile(const std::string& path);
}  // namespace detail

}  // namespace eq::cli
