// The store's few words with SQLite: opening a connection, prepared statements, transactions.
// Every handle here has one owner, and every failure ends in the store's StoreError.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "base/unique_handle.h"
#include "parcels/store.h"

namespace eq::parcels {

struct PreparedTraits : NullHandleTraits<sqlite3_stmt*> {
  static bool Release(Handle statement);
};
using Prepared = UniqueHandle<PreparedTraits>;

// SQLite's answer to opening `name`. Even a refused connection is kept in `db`: it holds the
// reason (only without memory is there none).
int OpenConnection(SqliteConnection& db, const std::string& name, int flags);

// One prepared statement; every failure ends in StoreError.
class Statement {
 public:
  Statement(const Store& store, const char* sql);
  Statement(const Store& store, const std::string& sql) : Statement(store, sql.c_str()) {}

  // Text that is well-formed UTF-8 is stored as TEXT; anything else as a BLOB of the same
  // bytes, so it comes back exactly as it went in.
  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  Statement& Bind(int index, const std::string& text) { return Bind(index, std::string_view(text)); }
  Statement& Bind(int index, std::int64_t value);
  Statement& BindNull(int index);
  // 0 is stored as NULL.
  Statement& BindOptional(int index, std::int64_t value);

  // True when a row came; false when the statement is done.
  bool Step();
  // Steps to the end and resets, ready to be bound and run again.
  void Run();

  std::string Text(int column) const;
  std::int64_t Int(int column) const;
  bool IsNull(int column) const;
  // Whether SQLite holds the value as an integer (not text, a real or a blob that Int would
  // turn into one).
  bool IsInteger(int column) const;

 private:
  const Store& store_;
  Prepared statement_;
};

// BEGIN IMMEDIATE for a change (it waits for other writers up front rather than failing half
// way), BEGIN for reading; rolled back unless committed. A change makes sure of the file
// first, and takes what it committed as the file's new known state.
class Transaction {
 public:
  Transaction(Store& store, bool write);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();

 private:
  Store& store_;
  std::unique_lock<std::mutex> writes_;
  bool done_ = false;
};

}  // namespace eq::parcels
