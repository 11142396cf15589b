// The parcel list on disk: one SQLite database in WAL mode, every change in one transaction,
// its schema version in PRAGMA user_version. Several processes may use one file at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/unique_handle.h"
#include "parcels/parcels.h"

struct sqlite3;

namespace eq::parcels {

class FileGuard;

// A connection to SQLite; closed in sqlite.cpp, which holds the rest of the handle work.
struct SqliteTraits : NullHandleTraits<sqlite3*> {
  static bool Release(Handle db);
};
using SqliteConnection = UniqueHandle<SqliteTraits>;

// The schema this build writes; a file with a higher version is refused, a lower one migrated.
inline constexpr int kSchemaVersion = 4;

// Any failure of the store, as one line that names the file. A busy store (another process
// held the write lock past the busy time-out) may work a moment later; anything else will not.
class StoreError : public std::runtime_error {
 public:
  explicit StoreError(const std::string& what, bool busy = false)
      : std::runtime_error(what), busy_(busy) {}
  bool busy() const { return busy_; }

 private:
  bool busy_;
};

// Where the list lives unless the user names a file: $XDG_DATA_HOME/express-query/parcels.db
// (else ~/.local/share/...), on Windows %LOCALAPPDATA%\ExpressQuery\parcels.db. Empty when
// the environment names no home.
std::string DefaultStorePath();

// Creates the missing directories of `path` (0700 on Linux) and the file itself (0600). `made`
// names what was made, folders first, so that a list whose making fails later leaves nothing.
struct StoreCreation {
  std::string error;  // why not; empty when it worked
  std::vector<std::string> made;
};
StoreCreation CreateStoreLocation(const std::string& path);

struct AddResult {
  bool added = false;  // false: the parcel was on the list already, and nothing changed
  // Not added: a parcel of this number whose courier was not settled became the given one's.
  bool settled = false;
  Parcel parcel;
};

// The candidate of a parcel whose courier is not settled that is asked after `courier`: the
// next one, from the first again behind the last; `courier` itself when it is none of them.
std::string CandidateAfter(const Parcel& parcel, std::string_view courier);

// What an edit changes; what it leaves out stays as it is.
struct ParcelEdit {
  std::optional<std::string> title;
  std::optional<std::string> courier;  // a courier code
};

struct EditResult {
  enum class Outcome {
    Done,
    Gone,   // the parcel had been removed meanwhile
    Taken,  // the other courier has a parcel with this number already; nothing changed
  };
  Outcome outcome = Outcome::Done;
  Parcel parcel;  // as edited; for Taken, the parcel that holds the place
};

struct RecordResult {
  Parcel parcel;                      // as recorded
  State before = State::Pending;
  std::vector<std::string> newLines;  // the events this check added, in order
  bool becameStuck = false;           // on its way, and this check found it stuck first
  bool settled = false;               // a candidate's record settled the courier: this check's
};

// The pace of queries to one host that every process on the list keeps to: one slot a query,
// `spacing` apart. A block doubles the spacing; a day without one narrows it by a tenth, never
// below `narrowest`, which the user's pace sets.
struct PaceState {
  std::string host;
  std::int64_t spacingMs = 0;
  std::int64_t narrowestMs = 0;
  std::int64_t nextSlotMs = 0;   // the earliest start of the next query, Unix milliseconds
  std::int64_t lastBlock = 0;    // Unix seconds; 0 when never
  std::int64_t eased = 0;        // when the spacing last changed, Unix seconds
};

// Queries a minute, and the spacing that gives it.
double PerMinute(std::int64_t spacingMs);
std::int64_t SpacingOf(double perMinute);

// The paces a user may give, queries a minute, and the spacings they come to. A spacing in the
// store outside them (edited by hand, or by another program) is not kept to: the default is.
inline constexpr double kSlowestPace = 0.1;
inline constexpr double kFastestPace = 6000;
inline constexpr std::int64_t kWidestSpacingMs = 10 * 60 * 1000;  // kSlowestPace
inline constexpr std::int64_t kNarrowestSpacingMs = 10;           // kFastestPace

// Queries a minute to a host that has not been given a pace: well below what tracking sites
// are seen to block (20 a minute and more), and still 700 an hour.
inline constexpr double kDefaultPace = 12;

// How soon a slot must begin to be taken: a query waits for its slot before it takes it, so
// that no slot is held further ahead than this. A next slot further ahead than one spacing and
// this was written by a clock that has gone back since.
inline constexpr std::int64_t kSlotLeadMs = 100;

// What one try for a slot came to.
struct SlotTry {
  bool taken = false;
  std::int64_t startMs = 0;    // taken: when the query may start; else when the next slot does
  std::int64_t nowMs = 0;      // the time the try went by
  std::int64_t spacingMs = 0;  // the spacing in force
};

// The rule of the slots on its own, for the store's and for those a pacer keeps itself: a slot
// that begins within kSlotLeadMs of `nowMs` is taken, and `nextMs` moves one spacing behind
// it; a later one is left to wait for. A next slot further ahead than one spacing and the lead
// is brought back to now and one spacing.
SlotTry TrySlot(std::int64_t& nextMs, std::int64_t spacingMs, std::int64_t nowMs);

class Store {
 public:
  // What the caller will do with the list. A store that can be read but not written (the file,
  // or the folder for SQLite's files beside it) is opened for reading, and refused for writing.
  enum class Access { Write, Read };

