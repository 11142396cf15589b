#include "file_guard.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "parcels/store.h"
#include "temp_dir.h"

namespace eq::parcels {
namespace {

using eq::testing::ReadBytes;
using eq::testing::TempDir;
using eq::testing::WriteBytes;
namespace fs = std::filesystem;

// The marks go to a cache of the test's own.
class CheckMarks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* before = std::getenv(kName)) before_ = before;
    Set(cache_.File("").c_str());
  }
  void TearDown() override {
    if (before_) {
      Set(before_->c_str());
    } else {
#ifdef _WIN32
      _putenv_s(kName, "");
#else
      unsetenv(kName);
#endif
    }
  }
  static void Set(const char* value) {
#ifdef _WIN32
    _putenv_s(kName, value);
#else
    setenv(kName, value, 1);
#endif
  }
  // The file as if it had last been written an hour ago.
  static void Age(const std::string& path) {
    fs::last_write_time(fs::u8path(path), fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

#ifdef _WIN32
  static constexpr const char* kName = "LOCALAPPDATA";
#else
  static constexpr const char* kName = "XDG_CACHE_HOME";
#endif
  std::optional<std::string> before_;
  TempDir cache_;
  TempDir dir_;
};

TEST_F(CheckMarks, AMarkHoldsForTheFileAsItStoodAndForNothingElse) {
  const std::string path = dir_.File("parcels.db");
  WriteBytes(path, std::string(4096, 'x'));
  // Just written: a write in the same tick would not show.
  MarkSound(StampFiles(path));
  EXPECT_FALSE(MarkedSound(StampFiles(path)));

  Age(path);
  const FilesStamp stamp = StampFiles(path);
  MarkSound(stamp);
  EXPECT_TRUE(MarkedSound(stamp));
  for (void (*change)(FilesStamp&) : {+[](FilesStamp& s) { ++s.db.size; },
                                      +[](FilesStamp& s) { ++s.db.modifiedNs; },
                                      +[](FilesStamp& s) { ++s.db.changedNs; },
                                      +[](FilesStamp& s) { ++s.db.inode; },
                                      +[](FilesStamp& s) { s.wal.size = 32; }}) {
    FilesStamp changed = stamp;
    change(changed);
    EXPECT_FALSE(MarkedSound(changed));
  }
  // A -wal with nothing in it holds nothing.
  WriteBytes(path + "-wal", "");
  EXPECT_TRUE(MarkedSound(StampFiles(path)));
  WriteBytes(path + "-wal", std::string(32, 'w'));
  EXPECT_FALSE(MarkedSound(StampFiles(path)));
}

// A list found sound and left as it was is marked when it is closed; written over afterwards,
// even with its old time put back, it is read through again and refused.
TEST_F(CheckMarks, AListWrittenOverAfterItsMarkIsCheckedAgain) {
  const std::string path = dir_.File("parcels.db");
  {
    Store store = Store::Open(path);
    store.Add("yuantong", "AAAA1111", "", 1);
  }
  Age(path);
  { Store read = Store::Open(path, Store::Access::Read); }
  ASSERT_TRUE(MarkedSound(StampFiles(path)));

  const auto written = fs::last_write_time(fs::u8path(path));
  std::string bytes = ReadBytes(path);
  const std::size_t at = bytes.rfind("AAAA1111");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 7] = '2';
  WriteBytes(path, bytes);
  fs::last_write_time(fs::u8path(path), written);
  EXPECT_FALSE(MarkedSound(StampFiles(path)));
  EXPECT_THROW(Store::Open(path, Store::Access::Read), StoreError);
}

// A file that is refused is no list found sound, whatever its times.
TEST_F(CheckMarks, ARefusedFileIsNeverMarked) {
  const std::string path = dir_.File("recipes.db");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "CREATE TABLE recipes (name TEXT)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  Age(path);
  EXPECT_THROW(Store::Open(path, Store::Access::Read), StoreError);
  EXPECT_FALSE(MarkedSound(StampFiles(path)));
}

#ifndef _WIN32
TEST_F(CheckMarks, TheCacheIsTheUsersAsTheBaseDirectoryRulesSay) {
  const char* home = std::getenv("HOME");
  const std::string before = home != nullptr ? home : "";
  setenv("HOME", "/home/someone", 1);
  Set("relative/cache");  // to be ignored
  EXPECT_EQ(CheckMarksFolder(), "/home/someone/.cache/express-query/checks/");
  Set("/var/cache/someone");
  EXPECT_EQ(CheckMarksFolder(), "/var/cache/someone/express-query/checks/");
  setenv("HOME", before.c_str(), 1);
}
#endif

}  // namespace
}  // namespace eq::parcels
