#include "parcels/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "file_guard.h"
#include "sqlite.h"
#include "store_location.h"
#include "parcels/schedule.h"
#include "query/kind_words.h"

namespace eq::parcels {
namespace {

constexpr int kBusyTimeoutMs = 10000;

// Each step takes the schema from the version before it to its own (index + 1). The next
// version adds its step here; a file is migrated in one transaction.
constexpr const char* kMigrations[kSchemaVersion] = {
    // 1: the list and the events of each parcel.
    "CREATE TABLE parcels ("
    "  id INTEGER PRIMARY KEY,"
    "  courier TEXT NOT NULL,"
    "  number TEXT NOT NULL,"
    "  title TEXT NOT NULL DEFAULT '',"
    "  state TEXT NOT NULL DEFAULT 'pending',"
    "  latest TEXT NOT NULL DEFAULT '',"
    "  added_at INTEGER NOT NULL,"
    "  checked_at INTEGER,"
    "  check_kind TEXT,"
    "  check_error TEXT,"
    "  changed_at INTEGER,"
    "  UNIQUE (courier, number));"
    "CREATE INDEX parcels_by_number ON parcels (number);"
    "CREATE TABLE events ("
    "  id INTEGER PRIMARY KEY,"
    "  parcel_id INTEGER NOT NULL REFERENCES parcels (id) ON DELETE CASCADE,"
    "  line TEXT NOT NULL,"
    "  occurrence INTEGER NOT NULL,"  // 2 for the second event with the same text, and so on
    "  seen_at INTEGER NOT NULL,"
    "  UNIQUE (parcel_id, line, occurrence));",
    // 2: the code to collect a parcel that waits at a locker or a station with.
    "ALTER TABLE parcels ADD COLUMN pickup_code TEXT;",
    // 3: each parcel's next check and its checks in a row without a record; the pace of
    // queries that every process keeps to.
    "ALTER TABLE parcels ADD COLUMN due_at INTEGER;"
    "ALTER TABLE parcels ADD COLUMN misses INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE pace ("
    "  host TEXT PRIMARY KEY,"
    "  spacing_ms INTEGER NOT NULL,"
    "  narrowest_ms INTEGER NOT NULL,"
    "  next_slot_ms INTEGER NOT NULL,"
    "  last_block INTEGER,"
    "  eased_at INTEGER NOT NULL);",
    // 4: the candidates of a parcel whose courier is not settled yet, likeliest first, codes
    // joined by commas; NULL once settled.
    "ALTER TABLE parcels ADD COLUMN candidates TEXT;",
};

// The first version whose states the rules of this build give: a file migrated from an older
// one has its states derived again from its events.
constexpr int kRulesVersion = 2;
// The first version that keeps each parcel's next check.
constexpr int kPlansVersion = 3;

constexpr std::int64_t kEaseAfter = 24 * 60 * 60;

constexpr const char* kParcelColumns =
    "id, courier, number, title, state, latest, added_at, checked_at, check_kind, check_error, "
    "changed_at, pickup_code, due_at, misses, candidates";

bool IsDamage(int code) {
  return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB;
}

std::string Describe(const std::string& path, int code, std::string_view message, int systemError) {
  switch (code & 0xFF) {
    case SQLITE_NOTADB:
      return "not an SQLite database, left as it is";
    case SQLITE_CORRUPT:
      return "the database is damaged (" + std::string(message) + "), left as it is";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "the database stayed locked by another process";
    case SQLITE_READONLY:
      return "cannot write to it (" + std::string(message) + ")";
    case SQLITE_CANTOPEN:
      if (IsDiskFull(systemError) || IsDiskFullAt(path)) return "the disk is full";
      // "unable to open database file" says less than the system's reason.
      return "cannot open it (" +
             (systemError != 0 ? SystemErrorText(systemError) : std::string(message)) + ")";
    case SQLITE_FULL:
      return "the disk is full";
    case SQLITE_IOERR:
      // The -shm file that cannot grow is an I/O error to SQLite, whatever the reason.
      if (IsDiskFull(systemError)) return "the disk is full";
      return std::string(message);
    default:
      return std::string(message);
  }
}

using SchemaRow = std::tuple<std::string, std::string, std::string, std::string>;

// What a file's schema holds: every table and index with its SQL, SQLite's own ones left out
// (the indexes of UNIQUE constraints follow from their tables; ANALYZE adds sqlite_stat1).
constexpr const char* kSchemaQuery =
    "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_schema "
    "WHERE name NOT LIKE 'sqlite~_%' ESCAPE '~' ORDER BY type, name";

// Nothing when the schema could not be read; the connection then holds the error.
std::optional<std::vector<SchemaRow>> ReadSchema(sqlite3* db) {
  Prepared statement;
  if (sqlite3_prepare_v2(db, kSchemaQuery, -1, statement.out(), nullptr) != SQLITE_OK) {
    return std::nullopt;
  }
  const auto text = [&](int column) {
    const unsigned char* value = sqlite3_column_text(statement.get(), column);
    return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
  };
  std::vector<SchemaRow> rows;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
    rows.emplace_back(text(0), text(1), text(2), text(3));
  }
  if (rc != SQLITE_DONE) return std::nullopt;
  return rows;
}

// The schema as `version` made it, from its migrations run on a database in memory: a new
// step is recognised as soon as it is written.
std::vector<SchemaRow> SchemaOfVersion(int version) {
  SqliteConnection db;
  std::vector<SchemaRow> rows;
  if (OpenConnection(db, ":memory:", SQLITE_OPEN_READWRITE) == SQLITE_OK) {
    bool made = true;
    for (int step = 0; step < version && made; ++step) {
      made = sqlite3_exec(db.get(), kMigrations[step], nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    if (made) rows = ReadSchema(db.get()).value_or(rows);
  }
  return rows;
}

// The check's first finding, without the line SQLite puts above it ("*** in database main
// ***").
std::string LastLine(const std::string& finding) {
  return finding.substr(finding.find_last_of("\r\n") + 1);
}

std::string ImmutableUri(const std::string& path) {
  const UriParts parts = UriOf(path);
  if (parts.prefix.empty()) return {};
  std::string uri = parts.prefix;
  for (const char c : parts.path) {
    switch (c) {
      case '%': uri += "%25"; break;
      case '?': uri += "%3F"; break;
      case '#': uri += "%23"; break;
      default: uri += c;
    }
  }
  return uri + "?immutable=1";
}

// A read-only connection to a WAL file makes the -wal and -shm files beside it and cannot take
// them away again. One that may write does, when it closes as the last one; what it copies
// back first is nothing, since nobody wrote. So a refused file is left with nothing beside it
// that was not there before. A -wal that was there already is never touched: it may hold what
// another process left, which closing would copy into the file.
void RemoveWhatTheLookMade(const std::string& path, bool hadWal) {
  if (hadWal || !PathExists(path + "-wal")) return;
  SqliteConnection db;
  if (OpenConnection(db, path, SQLITE_OPEN_READWRITE) == SQLITE_OK) {
    // A read, so that the connection takes up the WAL it then closes.
    sqlite3_exec(db.get(), "PRAGMA schema_version", nullptr, nullptr, nullptr);
  }
}

Parcel ParcelFromRow(const Statement& row) {
  Parcel parcel;
  parcel.id = row.Int(0);
  parcel.courier = row.Text(1);
  parcel.number = row.Text(2);
  parcel.title = row.Text(3);
  parcel.state = StateFromName(row.Text(4)).value_or(State::InTransit);
  parcel.latest = row.Text(5);
  parcel.added = row.Int(6);
  parcel.checked = row.Int(7);
  if (!row.IsNull(8)) parcel.checkKind = query::KindOfStoreWord(row.Text(8));
  parcel.checkError = row.Text(9);
  parcel.changed = row.Int(10);
  parcel.pickupCode = row.Text(11);
  if (!row.IsNull(12)) parcel.due = row.Int(12);
  parcel.misses = static_cast<int>(row.Int(13));
  if (!row.IsNull(14)) {
    parcel.courierSettled = false;
    const std::string joined = row.Text(14);
    for (std::size_t at = 0; at <= joined.size();) {
      const std::size_t comma = std::min(joined.find(',', at), joined.size());
      if (comma > at) parcel.candidates.push_back(joined.substr(at, comma - at));
      at = comma + 1;
    }
  }
  return parcel;
}

std::string Joined(const std::vector<std::string>& codes) {
  std::string joined;
  for (const std::string& code : codes) joined += (joined.empty() ? "" : ",") + code;
  return joined;
}

bool IsCandidate(const Parcel& parcel, std::string_view courier) {
  return std::find(parcel.candidates.begin(), parcel.candidates.end(), courier) !=
         parcel.candidates.end();
}

// No code is NULL.
void BindCode(Statement& statement, int index, const std::string& code) {
  if (code.empty()) {
    statement.BindNull(index);
  } else {
    statement.Bind(index, code);
  }
}

std::string SelectParcels(std::string_view where) {
  return std::string("SELECT ") + kParcelColumns + " FROM parcels " + std::string(where);
}

// A parcel the rules have stopped checking has no next check.
constexpr const char* kTracked = "state NOT IN ('delivered', 'invalid', 'expired') AND due_at IS NOT NULL";

constexpr const char* kPaceColumns =
    "host, spacing_ms, narrowest_ms, next_slot_ms, last_block, eased_at";

// A column of the pace as this program writes it: an integer from `low` to `high`. A row
// edited by hand may hold any type in any column (text, a real, a blob); none then.
std::optional<std::int64_t> PaceColumn(const Statement& row, int column, std::int64_t low,
                                       std::int64_t high) {
  if (!row.IsInteger(column)) return std::nullopt;
  const std::int64_t value = row.Int(column);
  if (value < low || value > high) return std::nullopt;
  return value;
}

PaceState PaceFromRow(const Statement& row) {
  using Limits = std::numeric_limits<std::int64_t>;
  const std::int64_t defaultSpacing = SpacingOf(kDefaultPace);
  PaceState pace;
  pace.host = row.Text(0);
  pace.spacingMs = PaceColumn(row, 1, kNarrowestSpacingMs, kWidestSpacingMs).value_or(defaultSpacing);
  pace.narrowestMs = PaceColumn(row, 2, kNarrowestSpacingMs, kWidestSpacingMs).value_or(defaultSpacing);
  pace.nextSlotMs = PaceColumn(row, 3, Limits::min(), Limits::max()).value_or(0);
  // Times the pace eases from: none before 1970, so that no difference overflows.
  pace.lastBlock = PaceColumn(row, 4, 0, Limits::max()).value_or(0);
  pace.eased = PaceColumn(row, 5, 0, Limits::max()).value_or(0);
  return pace;
}

PaceState NewPace(std::string_view host, std::int64_t spacingMs, std::int64_t nowMs) {
  PaceState pace;
  pace.host = std::string(host);
  pace.spacingMs = spacingMs;
  pace.narrowestMs = spacingMs;
  pace.eased = nowMs / 1000;
  return pace;
}

}  // namespace

Store Store::Open(const std::string& path, Access access) {
  // Looked at before SQLite opens it: SQLite would wait for ever on a named pipe and make a
  // journal beside /dev/null.
  const PathLook look = LookAtPath(path);
  StoreCreation creation;
  switch (look.kind) {
    case PathKind::Missing:
      // SQLite would make the file and then fail to make its -wal. Reading needs none.
      if (IsDiskFullAt(path)) {
        if (access == Access::Read) return InMemory(path, nullptr);
        throw StoreError(path + ": the disk is full");
      }
      creation = CreateStoreLocation(path);
      if (!creation.error.empty()) throw StoreError(path + ": " + creation.error);
      break;
    case PathKind::Directory:
      throw StoreError(path + ": is a directory, not a file");
    case PathKind::Other:
      throw StoreError(path + ": is no regular file (" + look.detail + "), left as it is");
    case PathKind::Unknown:
      throw StoreError(path + ": cannot open it (" + look.detail + ")");
    case PathKind::File:
      break;
  }
  try {
    return OpenFile(path, access);
  } catch (const StoreError&) {
    // A list whose making failed leaves nothing: what was made here, newest first, as long as
    // nobody else has written into it meanwhile.
    for (auto made = creation.made.rbegin(); made != creation.made.rend(); ++made) {
      if (*made == path) {
        if (StampOf(path).size != 0 || StampOf(path + "-wal").size != 0) break;
        RemovePath(path + "-wal");
        RemovePath(path + "-shm");
      }
      RemovePath(*made);
    }
    throw;
  }
}

Store Store::OpenFile(const std::string& path, Access access) {
  const Done writable = CheckWritable(path);
  if (writable.failed() && access == Access::Write) {
    throw StoreError(path + ": " + writable.error + "; list and history can still read it");
  }
  // Nothing could be written, and SQLite would leave the files it began beside it.
  if (access == Access::Write && IsDiskFullAt(path)) throw StoreError(path + ": the disk is full");

  // Whatever may refuse the file is read on a read-only connection first, so a refused file is
  // not even checkpointed. One that cannot be written and has no WAL content is read without
  // locks, since SQLite could not make its -shm file (or would leave it, someone else's)
  // beside it; so is one on a full disk, where it could make none.
  const bool hadWal = PathExists(path + "-wal");
  const FilesStamp opened = StampFiles(path);
  const bool diskFull = !writable.failed() && access == Access::Read && opened.wal.size == 0 &&
                        IsDiskFullAt(path);
  const bool readOnly = writable.failed() || diskFull;
  const std::string uri = readOnly && opened.wal.size == 0 ? ImmutableUri(path) : std::string();
  Store probe = Connect(path, uri.empty() ? path : uri,
                        SQLITE_OPEN_READONLY | (uri.empty() ? 0 : SQLITE_OPEN_URI));
  probe.guard_ = std::make_shared<FileGuard>(path, opened);
  int version = 0;
  try {
    version = probe.Examine(!MarkedSound(opened));
  } catch (const StoreError&) {
    { Store closed = std::move(probe); }
    if (!readOnly) RemoveWhatTheLookMade(path, hadWal);
    throw;
  }
  probe.guard_->Sound();
  if (readOnly) return version == kSchemaVersion ? std::move(probe) : InMemory(path, &probe);

  Store store = Connect(path, path, SQLITE_OPEN_READWRITE);
  store.guard_ = probe.guard_;
  store.EnterWal();
  store.Execute("PRAGMA foreign_keys = ON");
  store.Migrate();
  return store;
}

Store Store::InMemory(const std::string& path, Store* from) {
  Store store = Connect(path, ":memory:", SQLITE_OPEN_READWRITE);
  if (from != nullptr) {
    sqlite3_backup* const copy = sqlite3_backup_init(store.db_.get(), "main", from->db_.get(), "main");
    if (copy == nullptr) store.Fail();
    const int stepped = sqlite3_backup_step(copy, -1);
    sqlite3_backup_finish(copy);
    if (stepped != SQLITE_DONE) from->Fail();
  }
  store.Execute("PRAGMA foreign_keys = ON");
  store.Migrate();
  // Nothing of it would be kept.
  store.Execute("PRAGMA query_only = ON");
  return store;
}

Store::~Store() {
  // SQLite would copy this connection's WAL into the file it opened when it closes, and take
  // the -wal away from the file that now stands at the path.
  if (db_ && guard_ && guard_->replaced()) {
    sqlite3_db_config(db_.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
}

void Store::ThrowIfRefused() const {
  if (!guard_) return;
  const std::string refusal = guard_->Refusal();
  if (!refusal.empty()) throw StoreError(refusal);
}

void Store::RefuseReplaced() {
  guard_->Refuse(path_ + ": the file was removed or replaced by another while the list was "
                         "open; nothing more is written to either",
                 true);
  // Damage met before stays the reason.
  throw StoreError(guard_->Refusal());
}

void Store::EnsureStillThere() {
  ThrowIfRefused();
  if (guard_ && !guard_->SameFile(StampFiles(path_))) RefuseReplaced();
}

void Store::GuardWrite(std::unique_lock<std::mutex>& writes) {
  writes = std::unique_lock(guard_->writes());
  FilesStamp now = StampFiles(path_);
  if (!guard_->SameFile(now)) RefuseReplaced();
  if (guard_->Known(now)) return;
  // Another program wrote the file since it was last known sound: another express-query, or
  // something that wrote over it. It is read through before anything is written, on pages
  // read afresh, since a copy written over the file leaves SQLite's cache as it was. The
  // process's other connections may write meanwhile, so the lock is let go.
  writes.unlock();
  Execute("ROLLBACK");
  sqlite3_db_release_memory(db_.get());
  Execute("BEGIN IMMEDIATE");
  writes.lock();
  now = StampFiles(path_);
  if (!guard_->SameFile(now)) RefuseReplaced();
  if (guard_->Known(now)) return;
  CheckPages();
  guard_->Know(now);
}

void Store::EmptyWal() {
  EnsureStillThere();
  if (!guard_) return;
  std::lock_guard writes(guard_->writes());
  const bool known = guard_->Known(StampFiles(path_));
  // A reader in the way is no reason to wait: the next pause tries again.
  sqlite3_busy_timeout(db_.get(), 50);
  const int rc = sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                           nullptr);
  sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
  if (rc != SQLITE_OK && (rc & 0xFF) != SQLITE_BUSY) Fail();
  if (known) guard_->Know(StampFiles(path_));
}

bool Store::Exists(const std::string& path) { return PathExists(path); }

Store Store::Connect(const std::string& path, const std::string& name, int flags) {
  SqliteConnection db;
  const int rc = OpenConnection(db, name, flags);
  Store store(path, std::move(db));
  if (rc != SQLITE_OK) store.Fail();
  sqlite3_extended_result_codes(store.db_.get(), 1);
  sqlite3_busy_timeout(store.db_.get(), kBusyTimeoutMs);
  return store;
}

int Store::Examine(bool pages) {
  // One snapshot: another process's migration may commit at any moment.
  Transaction read(*this, false);
  const int version = UserVersion();
  Recognise(version);
  if (pages) CheckPages();
  read.Commit();
  return version;
}

void Store::Recognise(int version) {
  const std::optional<std::vector<SchemaRow>> read = ReadSchema(db_.get());
  if (!read) Fail();
  const std::vector<SchemaRow>& found = *read;
  if (version > kSchemaVersion) {
    const bool ours = std::any_of(found.begin(), found.end(), [](const SchemaRow& row) {
      return std::get<0>(row) == "table" && std::get<1>(row) == "parcels";
    });
    if (ours) {
      throw StoreError(path_ + ": made by a newer express-query (schema version " +
                       std::to_string(version) + "; this one knows up to " +
                       std::to_string(kSchemaVersion) + "), left as it is");
    }
  }
  if (version < 0 || version > kSchemaVersion || found != SchemaOfVersion(version)) {
    throw StoreError(path_ + ": an SQLite database of something else, left as it is");
  }
}

void Store::CheckPages() {
  // Every page and each b-tree's shape, which finds a file cut short or written over, and
  // every index against its table: a unique index that misses a row would let its duplicate
  // in. It costs a read of the whole file, paid only when the file changed since its last
  // clean check.
  Statement check(*this, "PRAGMA integrity_check(1)");
  if (!check.Step()) return;
  const std::string finding = check.Text(0);
  if (finding == "ok") return;
  const std::string refusal =
      path_ + ": the database is damaged (" + LastLine(finding) + "), left as it is";
  if (guard_) guard_->Refuse(refusal, false);
  throw StoreError(refusal);
}

void Store::SetBusyTimeout(std::chrono::milliseconds timeout) {
  sqlite3_busy_timeout(db_.get(), static_cast<int>(timeout.count()));
}

void Store::Fail() const {
  sqlite3* const db = db_.get();
  const int code = db != nullptr ? sqlite3_extended_errcode(db) : SQLITE_NOMEM;
  const char* message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
  const int systemError = db != nullptr ? sqlite3_system_errno(db) : 0;
  const std::string line = path_ + ": " + Describe(path_, code, message, systemError);
  if (IsDamage(code) && guard_) guard_->Refuse(line, false);
  const int primary = code & 0xFF;
  throw StoreError(line, primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

void Store::Execute(const char* sql) {
  if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
}

int Store::UserVersion() {
  Statement statement(*this, "PRAGMA user_version");
  statement.Step();
  return static_cast<int>(statement.Int(0));
}

void Store::EnterWal() {
  // A file in WAL mode already is only read here. On a new file the switch is a read that turns
  // into a write, and SQLite does not wait for the lock there (two such readers would wait for
  // each other for ever); it is tried again here instead, for as long as the busy time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  for (int pause = 1;; pause = std::min(pause * 2, 50)) {
    const int rc = sqlite3_exec(db_.get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return;
    if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) Fail();
    sqlite3_sleep(pause);
  }
}

void Store::Migrate() {
  if (UserVersion() == kSchemaVersion) return;
  Transaction transaction(*this, true);
  // Looked at again under the write lock: another process may have migrated it meanwhile, or
  // another program made it over.
  const int version = UserVersion();
  Recognise(version);
  for (int step = version; step < kSchemaVersion; ++step) Execute(kMigrations[step]);
  if (version != 0 && version < kRulesVersion) DeriveAgain();
  if (version != 0 && version < kPlansVersion) PlanAgain();
  Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  transaction.Commit();
}

void Store::DeriveAgain() {
  std::vector<std::int64_t> ids;
  {
    Statement select(*this, "SELECT id FROM parcels ORDER BY id");
    while (select.Step()) ids.push_back(select.Int(0));
  }
  Statement update(*this, "UPDATE parcels SET state = ?, pickup_code = ? WHERE id = ?");
  for (const std::int64_t id : ids) {
    std::vector<std::string> lines;
    for (Event& event : Events(id)) lines.push_back(std::move(event.line));
    const Standing standing = DeriveStanding(lines);
    update.Bind(1, StateName(standing.state));
    BindCode(update, 2, standing.pickupCode);
    update.Bind(3, id).Run();
  }
}

void Store::PlanAgain() {
  std::vector<Parcel> parcels;
  {
    Statement select(*this, SelectParcels("ORDER BY id"));
    while (select.Step()) parcels.push_back(ParcelFromRow(select));
  }
  Statement update(*this, "UPDATE parcels SET due_at = ? WHERE id = ?");
  for (const Parcel& parcel : parcels) {
    std::vector<std::string> lines;
    for (Event& event : Events(parcel.id)) lines.push_back(std::move(event.line));
    const Plan plan = PlanFor(parcel, lines);
    if (plan.due) {
      update.Bind(1, *plan.due);
    } else {
      update.BindNull(1);
    }
    update.Bind(2, parcel.id).Run();
  }
}

AddResult Store::Add(std::string_view courier, std::string_view number, std::string_view title,
                     std::int64_t now) {
  const std::string normalised = NormaliseNumber(number);
  Transaction transaction(*this, true);
  for (const Parcel& there : FindByNumber(normalised)) {
    if (there.courierSettled) continue;
    AddResult result;
    result.settled = true;
    result.parcel = SettleTo(there, courier);
    transaction.Commit();
    return result;
  }
  Statement insert(*this,
                   "INSERT INTO parcels (courier, number, title, added_at, due_at) "
                   "VALUES (?, ?, ?, ?, ?) ON CONFLICT (courier, number) DO NOTHING");
  insert.Bind(1, courier).Bind(2, normalised).Bind(3, title).Bind(4, now).Bind(5, now).Run();
  AddResult result;
  result.added = sqlite3_changes(db_.get()) == 1;
  Statement select(*this, SelectParcels("WHERE courier = ? AND number = ?"));
  select.Bind(1, courier).Bind(2, normalised);
  if (select.Step()) result.parcel = ParcelFromRow(select);
  transaction.Commit();
  return result;
}

std::string CandidateAfter(const Parcel& parcel, std::string_view courier) {
  const std::vector<std::string>& all = parcel.candidates;
  auto at = std::find(all.begin(), all.end(), courier);
  if (at == all.end()) return std::string(courier);
  return ++at == all.end() ? all.front() : *at;
}

AddResult Store::AddUnsettled(const std::vector<std::string>& candidates, std::string_view number,
                              std::string_view title, std::int64_t now) {
  if (candidates.empty()) throw StoreError(path_ + ": a parcel without a courier needs a candidate");
  const std::string normalised = NormaliseNumber(number);
  Transaction transaction(*this, true);
  AddResult result;
  const std::vector<Parcel> there = FindByNumber(normalised);
  if (!there.empty()) {
    result.parcel = there.front();
    return result;
  }
  Statement insert(*this,
                   "INSERT INTO parcels (courier, number, title, added_at, due_at, candidates) "
                   "VALUES (?, ?, ?, ?, ?, ?)");
  insert.Bind(1, candidates.front()).Bind(2, normalised).Bind(3, title).Bind(4, now).Bind(5, now);
  insert.Bind(6, Joined(candidates)).Run();
  result.added = true;
  result.parcel = *Find(sqlite3_last_insert_rowid(db_.get()));
  transaction.Commit();
  return result;
}

Parcel Store::SettleTo(const Parcel& parcel, std::string_view courier) {
  if (courier != parcel.courier) {
    Statement forget(*this, "DELETE FROM events WHERE parcel_id = ?");
    forget.Bind(1, parcel.id).Run();
    Statement move(*this,
                   "UPDATE parcels SET courier = ?, state = 'pending', latest = '', "
                   "checked_at = NULL, check_kind = NULL, check_error = NULL, changed_at = NULL, "
                   "pickup_code = NULL, due_at = added_at, misses = 0 WHERE id = ?");
    move.Bind(1, courier).Bind(2, parcel.id).Run();
  }
  Statement settle(*this, "UPDATE parcels SET candidates = NULL WHERE id = ?");
  settle.Bind(1, parcel.id).Run();
  return *Find(parcel.id);
}

std::vector<Parcel> Store::Remove(std::string_view number) {
  Transaction transaction(*this, true);
  std::vector<Parcel> removed = FindByNumber(number);
  Statement remove(*this, "DELETE FROM parcels WHERE id = ?");
  for (const Parcel& parcel : removed) remove.Bind(1, parcel.id).Run();
  transaction.Commit();
  return removed;
}

std::vector<Parcel> Store::Remove(const std::vector<std::int64_t>& ids) {
  Transaction transaction(*this, true);
  std::vector<Parcel> removed;
  Statement remove(*this, "DELETE FROM parcels WHERE id = ?");
  for (const std::int64_t id : ids) {
    std::optional<Parcel> parcel = Find(id);
    if (!parcel) continue;
    remove.Bind(1, id).Run();
    removed.push_back(std::move(*parcel));
  }
  transaction.Commit();
  return removed;
}

EditResult Store::Edit(std::int64_t id, const ParcelEdit& edit) {
  Transaction transaction(*this, true);
  EditResult result;
  std::optional<Parcel> parcel = Find(id);
  if (!parcel) {
    result.outcome = EditResult::Outcome::Gone;
    return result;
  }
  if (edit.courier && (*edit.courier != parcel->courier || !parcel->courierSettled)) {
    const std::vector<Parcel> there = FindByNumber(parcel->number, *edit.courier);
    if (!there.empty() && there.front().id != id) {
      result.outcome = EditResult::Outcome::Taken;
      result.parcel = there.front();
      return result;
    }
    SettleTo(*parcel, *edit.courier);
  }
  if (edit.title) {
    Statement retitle(*this, "UPDATE parcels SET title = ? WHERE id = ?");
    retitle.Bind(1, *edit.title).Bind(2, id).Run();
  }
  result.parcel = *Find(id);
  transaction.Commit();
  return result;
}

std::optional<Parcel> Store::Find(std::int64_t id) {
  Statement select(*this, SelectParcels("WHERE id = ?"));
  select.Bind(1, id);
  if (!select.Step()) return std::nullopt;
  return ParcelFromRow(select);
}

std::vector<Parcel> Store::FindByNumber(std::string_view number, std::string_view courier) {
  Statement select(*this, SelectParcels(courier.empty() ? "WHERE number = ? ORDER BY id"
                                                        : "WHERE number = ? AND courier = ?"));
  select.Bind(1, NormaliseNumber(number));
  if (!courier.empty()) select.Bind(2, courier);
  std::vector<Parcel> found;
  while (select.Step()) found.push_back(ParcelFromRow(select));
  return found;
}

std::vector<Parcel> Store::ParcelsToRefresh() {
  Statement select(*this, SelectParcels(std::string("WHERE ") + kTracked + " ORDER BY id"));
  std::vector<Parcel> parcels;
  while (select.Step()) parcels.push_back(ParcelFromRow(select));
  return parcels;
}

std::int64_t Store::DataVersion() {
  Statement statement(*this, "PRAGMA data_version");
  statement.Step();
  return statement.Int(0);
}

std::int64_t Store::CountToRefresh() {
  Statement count(*this, std::string("SELECT count(*) FROM parcels WHERE ") + kTracked);
  count.Step();
  return count.Int(0);
}

std::vector<Parcel> Store::DueParcels(std::int64_t now, std::chrono::seconds longest) {
  std::vector<Parcel> due;
  for (Parcel& parcel : ParcelsToRefresh()) {
    const std::optional<std::int64_t> at = DueWithin(parcel, longest);
    if (at && *at <= now) due.push_back(std::move(parcel));
  }
  return due;
}

std::optional<std::int64_t> Store::NextDue(std::chrono::seconds longest,
                                           const std::vector<std::int64_t>& besides) {
  std::optional<std::int64_t> next;
  Statement select(*this, SelectParcels(std::string("WHERE ") + kTracked));
  while (select.Step()) {
    const Parcel parcel = ParcelFromRow(select);
    if (std::find(besides.begin(), besides.end(), parcel.id) != besides.end()) continue;
    const std::optional<std::int64_t> at = DueWithin(parcel, longest);
    if (at && (!next || *at < *next)) next = at;
  }
  return next;
}

Store Store::Reopen() const {
  ThrowIfRefused();
  Store store = Connect(path_, path_, SQLITE_OPEN_READWRITE);
  store.guard_ = guard_;
  store.Execute("PRAGMA foreign_keys = ON");
  return store;
}

std::optional<PaceState> Store::PaceOf(std::string_view host) {
  Statement select(*this, std::string("SELECT ") + kPaceColumns + " FROM pace WHERE host = ?");
  select.Bind(1, host);
  if (!select.Step()) return std::nullopt;
  return PaceFromRow(select);
}

void Store::WritePace(const PaceState& pace) {
  Statement write(*this, std::string("INSERT OR REPLACE INTO pace (") + kPaceColumns +
                             ") VALUES (?, ?, ?, ?, ?, ?)");
  write.Bind(1, pace.host)
      .Bind(2, pace.spacingMs)
      .Bind(3, pace.narrowestMs)
      .Bind(4, pace.nextSlotMs)
      .BindOptional(5, pace.lastBlock)
      .Bind(6, pace.eased)
      .Run();
}

PaceState Store::SetPace(std::string_view host, std::int64_t spacingMs, std::int64_t nowMs) {
  Transaction transaction(*this, true);
  PaceState pace = PaceOf(host).value_or(NewPace(host, spacingMs, nowMs));
  pace.spacingMs = spacingMs;
  pace.narrowestMs = spacingMs;
  pace.eased = nowMs / 1000;
  WritePace(pace);
  transaction.Commit();
  return pace;
}

SlotTry TrySlot(std::int64_t& nextMs, std::int64_t spacingMs, std::int64_t nowMs) {
  SlotTry slot;
  slot.nowMs = nowMs;
  slot.spacingMs = spacingMs;
  if (nextMs > nowMs + spacingMs + kSlotLeadMs) nextMs = nowMs + spacingMs;
  slot.taken = nextMs <= nowMs + kSlotLeadMs;
  slot.startMs = std::max(nowMs, nextMs);
  if (slot.taken) nextMs = slot.startMs + spacingMs;
  return slot;
}

SlotTry Store::TakeSlot(std::string_view host, const std::function<std::int64_t()>& nowMs,
                        std::int64_t startSpacingMs) {
  Transaction transaction(*this, true);
  // Read once the lock is held: a time read before it, while another process took a slot,
  // would find that slot further ahead than it is.
  const std::int64_t nowAtTry = nowMs();
  PaceState pace = PaceOf(host).value_or(NewPace(host, startSpacingMs, nowAtTry));
  const std::int64_t now = nowAtTry / 1000;
  // A day without a block: a tenth faster, up to the pace that was set.
  if (pace.spacingMs > pace.narrowestMs && now - std::max(pace.lastBlock, pace.eased) >= kEaseAfter) {
    pace.spacingMs = std::max(pace.narrowestMs, pace.spacingMs * 10 / 11);
    pace.eased = now;
  }
  const SlotTry slot = TrySlot(pace.nextSlotMs, pace.spacingMs, nowAtTry);
  WritePace(pace);
  transaction.Commit();
  return slot;
}

PaceState Store::RecordBlock(std::string_view host, std::int64_t nowMs, std::int64_t startSpacingMs) {
  Transaction transaction(*this, true);
  PaceState pace = PaceOf(host).value_or(NewPace(host, startSpacingMs, nowMs));
  pace.spacingMs = std::min(kWidestSpacingMs, pace.spacingMs * 2);
  pace.lastBlock = nowMs / 1000;
  pace.eased = pace.lastBlock;
  pace.nextSlotMs = std::max(pace.nextSlotMs, nowMs + pace.spacingMs);
  WritePace(pace);
  transaction.Commit();
  return pace;
}

double PerMinute(std::int64_t spacingMs) {
  return spacingMs > 0 ? 60000.0 / static_cast<double>(spacingMs) : 0.0;
}

std::int64_t SpacingOf(double perMinute) {
  return static_cast<std::int64_t>(std::llround(60000.0 / perMinute));
}

void Store::ForEachParcel(bool includeDelivered, const std::function<void(const Parcel&)>& each) {
  Statement select(*this, SelectParcels(includeDelivered ? "ORDER BY id"
                                                         : "WHERE state != 'delivered' ORDER BY id"));
  while (select.Step()) each(ParcelFromRow(select));
}

void Store::Snapshot(const std::function<void()>& body) {
  Transaction transaction(*this, false);
  body();
  transaction.Commit();
}

std::vector<Event> Store::Events(std::int64_t parcelId) {
  Statement select(*this, "SELECT line, seen_at FROM events WHERE parcel_id = ? ORDER BY id");
  select.Bind(1, parcelId);
  std::vector<Event> events;
  while (select.Step()) events.push_back({select.Text(0), select.Int(1)});
  return events;
}

std::optional<RecordResult> Store::Record(const Parcel& asked, const Check& check,
                                          std::int64_t now) {
  const std::int64_t parcelId = asked.id;
  Transaction transaction(*this, true);
  std::optional<Parcel> parcel = Find(parcelId);
  if (!parcel || parcel->number != asked.number) return std::nullopt;
  RecordResult result;
  if (parcel->courierSettled) {
    if (parcel->courier != asked.courier) return std::nullopt;
  } else {
    if (!IsCandidate(*parcel, asked.courier)) return std::nullopt;
    if (check.kind == query::Kind::NoRecord || check.kind == query::Kind::WrongNumber) {
      // Not this candidate's: no result, and the next one is asked next time.
      const std::string next = CandidateAfter(*parcel, asked.courier);
      Statement update(*this,
                       "UPDATE parcels SET courier = ?, checked_at = ?, check_kind = ?, "
                       "check_error = NULL, due_at = ? WHERE id = ?");
      parcel->courier = next;
      parcel->checked = now;
      parcel->checkKind = check.kind;
      parcel->checkError.clear();
      const Plan plan = PlanFor(*parcel);
      parcel->due = plan.due;
      update.Bind(1, next).Bind(2, now).Bind(3, query::WordsOf(check.kind).store);
      if (plan.due) {
        update.Bind(4, *plan.due);
      } else {
        update.BindNull(4);
      }
      update.Bind(5, parcelId).Run();
      transaction.Commit();
      result.before = parcel->state;
      result.parcel = std::move(*parcel);
      return result;
    }
    Statement ask(*this, "UPDATE parcels SET courier = ? WHERE id = ?");
    ask.Bind(1, asked.courier).Bind(2, parcelId).Run();
    parcel->courier = asked.courier;
    if (check.kind == query::Kind::Result) {
      Statement settle(*this, "UPDATE parcels SET candidates = NULL WHERE id = ?");
      settle.Bind(1, parcelId).Run();
      parcel->courierSettled = true;
      parcel->candidates.clear();
      result.settled = true;
    }
  }
  result.before = parcel->state;
  const bool wasStuck = parcel->checked != 0 && StuckDays(*parcel, parcel->checked) > 0;

  // The events so far: a result adds to them, and the next check is planned from all of them.
  std::vector<std::string> lines;
  std::map<std::string, int> known;
  {
    Statement select(*this, "SELECT line FROM events WHERE parcel_id = ? ORDER BY id");
    select.Bind(1, parcelId);
    while (select.Step()) {
      lines.push_back(select.Text(0));
      ++known[lines.back()];
    }
  }
  if (check.kind == query::Kind::Result) {
    // Read inside the write transaction, so a second process refreshing the same parcel sees
    // what the first added; the unique key stops a duplicate even so.
    Statement insert(*this,
                     "INSERT INTO events (parcel_id, line, occurrence, seen_at) VALUES (?, ?, ?, ?) "
                     "ON CONFLICT DO NOTHING");
    std::map<std::string, int> seen;
    for (const std::string& line : check.lines) {
      if (line.empty()) continue;
      const int occurrence = ++seen[line];
      if (occurrence <= known[line]) continue;
      insert.Bind(1, parcelId)
          .Bind(2, line)
          .Bind(3, static_cast<std::int64_t>(occurrence))
          .Bind(4, now)
          .Run();
      if (sqlite3_changes(db_.get()) == 1) {
        result.newLines.push_back(line);
        lines.push_back(line);
      }
    }
    Standing standing = DeriveStanding(lines);
    parcel->state = standing.state;
    parcel->pickupCode = std::move(standing.pickupCode);
    if (!lines.empty()) parcel->latest = lines.back();
    if (!result.newLines.empty()) parcel->changed = now;
  }
  parcel->checked = now;
  parcel->checkKind = check.kind;
  parcel->checkError = check.error;
  // Misses count the answers in a row that found no record; any result ends the row, and a
  // failed request neither adds to it nor ends it.
  if (check.kind == query::Kind::Result) {
    parcel->misses = 0;
  } else if (check.kind == query::Kind::NoRecord || check.kind == query::Kind::WrongNumber ||
             check.kind == query::Kind::BadInput) {
    ++parcel->misses;
  }
  const Plan plan = PlanFor(*parcel, lines);
  parcel->state = plan.state;
  parcel->due = plan.due;
  result.becameStuck = !wasStuck && result.newLines.empty() && StuckDays(*parcel, now) > 0;

  Statement update(*this,
                   "UPDATE parcels SET state = ?, latest = ?, checked_at = ?, check_kind = ?, "
                   "check_error = ?, changed_at = ?, pickup_code = ?, due_at = ?, misses = ? "
                   "WHERE id = ?");
  update.Bind(1, StateName(parcel->state))
      .Bind(2, parcel->latest)
      .Bind(3, parcel->checked)
      .Bind(4, query::WordsOf(check.kind).store)
      .Bind(5, parcel->checkError)
      .BindOptional(6, parcel->changed);
  BindCode(update, 7, parcel->pickupCode);
  if (parcel->due) {
    update.Bind(8, *parcel->due);
  } else {
    update.BindNull(8);
  }
  update.Bind(9, static_cast<std::int64_t>(parcel->misses)).Bind(10, parcelId).Run();
  transaction.Commit();
  result.parcel = std::move(*parcel);
  return result;
}

}  // namespace eq::parcels
