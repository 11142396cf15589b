// What the store needs to know of its file before SQLite opens it, one implementation per
// platform (store_location_posix.cpp, store_location_win32.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "base/errors.h"

namespace eq::parcels {

enum class PathKind {
  Missing,    // nothing there yet (or a missing directory on the way)
  File,       // a regular file
  Directory,
  Other,      // a named pipe, a device, a socket: SQLite would hang on it or write beside it
  Unknown,    // it could not be looked at
};

struct PathLook {
  PathKind kind = PathKind::Missing;
  std::string detail;  // Other: what it is ("a named pipe"); Unknown: the system's reason
};

PathLook LookAtPath(const std::string& path);

bool PathExists(const std::string& path);

// Whether the file, and the folder where SQLite keeps its -wal and -shm files, can be written;
// a failure says which cannot, and why.
Done CheckWritable(const std::string& path);

// How an SQLite URI names the file: what comes before the path ("file:", "file://",
// "file:///") and the path with forward slashes, not yet percent-encoded. An empty prefix when
// the path cannot be put in a URI.
struct UriParts {
  std::string prefix;
  std::string path;
};
UriParts UriOf(const std::string& path);

// Which file a path names and how it last changed: two looks that differ in any field saw the
// file replaced or written in between. Missing: nothing there (all fields zero).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;  // the file's number on its device (the file index on Windows)
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // Unix nanoseconds
  std::int64_t changedNs = 0;   // the last change to the file or its metadata
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

// Where the marks of a list's last clean check are kept, with the separator behind it: a cache
// of the user's, so that losing it costs a check and nothing else. Empty when the environment
// names no such place.
std::string CheckMarksFolder();

// Writes `text` to `path` whole or not at all (a file beside it renamed over it), making the
// missing folders on the way; nothing when it cannot.
void ReplaceFileText(const std::string& path, const std::string& text);

// Takes away a file or an empty folder; nothing when it cannot.
void RemovePath(const std::string& path);

// Whether an operating-system error code (errno, GetLastError) says the disk is full.
bool IsDiskFull(int systemError);

// Whether the disk of the file's folder has no room left, for a byte or for one more file:
// SQLite's failure to make its -wal file there does not always keep the reason.
bool IsDiskFullAt(const std::string& path);

// The system's words for such a code.
std::string SystemErrorText(int systemError);

}  // namespace eq::parcels
