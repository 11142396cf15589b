#include "file_guard.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace eq::parcels {
namespace {

// Longer than the coarsest tick of file times (FAT's 2 s); Linux and NTFS tick far finer.
constexpr std::int64_t kStillNs = 2'000'000'000;

// Named by the file's device and number, which stay when it is renamed and go with it.
std::string MarkPath(const FileStamp& db) {
  const std::string folder = CheckMarksFolder();
  if (folder.empty()) return {};
  char name[64];
  std::snprintf(name, sizeof name, "%llx-%llx", static_cast<unsigned long long>(db.device),
                static_cast<unsigned long long>(db.inode));
  return folder + name;
}

std::string MarkText(const FilesStamp& stamp) {
  std::string text;
  for (const FileStamp* file : {&stamp.db, &stamp.wal}) {
    for (const std::int64_t value : {file->size, file->modifiedNs, file->changedNs}) {
      text += std::to_string(value) + ' ';
    }
  }
  text.back() = '\n';
  return text;
}

bool StoodStill(const FilesStamp& stamp) {
  const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  // A write after the mark moves the time it was modified, unless it falls in the same tick.
  return now - stamp.db.modifiedNs >= kStillNs && now - stamp.wal.modifiedNs >= kStillNs;
}

}  // namespace

FilesStamp StampFiles(const std::string& path) {
  FilesStamp stamp{StampOf(path), StampOf(path + "-wal")};
  if (stamp.wal.size == 0) stamp.wal = {};
  return stamp;
}

bool MarkedSound(const FilesStamp& stamp) {
  std::ifstream in(std::filesystem::u8path(MarkPath(stamp.db)), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  return text == MarkText(stamp);
}

void MarkSound(const FilesStamp& stamp) {
  const std::string path = MarkPath(stamp.db);
  if (path.empty() || !StoodStill(stamp) || MarkedSound(stamp)) return;
  // A mark that cannot be kept costs the next process a check, nothing more.
  ReplaceFileText(path, MarkText(stamp));
}

FileGuard::~FileGuard() {
  if (!sound_ || !Refusal().empty()) return;
  const FilesStamp now = StampFiles(path_);
  if (now.db.inode != 0 && Known(now)) MarkSound(now);
}

bool FileGuard::SameFile(const FilesStamp& now) const {
  return now.db.inode != 0 && now.db.device == known_.db.device && now.db.inode == known_.db.inode;
}

std::string FileGuard::Refusal() const {
  std::lock_guard lock(refusalMutex_);
  return refusal_;
}

void FileGuard::Refuse(const std::string& refusal, bool replaced) {
  std::lock_guard lock(refusalMutex_);
  if (refusal_.empty()) refusal_ = refusal;
  replaced_ = replaced_ || replaced;
}

bool FileGuard::replaced() const {
  std::lock_guard lock(refusalMutex_);
  return replaced_;
}

}  // namespace eq::parcels
