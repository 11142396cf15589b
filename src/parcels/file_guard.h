// What the store knows of its file between statements: which file it opened, how the file
// stood when it was last known sound, and the refusal that holds for every connection of the
// process to it once damage or a replacement has been met.
#pragma once

#include <mutex>
#include <string>

#include "store_location.h"

namespace eq::parcels {

// The list's file and its WAL. Only the WAL's content counts: a missing -wal and an empty one
// hold the same, and SQLite makes and removes empty ones as connections come and go.
struct FilesStamp {
  FileStamp db;
  FileStamp wal;
  bool operator==(const FilesStamp&) const = default;
};
FilesStamp StampFiles(const std::string& path);

// Whether the last clean check of a file saw it as it stands now. A check costs a read of
// every page, so it is made again only once the file has changed.
bool MarkedSound(const FilesStamp& stamp);
// Keeps a clean check's stamp, when the file had stood still long enough before it that a write
// after it cannot carry the same times (file times move in ticks, on some disks of 2 s).
void MarkSound(const FilesStamp& stamp);

class FileGuard {
 public:
  FileGuard(std::string path, const FilesStamp& opened) : path_(std::move(path)), known_(opened) {}
  // The file as it was found sound, unchanged since: marked, so that the next process need not
  // read it through again.
  ~FileGuard();
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;

  const std::string& path() const { return path_; }

  // The file was found sound as it was opened.
  void Sound() { sound_ = true; }

  // Held by a write from its start to the stamp of its commit, so that another connection of
  // the process takes that commit for its own and not for another program's.
  std::mutex& writes() { return writes_; }

  // Whether `now` is the file that was opened, and whether anyone but this process changed it
  // since it was known sound; both under writes().
  bool SameFile(const FilesStamp& now) const;
  bool Known(const FilesStamp& now) const { return now == known_; }
  // This process changed the file, or found it sound as it now stands.
  void Know(const FilesStamp& now) { known_ = now; }

  // The refusal every later statement gets, once damage or a replacement was met.
  std::string Refusal() const;
  void Refuse(const std::string& refusal, bool replaced);
  bool replaced() const;

 private:
  const std::string path_;
  std::mutex writes_;
  FilesStamp known_;
  bool sound_ = false;
  mutable std::mutex refusalMutex_;
  std::string refusal_;
  bool replaced_ = false;
};

}  // namespace eq::parcels