  // Opens the file, creating it and its directory on first use; throws StoreError. Before
  // anything may write, the file is looked at on a read-only connection: one that is no SQLite
  // database, damaged, of a newer schema or of another program is refused and left as it was,
  // with no file beside it that was not there before. So is a path that is no regular file.
  // Every page is read through only when the file has changed since its last clean check.
  // A list that cannot be written is read as it is, an older one as this build would migrate
  // it; on a full disk, without the files SQLite keeps beside it (and one not made yet as an
  // empty one).
  static Store Open(const std::string& path, Access access = Access::Write);
  // Whether anything is there: a list not made yet is not made by looking.
  static bool Exists(const std::string& path);

  ~Store();
  Store(Store&& other) noexcept = default;
  Store& operator=(Store&&) = delete;
  Store(const Store&) = delete;

  const std::string& path() const { return path_; }

  // How long a statement waits for another process's lock before it fails as busy.
  void SetBusyTimeout(std::chrono::milliseconds timeout);

  // Throws unless the path still names the file this store opened: one removed, or replaced by
  // another, is never written again, and closing writes nothing to either. Every change makes
  // sure of it first; a long-running process asks between its rounds too. A file that another
  // program wrote meanwhile is read through before the next change.
  void EnsureStillThere();

  // Copies what the WAL holds into the file and empties it, unless a reader holds it: a file
  // put in this one's place while a long-running process sleeps then takes nothing up from it.
  void EmptyWal();

  // Puts a parcel on the list; the number is normalised first. A parcel of this number on the
  // list whose courier is not settled becomes this courier's (a courier given wins).
  AddResult Add(std::string_view courier, std::string_view number, std::string_view title,
                std::int64_t now);

  // Puts a parcel on the list whose courier is not settled: `candidates` (courier codes, the
  // likeliest first, at least one) are asked one a check, the first first, until one answers
  // with a record. Nothing changes when any courier's parcel of this number is there already:
  // a number whose courier is not settled is the only parcel of its number on the list.
  AddResult AddUnsettled(const std::vector<std::string>& candidates, std::string_view number,
                         std::string_view title, std::int64_t now);

  // Takes every parcel with this number off the list, with its events; returns them.
  std::vector<Parcel> Remove(std::string_view number);

  // Takes these parcels off the list, with their events, in one transaction; returns the ones
  // that were still there.
  std::vector<Parcel> Remove(const std::vector<std::int64_t>& ids);

  // Changes a parcel in one transaction. A parcel moved to another courier loses its events and
  // its last check, which were the first courier's answers, and is pending until looked up. A
  // courier given settles it, the one it had included.
  EditResult Edit(std::int64_t id, const ParcelEdit& edit);

  std::optional<Parcel> Find(std::int64_t id);
  // Every courier's parcel with this number, or only the one of `courier` (a code) when given.
  std::vector<Parcel> FindByNumber(std::string_view number, std::string_view courier = {});

  // The parcels still tracked (not delivered, invalid or expired, and with a next check: one left
  // at a locker or a station for days is not), in the order they were added.
  std::vector<Parcel> ParcelsToRefresh();
  std::int64_t CountToRefresh();

