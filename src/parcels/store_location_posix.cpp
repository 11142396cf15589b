// Where the list lives on Linux, and its first creation: the directory 0700 and the file 0600,
// since it holds personal data (addresses show in the events).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "parcels/store.h"
#include "store_location.h"

namespace eq::parcels {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// Makes every missing directory of `dir`, adding each one made to `made`; false with errno set
// when one cannot be made.
bool MakeDirectories(const std::string& dir, std::vector<std::string>& made) {
  if (dir.empty()) return true;
  struct stat info;
  if (::stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return true;
    errno = ENOTDIR;
    return false;
  }
  const std::size_t slash = dir.find_last_of('/');
  if (slash != std::string::npos && slash != 0 && !MakeDirectories(dir.substr(0, slash), made)) {
    return false;
  }
  if (::mkdir(dir.c_str(), 0700) == 0) {
    made.push_back(dir);
    return true;
  }
  return errno == EEXIST;
}

std::int64_t Nanoseconds(const struct timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

PathLook LookAtPath(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    const int error = errno;
    // A new list is never made through a link: it would be made where the link points.
    if (error == ENOENT && ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
      return {PathKind::Other, "a symbolic link to a missing file"};
    }
    // A file on the way (notes.txt/parcels.db) is said when the directories are made.
    if (error == ENOENT || error == ENOTDIR) return {PathKind::Missing, {}};
    return {PathKind::Unknown, std::strerror(error)};
  }
  if (S_ISREG(info.st_mode)) return {PathKind::File, {}};
  if (S_ISDIR(info.st_mode)) return {PathKind::Directory, {}};
  if (S_ISFIFO(info.st_mode)) return {PathKind::Other, "a named pipe"};
  if (S_ISSOCK(info.st_mode)) return {PathKind::Other, "a socket"};
  return {PathKind::Other, "a device"};
}

bool PathExists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

Done CheckWritable(const std::string& path) {
  // The effective ids, as open() will use them.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    return Failed(std::string("cannot write to the file (") + std::strerror(errno) + ")");
  }
  if (::faccessat(AT_FDCWD, Folder(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return Failed(std::string("cannot write to its folder (") + std::strerror(errno) +
                  "), where SQLite keeps the -wal and -shm files beside it");
  }
  return {};
}

UriParts UriOf(const std::string& path) {
  // An absolute path gets the empty authority, so that "//x" is no host.
  return {!path.empty() && path[0] == '/' ? "file://" : "file:", path};
}

bool IsDiskFull(int systemError) { return systemError == ENOSPC || systemError == EDQUOT; }

bool IsDiskFullAt(const std::string& path) {
  struct statvfs disk;
  if (::statvfs(Folder(path).c_str(), &disk) != 0) return false;
  // A file system that counts no files (f_files 0) has no limit on them.
  return disk.f_bavail == 0 || (disk.f_files > 0 && disk.f_favail == 0);
}

std::string SystemErrorText(int systemError) { return std::strerror(systemError); }

namespace {

// The XDG base directory `variable` names, else `fallback` under the home; empty without either.
// A relative one is to be ignored, as the XDG rules say.
std::string XdgBase(const char* variable, const char* fallback) {
  const std::string base = Env(variable);
  if (!base.empty() && base[0] == '/') return base;
  const std::string home = Env("HOME");
  return home.empty() ? std::string() : home + fallback;
}

}  // namespace

std::string DefaultStorePath() {
  const std::string base = XdgBase("XDG_DATA_HOME", "/.local/share");
  return base.empty() ? base : base + "/express-query/parcels.db";
}

StoreCreation CreateStoreLocation(const std::string& path) {
  StoreCreation creation;
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash != 0 &&
      !MakeDirectories(path.substr(0, slash), creation.made)) {
    creation.error = std::string("cannot create its directory: ") + std::strerror(errno);
    return creation;
  }
  // O_EXCL: a file that is there already keeps its mode; a new one is the user's alone.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    ::close(fd);
    creation.made.push_back(path);
  } else if (errno != EEXIST) {
    creation.error = std::string("cannot create it: ") + std::strerror(errno);
  }
  return creation;
}

FileStamp StampOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return {};
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), Nanoseconds(info.st_mtim),
          Nanoseconds(info.st_ctim)};
}

std::string CheckMarksFolder() {
  const std::string base = XdgBase("XDG_CACHE_HOME", "/.cache");
  return base.empty() ? base : base + "/express-query/checks/";
}

void ReplaceFileText(const std::string& path, const std::string& text) {
  std::vector<std::string> made;
  std::string temporary = path + ".XXXXXX";
  const int fd = MakeDirectories(Folder(path), made) ? ::mkstemp(temporary.data()) : -1;
  if (fd < 0) return;
  // A few dozen bytes: one write takes them whole or fails.
  const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (::close(fd) != 0 || !whole || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
  }
}

void RemovePath(const std::string& path) { std::remove(path.c_str()); }

}  // namespace eq::parcels
