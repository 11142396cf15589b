// The platform-neutral part of the temporary file: who removes it, and when.
#include <string>
#include <utility>

#include "temp_file.h"

namespace eq::cli {

TempFile::TempFile(std::string path) : path_(std::move(path)) {}

TempFile::TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)), keep_(other.keep_) {
  other.path_.clear();
}

void TempFile::Keep() {
  keep_ = true;
  detail::StopWatching();
}

TempFile::~TempFile() {
  if (path_.empty() || keep_) return;
  detail::StopWatching();
  detail::RemoveFile(path_);
}

}  // namespace eq::cli