  // The tracked parcels due by `now`, each checked at least every `longest`; in the order added.
  std::vector<Parcel> DueParcels(std::int64_t now, std::chrono::seconds longest);
  // The earliest due time of a tracked parcel, leaving out `besides`; none when none is tracked.
  std::optional<std::int64_t> NextDue(std::chrono::seconds longest,
                                      const std::vector<std::int64_t>& besides = {});

  // SQLite's PRAGMA data_version: a number that moves whenever another connection (another
  // process, or another Store on the same file) has committed a change since the last read.
  // Cheap enough to poll; it never waits for a lock.
  std::int64_t DataVersion();

  // Another connection to this file, already looked at: for the pace, which workers take while
  // the round records.
  Store Reopen() const;

  // The pace kept for `host`; none before its first query.
  std::optional<PaceState> PaceOf(std::string_view host);
  // Sets the pace of `host` (and the narrowest it may become) to `spacingMs`.
  PaceState SetPace(std::string_view host, std::int64_t spacingMs, std::int64_t nowMs);
  // One try for the next slot of `host` (TrySlot), in one transaction, at the time `nowMs`
  // gives once the transaction has begun; a host with no pace yet starts at `startSpacingMs`.
  SlotTry TakeSlot(std::string_view host, const std::function<std::int64_t()>& nowMs,
                   std::int64_t startSpacingMs);
  // The site blocked this address: the spacing doubles, from now on for every process.
  PaceState RecordBlock(std::string_view host, std::int64_t nowMs, std::int64_t startSpacingMs);

  // Calls `each` for every parcel in the order added (delivered ones only when asked), reading
  // row by row. Several calls inside one Snapshot see the same list.
  void ForEachParcel(bool includeDelivered, const std::function<void(const Parcel&)>& each);

  // Runs `body` in one read transaction.
  void Snapshot(const std::function<void()>& body);

  std::vector<Event> Events(std::int64_t parcelId);

  // Records one check of `asked` in one transaction: new status lines become events (a line
  // already known is not added again; a line that occurs twice in a result is two events), the
  // state is derived again, the check's time and kind are kept. Nothing when that parcel has
  // been removed meanwhile, or moved to another courier: the answer was for the courier and
  // number asked, and an id may be given again to a parcel added later.
  // A parcel whose courier is not settled is asked under one of its candidates (asked.courier):
  // a record settles it to that one; "no record" or a wrong number from it is no result (no
  // miss, no event), and the next check asks the candidate after it; anything else leaves it to
  // be asked again.
  std::optional<RecordResult> Record(const Parcel& asked, const Check& check, std::int64_t now);

 private:
  Store(std::string path, SqliteConnection db) : path_(std::move(path)), db_(std::move(db)) {}
  // The list as this build would have it, in memory: for a file that cannot be written, or
  // none at all. `from` is copied and migrated when given.
  static Store InMemory(const std::string& path, Store* from);
  // Open, for a path that names a file or did not exist a moment ago.
  static Store OpenFile(const std::string& path, Access access);
  // `name` is the path, or a URI for it; path_ is always the path.
  static Store Connect(const std::string& path, const std::string& name, int flags);
  // The file's version, once it is known for one of this program's files, in one read
  // transaction; throws the refusal otherwise. With `pages`, every page is checked too.
  int Examine(bool pages);
  // Throws unless the schema is the one `version` made (none for 0), or one of a newer version.
  void Recognise(int version);
  void CheckPages();
  [[noreturn]] void Fail() const;
  void ThrowIfRefused() const;
  [[noreturn]] void RefuseReplaced();
  // Under the write lock, before a change: the same file, and sound as it now stands.
  void GuardWrite(std::unique_lock<std::mutex>& writes);
  void Execute(const char* sql);
  int UserVersion();
  void EnterWal();
  void Migrate();
  // Each parcel's state and pickup code from its events, by this build's rules.
  void DeriveAgain();
  // Each parcel's next check, by this build's rules.
  void PlanAgain();
  void WritePace(const PaceState& pace);
  // Makes the parcel `courier`'s, settled: moved as Edit moves it when that is another one.
  Parcel SettleTo(const Parcel& parcel, std::string_view courier);

  std::string path_;
  // Shared with Reopen's connections; outlives the connection, whose closing it sees. Holds,
  // once damage or a replacement has been met, the refusal every later call throws: nothing
  // more is read from the file or written to it. None for a list in memory.
  std::shared_ptr<FileGuard> guard_;
  SqliteConnection db_;
  friend class Statement;
  friend class Transaction;
};

}  // namespace eq::parcels
