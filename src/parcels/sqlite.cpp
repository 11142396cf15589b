#include "sqlite.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "file_guard.h"
#include "parcels/store.h"
#include "text/utf8.h"

namespace eq::parcels {
namespace {

bool IsUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const text::Utf8Sequence sequence = text::ScanUtf8(text, pos);
    if (!sequence.wellFormed) return false;
    pos += sequence.length;
  }
  return true;
}

}  // namespace

// close_v2 answers SQLITE_OK whatever is still open: the connection goes once its statements
// have gone.
bool SqliteTraits::Release(Handle db) { return sqlite3_close_v2(db) == SQLITE_OK; }

// What finalize answers is the statement's last error, already reported; the statement is
// gone either way.
bool PreparedTraits::Release(Handle statement) {
  sqlite3_finalize(statement);
  return true;
}

int OpenConnection(SqliteConnection& db, const std::string& name, int flags) {
  // Each connection is used by one thread: SQLite's own locking of it would be wasted.
  return sqlite3_open_v2(name.c_str(), db.out(), flags | SQLITE_OPEN_NOMUTEX, nullptr);
}

Statement::Statement(const Store& store, const char* sql) : store_(store) {
  store.ThrowIfRefused();
  if (sqlite3_prepare_v2(store.db_.get(), sql, -1, statement_.out(), nullptr) != SQLITE_OK) {
    store.Fail();
  }
}

Statement& Statement::Bind(int index, std::string_view text) {
  const int rc = IsUtf8(text) ? sqlite3_bind_text64(statement_.get(), index, text.data(),
                                                    text.size(), SQLITE_TRANSIENT, SQLITE_UTF8)
                              : sqlite3_bind_blob64(statement_.get(), index, text.data(),
                                                    text.size(), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) store_.Fail();
  return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(statement_.get(), index, value) != SQLITE_OK) store_.Fail();
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(statement_.get(), index) != SQLITE_OK) store_.Fail();
  return *this;
}

Statement& Statement::BindOptional(int index, std::int64_t value) {
  return value == 0 ? BindNull(index) : Bind(index, value);
}

bool Statement::Step() {
  const int rc = sqlite3_step(statement_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc != SQLITE_DONE) store_.Fail();
  return false;
}

void Statement::Run() {
  while (Step()) {
  }
  sqlite3_reset(statement_.get());
}

std::string Statement::Text(int column) const {
  const void* data = sqlite3_column_blob(statement_.get(), column);
  const int size = sqlite3_column_bytes(statement_.get(), column);
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(statement_.get(), column); }

bool Statement::IsNull(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

bool Statement::IsInteger(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_INTEGER;
}

Transaction::Transaction(Store& store, bool write) : store_(store) {
  store_.Execute(write ? "BEGIN IMMEDIATE" : "BEGIN");
  if (write && store_.guard_) {
    try {
      store_.GuardWrite(writes_);
    } catch (...) {
      sqlite3_exec(store_.db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
}

Transaction::~Transaction() {
  if (!done_) sqlite3_exec(store_.db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  store_.Execute("COMMIT");
  done_ = true;
  if (writes_.owns_lock()) store_.guard_->Know(StampFiles(store_.path_));
}

}  // namespace eq::parcels
