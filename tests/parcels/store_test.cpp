#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "parcels/schedule.h"
#include "parcels/store.h"
#include "temp_dir.h"

namespace eq::parcels {
namespace {

using eq::testing::ReadBytes;
using eq::testing::TempDir;
using eq::testing::WriteBytes;

// Builds a successful check with no error text. The lines keep the order given, and the tests list
// the oldest first, so the last one decides state and latest.
Check Result(std::vector<std::string> lines) { return {query::Kind::Result, std::move(lines), ""}; }

// The parcel as the store has it now, as a round picks it before its lookup.
Parcel Picked(Store& store, std::int64_t id) { return store.Find(id).value(); }

// Drops ids and times so that an expectation can compare the texts and their order alone.
std::vector<std::string> Lines(const std::vector<Event>& events) {
  std::vector<std::string> lines;
  for (const Event& event : events) lines.push_back(event.line);
  return lines;
}

TEST(Store, AddsOnceAndSaysWhenItWasThere) {
  TempDir dir;
  Store store = Store::Open(dir.File("sub/dir/parcels.db"));
  // The trailing blank is cut before the number is stored. The second add, written without it,
  // therefore meets the same parcel.
  const AddResult first = store.Add("yuantong", "1234567890 ", "birthday", 100);
  EXPECT_TRUE(first.added);
  EXPECT_EQ(first.parcel.number, "1234567890");
  EXPECT_EQ(first.parcel.title, "birthday");
  EXPECT_EQ(first.parcel.state, State::Pending);
  EXPECT_EQ(first.parcel.added, 100);
  // Zero stands for a parcel not checked yet, and checkKind is empty along with it.
  EXPECT_EQ(first.parcel.checked, 0);
  EXPECT_FALSE(first.parcel.checkKind);

  const AddResult again = store.Add("yuantong", "1234567890", "other title", 200);
  EXPECT_FALSE(again.added);
  // A repeated add hands back the stored parcel, so its new title and the time 200 are dropped.
  EXPECT_EQ(again.parcel.id, first.parcel.id);
  EXPECT_EQ(again.parcel.title, "birthday");
  // The same number with another courier is another parcel.
  EXPECT_TRUE(store.Add("shentong", "1234567890", "", 300).added);
  EXPECT_EQ(store.FindByNumber("1234567890").size(), 2u);
}

TEST(Store, RemoveTakesTheEventsAlong) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  Store store = Store::Open(path);
  const Parcel asked = store.Add("ems", "111", "", 1).parcel;
  const std::int64_t id = asked.id;
  const std::int64_t kept = store.Add("ems", "222", "", 1).parcel.id;
  store.Record(asked, Result({"a", "b"}), 2);
  store.Record(Picked(store, kept), Result({"c"}), 2);
  const std::vector<Parcel> removed = store.Remove("111 ");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].id, id);
  EXPECT_TRUE(store.Remove("111").empty());
  EXPECT_FALSE(store.Find(id));
  EXPECT_TRUE(store.Events(id).empty());
  EXPECT_EQ(Lines(store.Events(kept)), std::vector<std::string>{"c"});
  // A check that arrives for a parcel removed meanwhile records nothing.
  EXPECT_FALSE(store.Record(asked, Result({"a"}), 3));
}

// An answer is the courier's that was asked, for the number asked: a parcel moved to another
// courier meanwhile, or a new parcel that was given the id of a removed one, is not its place.
TEST(Store, AnAnswerIsRecordedOnlyOnTheParcelItWasAskedFor) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const Parcel moved = store.Add("yuantong", "111", "", 1).parcel;
  ASSERT_EQ(store.Edit(moved.id, {std::nullopt, "shentong"}).outcome, EditResult::Outcome::Done);
  EXPECT_FALSE(store.Record(moved, Result({"快件在途中"}), 2));
  const Parcel now = Picked(store, moved.id);
  EXPECT_EQ(now.state, State::Pending);
  EXPECT_EQ(now.checked, 0);
  EXPECT_TRUE(store.Events(moved.id).empty());

  // SQLite gives the highest id again once its parcel is gone.
  const Parcel removed = store.Add("yuantong", "222", "", 1).parcel;
  store.Remove("222");
  const Parcel added = store.Add("yuantong", "333", "", 1).parcel;
  ASSERT_EQ(added.id, removed.id);
  EXPECT_FALSE(store.Record(removed, Result({"已签收"}), 3));
  EXPECT_EQ(Picked(store, added.id).state, State::Pending);
  EXPECT_TRUE(store.Events(added.id).empty());

  // Its own answers it takes.
  EXPECT_EQ(store.Record(added, Result({"已签收"}), 4)->parcel.state, State::Delivered);
}

TEST(Store, ANumberFoundForOneCourierAndRemovedById) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t ems = store.Add("ems", "111", "", 1).parcel.id;
  const std::int64_t shentong = store.Add("shentong", "111", "", 1).parcel.id;
  const std::int64_t other = store.Add("ems", "222", "", 1).parcel.id;
  store.Record(Picked(store, ems), Result({"a"}), 2);
  store.Record(Picked(store, shentong), Result({"b"}), 2);

  ASSERT_EQ(store.FindByNumber(" 111", "shentong").size(), 1u);
  EXPECT_EQ(store.FindByNumber("111", "shentong")[0].id, shentong);
  EXPECT_TRUE(store.FindByNumber("111", "yunda").empty());
  EXPECT_TRUE(store.FindByNumber("222", "shentong").empty());

  // An id given twice, or one already gone, is no second removal.
  const std::vector<Parcel> removed = store.Remove(std::vector<std::int64_t>{shentong, shentong, 9999});
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].courier, "shentong");
  EXPECT_TRUE(store.Events(shentong).empty());
  EXPECT_EQ(Lines(store.Events(ems)), std::vector<std::string>{"a"});
  EXPECT_TRUE(store.Find(other));
  EXPECT_TRUE(store.Remove(std::vector<std::int64_t>{}).empty());
}

TEST(Store, AnEditRetitlesOrMovesToAnotherCourier) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t id = store.Add("yuantong", "123", "gift", 10).parcel.id;
  store.Record(Picked(store, id), Result({"已收件", "派件中"}), 20);
  store.Record(Picked(store, id), {query::Kind::NoAnswer, {}, "timed out"}, 30);

  EditResult edited = store.Edit(id, {std::string("shoes"), std::nullopt});
  ASSERT_EQ(edited.outcome, EditResult::Outcome::Done);
  EXPECT_EQ(edited.parcel.title, "shoes");
  EXPECT_EQ(edited.parcel.state, State::OutForDelivery);
  EXPECT_EQ(store.Events(id).size(), 2u);
  // To the courier it has: nothing to forget.
  EXPECT_EQ(store.Edit(id, {std::nullopt, std::string("yuantong")}).parcel.latest, "派件中");
  EXPECT_EQ(store.Events(id).size(), 2u);

  // Moved: what the other courier answered goes; what the user gave stays.
  edited = store.Edit(id, {std::string(""), std::string("shentong")});
  ASSERT_EQ(edited.outcome, EditResult::Outcome::Done);
  const Parcel& moved = edited.parcel;
  EXPECT_EQ(moved.id, id);
  EXPECT_EQ(moved.courier, "shentong");
  EXPECT_EQ(moved.number, "123");
  EXPECT_EQ(moved.title, "");
  EXPECT_EQ(moved.state, State::Pending);
  EXPECT_EQ(moved.latest, "");
  EXPECT_EQ(moved.added, 10);
  EXPECT_EQ(moved.checked, 0);
  EXPECT_EQ(moved.changed, 0);
  EXPECT_FALSE(moved.checkKind);
  EXPECT_EQ(moved.checkError, "");
  EXPECT_TRUE(store.Events(id).empty());
  EXPECT_EQ(store.FindByNumber("123", "shentong").at(0).state, State::Pending);
  EXPECT_TRUE(store.FindByNumber("123", "yuantong").empty());
  // Its own answers are events again from the first, the old courier's line included.
  EXPECT_EQ(store.Record(Picked(store, id), Result({"已收件"}), 40)->newLines, std::vector<std::string>{"已收件"});
}

TEST(Store, AnEditThatWouldMakeADuplicateChangesNothing) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t id = store.Add("yuantong", "123", "mine", 10).parcel.id;
  const std::int64_t there = store.Add("shentong", "123", "theirs", 10).parcel.id;
  store.Record(Picked(store, id), Result({"a"}), 20);

  const EditResult taken = store.Edit(id, {std::string("new"), std::string("shentong")});
  EXPECT_EQ(taken.outcome, EditResult::Outcome::Taken);
  EXPECT_EQ(taken.parcel.id, there);
  const Parcel kept = *store.Find(id);
  EXPECT_EQ(kept.courier, "yuantong");
  EXPECT_EQ(kept.title, "mine");
  EXPECT_EQ(Lines(store.Events(id)), std::vector<std::string>{"a"});

  store.Remove(std::vector<std::int64_t>{id});
  EXPECT_EQ(store.Edit(id, {std::string("x"), std::nullopt}).outcome, EditResult::Outcome::Gone);
}

TEST(Store, EventsAreNewLinesOnlyInTheOrderSeen) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t id = store.Add("yuantong", "1", "", 10).parcel.id;

  std::optional<RecordResult> first = store.Record(Picked(store, id), Result({"已收件", "", "快件已到达 上海"}), 20);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->newLines, (std::vector<std::string>{"已收件", "快件已到达 上海"}));
  EXPECT_EQ(first->before, State::Pending);
  EXPECT_EQ(first->parcel.state, State::InTransit);
  EXPECT_EQ(first->parcel.latest, "快件已到达 上海");
  EXPECT_EQ(first->parcel.changed, 20);

  // The same page again: nothing new, and the change time stays.
  std::optional<RecordResult> same = store.Record(Picked(store, id), Result({"已收件", "快件已到达 上海"}), 30);
  EXPECT_TRUE(same->newLines.empty());
  EXPECT_EQ(same->parcel.checked, 30);
  EXPECT_EQ(same->parcel.changed, 20);

  // A page that shows only its latest lines, one of them twice: the second is a new event.
  std::optional<RecordResult> more =
      store.Record(Picked(store, id), Result({"快件已到达 上海", "派件中", "快件已到达 上海", "已签收"}), 40);
  EXPECT_EQ(more->newLines, (std::vector<std::string>{"派件中", "快件已到达 上海", "已签收"}));
  EXPECT_EQ(more->before, State::InTransit);
  EXPECT_EQ(more->parcel.state, State::Delivered);

  const std::vector<Event> events = store.Events(id);
  EXPECT_EQ(Lines(events), (std::vector<std::string>{"已收件", "快件已到达 上海", "派件中",
                                                     "快件已到达 上海", "已签收"}));
  EXPECT_EQ(events[0].seen, 20);
  EXPECT_EQ(events[4].seen, 40);
  EXPECT_EQ(store.CountToRefresh(), 0);
}

TEST(Store, AComplaintOrFailureIsTheLastCheckNeverAnEvent) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t id = store.Add("yuantong", "1", "", 10).parcel.id;
  store.Record(Picked(store, id), Result({"已收件"}), 20);
  const query::Kind kinds[] = {query::Kind::NoRecord, query::Kind::WrongNumber,
                               query::Kind::NoAnswer, query::Kind::Unrecognised,
                               query::Kind::Blocked, query::Kind::IncompleteResult};
  std::int64_t now = 30;
  for (const query::Kind kind : kinds) {
    std::optional<RecordResult> recorded = store.Record(Picked(store, id), {kind, {"not an event"}, "why"}, now);
    EXPECT_TRUE(recorded->newLines.empty());
    EXPECT_EQ(recorded->parcel.checkKind, kind);
    const Parcel parcel = *store.Find(id);
    EXPECT_EQ(parcel.checkKind, kind);
    EXPECT_EQ(parcel.checkError, "why");
    EXPECT_EQ(parcel.checked, now);
    EXPECT_EQ(parcel.changed, 20);
    EXPECT_EQ(parcel.state, State::PickedUp);
    EXPECT_EQ(parcel.latest, "已收件");
    ++now;
  }
  EXPECT_EQ(store.Events(id).size(), 1u);
}

TEST(Store, ListsInOrderAndLeavesDeliveredOutUnlessAsked) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t a = store.Add("ems", "a", "", 1).parcel.id;
  const std::int64_t b = store.Add("ems", "b", "", 1).parcel.id;
  const std::int64_t c = store.Add("ems", "c", "", 1).parcel.id;
  store.Record(Picked(store, b), Result({"已签收"}), 2);
  std::vector<std::int64_t> all, open;
  store.Snapshot([&] {
    store.ForEachParcel(true, [&](const Parcel& p) { all.push_back(p.id); });
    store.ForEachParcel(false, [&](const Parcel& p) { open.push_back(p.id); });
  });
  EXPECT_EQ(all, (std::vector<std::int64_t>{a, b, c}));
  EXPECT_EQ(open, (std::vector<std::int64_t>{a, c}));
  EXPECT_EQ(store.ParcelsToRefresh().size(), 2u);
}

TEST(Store, OddTextComesBackByteForByte) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  const std::vector<std::string> texts = {
      "quote \" and ' and , comma",
      "line\r\nbreak\nand\rreturn",
      "\xD6\xD0\xCE\xC4 GBK bytes",  // 中文 in GBK: no UTF-8
      "bad \xFF\xFE \xC0\xAF \xED\xA0\x80 utf-8",
      "生日礼物 🎁",
  };
  {
    Store store = Store::Open(path);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const std::int64_t id = store.Add("ems", texts[i], texts[i], 1).parcel.id;
      store.Record(Picked(store, id), Result({texts[i]}), 2);
    }
  }
  // Part of the file format: text that is no UTF-8 is a blob, which a look-up binds as one too.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* kinds = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT typeof(number) FROM parcels ORDER BY id", -1, &kinds,
                                 nullptr),
              SQLITE_OK);
    std::vector<std::string> found;
    while (sqlite3_step(kinds) == SQLITE_ROW) {
      found.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(kinds, 0)));
    }
    sqlite3_finalize(kinds);
    sqlite3_close(db);
    EXPECT_EQ(found, (std::vector<std::string>{"text", "text", "blob", "blob", "text"}));
  }
  Store store = Store::Open(path);
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::vector<Parcel> found = store.FindByNumber(text);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].number, text);
    EXPECT_EQ(found[0].title, text);
    EXPECT_EQ(found[0].latest, text);
    EXPECT_EQ(Lines(store.Events(found[0].id)), std::vector<std::string>{text});
    // Known lines are known by their bytes too.
    EXPECT_TRUE(store.Record(Picked(store, found[0].id), Result({text}), 3)->newLines.empty());
  }
}

TEST(Store, TwoConnectionsRecordingTheSamePageAddItOnce) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  Store first = Store::Open(path);
  Store second = Store::Open(path);
  const std::int64_t id = first.Add("ems", "1", "", 1).parcel.id;
  EXPECT_FALSE(second.Add("ems", "1", "", 1).added);
  EXPECT_EQ(first.Record(Picked(first, id), Result({"a", "b"}), 2)->newLines.size(), 2u);
  EXPECT_TRUE(second.Record(Picked(second, id), Result({"a", "b"}), 3)->newLines.empty());
  EXPECT_EQ(second.Record(Picked(second, id), Result({"a", "b", "c"}), 4)->newLines,
            std::vector<std::string>{"c"});
  EXPECT_EQ(first.Events(id).size(), 3u);
}

// These texts also shape the file that MakeList writes. Tests that overwrite pages by offset
// assert a size of 8 * 4096 bytes, so a longer or extra line here can move what they hit.
const std::vector<std::string> kFiveLines = {"2013-01-28 16:20 已收件", "2013-01-29 08:00 到达",
                                             "正在发往 北京", "2013-01-30 10:00 派件中",
                                             "2013-01-30 15:42 已签收"};

// A list as the first add of a parcel with five events leaves it: six pages, the last ones the
// events and their index.
std::string MakeList(const TempDir& dir, const std::string& name) {
  const std::string path = dir.File(name);
  Store store = Store::Open(path);
  const std::int64_t id = store.Add("yuantong", "1234567890", "", 1).parcel.id;
  store.Record(Picked(store, id), Result(kFiveLines), 2);
  return path;
}

// Runs SQL on the file as another program would.
void Sql(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  // A failed ASSERT leaves only this helper; the calling test goes on and is marked as failed.
  // sqlite3_open creates the file when there is none, which some callers rely on.
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // sqlite3_exec runs the statements of the string in turn and stops at the first that fails. The
  // error text belongs to the connection, so it is read before the close.
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

void ExpectOneLineNaming(const std::string& path, const std::string& message,
                         const std::string& why) {
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // for the prefix. The reason may stand anywhere after it.
  EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
  EXPECT_NE(message.find(why), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

// Every refusal is one line naming the file; the file stays as it was, and nothing is left
// beside it, whether the caller meant to write or only to read.
void ExpectRefused(const TempDir& dir, const std::string& path, const std::string& why,
                   void (*use)(Store&) = [](Store&) {}) {
  // Bytes and names are taken before the first Open. A write shows in the bytes, and a journal,
  // -wal or -shm left behind shows in the names.
  const std::string before = ReadBytes(path);
  const std::set<std::string> names = dir.Names();
  for (const Store::Access access : {Store::Access::Write, Store::Access::Read}) {
    SCOPED_TRACE(access == Store::Access::Write ? "to write" : "to read");
    try {
      Store store = Store::Open(path, access);
      // The default use does nothing, so the refusal must then come from Open itself. A caller
      // passes a function when the error may also come from a later call.
      use(store);
      ADD_FAILURE() << "no error for " << path;
    } catch (const StoreError& error) {
      ExpectOneLineNaming(path, error.what(), why);
    }
    // EXPECT_TRUE on the comparison keeps a whole binary file out of the failure message, which
    // EXPECT_EQ would print.
    EXPECT_TRUE(ReadBytes(path) == before) << "the file was written";
    EXPECT_EQ(dir.Names(), names);
  }
}

TEST(Store, RefusesWhatIsNoParcelList) {
  TempDir dir;
  const std::string text = dir.File("notes.txt");
  WriteBytes(text, std::string(5000, 'x'));
  ExpectRefused(dir, text, "not an SQLite database");

  // A newer schema: the version is all that differs.
  const std::string newer = dir.File("newer.db");
  Store::Open(newer);
  std::string bytes = ReadBytes(newer);
  ASSERT_GT(bytes.size(), 64u);
  bytes[60 + 3] = static_cast<char>(kSchemaVersion + 1);  // user_version, big-endian at 60
  WriteBytes(newer, bytes);
  ExpectRefused(dir, newer, "newer express-query");

  const std::string damaged = dir.File("damaged.db");
  {
    Store store = Store::Open(damaged);
    for (int i = 0; i < 50; ++i) store.Add("ems", std::to_string(i), std::string(200, 't'), 1);
  }
  bytes = ReadBytes(damaged);
  ASSERT_GT(bytes.size(), 3 * 4096u);
  for (std::size_t i = 4096; i < 3 * 4096; ++i) bytes[i] = static_cast<char>(0xA5);
  WriteBytes(damaged, bytes);
  ExpectRefused(dir, damaged, "damaged", [](Store& store) {
    store.ForEachParcel(true, [](const Parcel&) {});
  });

  // Under a file, right below it or deeper.
  for (const char* name : {"notes.txt/parcels.db", "notes.txt/sub/parcels.db"}) {
    const std::string unwritable = dir.File(name);
    try {
      Store::Open(unwritable);
      ADD_FAILURE() << "no error";
    } catch (const StoreError& error) {
      std::string expected = unwritable + ": cannot create its directory: ";
#ifndef _WIN32
      expected += std::strerror(ENOTDIR);
#endif
      EXPECT_EQ(std::string(error.what()).rfind(expected, 0), 0u) << error.what();
    }
  }
#ifndef _WIN32
  // The reason is its own, whatever came before.
  errno = EINTR;
  EXPECT_EQ(CreateStoreLocation(dir.File("notes.txt/parcels.db")).error,
            std::string("cannot create its directory: ") + std::strerror(ENOTDIR));
#endif
}

TEST(Store, RefusesADamagedFileBeforeAnythingIsReadOrWritten) {
  // Each damage changes the bytes in memory, and the loop writes them back. The lambdas capture
  // nothing, so they convert to a plain function pointer.
  struct Case {
    const char* name;
    void (*damage)(std::string& bytes);
  };
  // With eight pages the file has 32768 bytes. The cut takes off 8192 + 1500 and leaves 23076:
  // five whole pages and 2596 bytes of the sixth.
  const Case cases[] = {
      // integrity_check: "row 1 missing from index sqlite_autoindex_events_1"; plain reads find
      // nothing wrong and see no events.
      {"cut.db", [](std::string& bytes) { bytes.resize(bytes.size() - 2 * 4096 - 1500); }},
      {"random.db",
       [](std::string& bytes) {
         // The fixed seed gives the same bytes on every run and platform, since the standard
         // defines this generator's sequence. They cover 2000 bytes from the start of the third
         // page.
         std::mt19937 random(7);
         for (std::size_t i = 8192; i < 10192; ++i) bytes[i] = static_cast<char>(random());
       }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TempDir dir;
    const std::string path = MakeList(dir, each.name);
    std::string bytes = ReadBytes(path);
    // The offsets in the cases assume this size, so a changed layout stops here instead of
    // damaging other pages than intended.
    ASSERT_EQ(bytes.size(), 8 * 4096u);
    each.damage(bytes);
    WriteBytes(path, bytes);
    // The opening bracket is part of the expected text, so a finding must follow the general
    // message.
    ExpectRefused(dir, path, "the database is damaged (");
    try {
      Store::Open(path);
    } catch (const StoreError& error) {
      // quick_check's heading line is no part of the finding.
      EXPECT_EQ(std::string(error.what()).find("***"), std::string::npos) << error.what();
    }
  }
  // A schema SQLite cannot read back.
  TempDir dir;
  const std::string path = MakeList(dir, "schema.db");
  // writable_schema lets an UPDATE change the stored CREATE statement. The text is cut off after
  // its bracket, so the next connection fails to parse it when it loads the schema.
  Sql(path, "PRAGMA writable_schema = ON; "
            "UPDATE sqlite_schema SET sql = 'CREATE TABLE parcels (' WHERE name = 'parcels'");
  ExpectRefused(dir, path, "the database is damaged (malformed database schema");
}

TEST(Store, DamageMetLaterIsTheSameRefusalAndNothingMoreIsWritten) {
  TempDir dir;
  const std::string path = MakeList(dir, "parcels.db");
  Store store = Store::Open(path);
  const std::int64_t id = store.FindByNumber("1234567890").at(0).id;
  // Written over while the store is open: the last page, the events' index.
  std::string bytes = ReadBytes(path);
  ASSERT_EQ(bytes.size(), 8 * 4096u);
  for (std::size_t i = 5 * 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0xA5);
  WriteBytes(path, bytes);

  std::string refusal;
  try {
    store.Record(Picked(store, id), Result({"a new line"}), 3);
    ADD_FAILURE() << "no error";
  } catch (const StoreError& error) {
    refusal = error.what();
  }
  EXPECT_EQ(refusal.rfind(path + ": the database is damaged (", 0), 0u) << refusal;
  EXPECT_TRUE(refusal.ends_with("), left as it is")) << refusal;
  // Every later call says the same, the ones that touch no damaged page too.
  for (void (*use)(Store&) : {+[](Store& s) { s.Add("ems", "999", "", 4); },
                              +[](Store& s) { s.Remove("1234567890"); },
                              +[](Store& s) { s.FindByNumber("1234567890"); }}) {
    try {
      use(store);
      ADD_FAILURE() << "no error";
    } catch (const StoreError& error) {
      EXPECT_EQ(error.what(), refusal);
      EXPECT_FALSE(error.busy());
    }
  }
  { Store closing = std::move(store); }
  EXPECT_TRUE(ReadBytes(path) == bytes) << "the file was written";
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"parcels.db"}));
}

// The first value a pragma answers, read as another program would.
std::string PragmaOf(const std::string& path, const char* pragma) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, (std::string("PRAGMA ") + pragma).c_str(), -1, &statement, nullptr);
  std::string value = sqlite3_step(statement) == SQLITE_ROW
                          ? reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))
                          : "";
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return value;
}

// Where a page of an index says the file's number is "AAAA1112": the table still has its row
// with "AAAA1111", which the index then misses.
void MisspellInIndexes(const std::string& path) {
  std::string bytes = ReadBytes(path);
  std::vector<std::int64_t> roots;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT rootpage FROM sqlite_schema WHERE name IN "
                     "('sqlite_autoindex_parcels_1', 'parcels_by_number')",
                     -1, &select, nullptr);
  while (sqlite3_step(select) == SQLITE_ROW) roots.push_back(sqlite3_column_int64(select, 0));
  sqlite3_finalize(select);
  sqlite3_close(db);
  ASSERT_EQ(roots.size(), 2u);
  for (const std::int64_t root : roots) {
    const std::size_t page = static_cast<std::size_t>(root - 1) * 4096;
    const std::size_t at = bytes.find("AAAA1111", page);
    ASSERT_LT(at, page + 4096);
    bytes[at + 7] = '2';
  }
  WriteBytes(path, bytes);
}


// The indexes that keep a parcel once on the list can be damaged in ways that leave every page
// well-formed: such a file is refused before anything is written, so no duplicate goes in.
TEST(Store, IndexDamageThatLeavesThePagesWellFormedIsRefused) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  {
    Store store = Store::Open(path);
    store.Add("yuantong", "AAAA1111", "", 1);
  }
  MisspellInIndexes(path);
  ASSERT_EQ(PragmaOf(path, "quick_check"), "ok");
  ExpectRefused(dir, path, "the database is damaged (row 1 missing from index",
                [](Store& store) { store.Add("yuantong", "AAAA1111", "", 2); });
}

// A file put in the list's place, or the list removed, while a process had it open: the
// process writes to neither, whatever it does next, and closing it leaves them as they are.
TEST(Store, AFileRemovedOrReplacedWhileOpenIsNeverWrittenAgain) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps an open file from being removed or renamed; the desktop list's "
                  "end-to-end test does it from Linux";
#endif
  struct Case {
    const char* name;
    bool replaced;  // another list in its place, else nothing there
  };
  for (const Case& each : {Case{"removed", false}, Case{"replaced", true}}) {
    SCOPED_TRACE(each.name);
    TempDir dir;
    const std::string path = dir.File("parcels.db");
    const std::string other = dir.File("other.db");
    {
      Store made = Store::Open(other);
      made.Add("ems", "OTHER", "", 1);
    }
    Store store = Store::Open(path);
    const Parcel parcel = store.Add("ems", "MINE", "", 1).parcel;
    Store pace = store.Reopen();
    // As a watch leaves it between its rounds.
    store.EmptyWal();
    if (each.replaced) {
      // As mv does it: the list's -wal and -shm stay, and the file in its place takes them up.
      std::filesystem::rename(std::filesystem::u8path(other), std::filesystem::u8path(path));
    } else {
      for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::remove(std::filesystem::u8path(path + suffix));
      }
    }
    const std::string bytes = each.replaced ? ReadBytes(path) : "";
    const std::string refusal =
        path + ": the file was removed or replaced by another while the list was open; nothing "
               "more is written to either";
    for (void (*use)(Store&, const Parcel&) :
         {+[](Store& s, const Parcel&) { s.Add("ems", "NEW", "", 2); },
          +[](Store& s, const Parcel& p) { s.Record(p, Result({"a"}), 2); },
          +[](Store& s, const Parcel&) { s.FindByNumber("MINE"); },
          +[](Store& s, const Parcel&) { s.EnsureStillThere(); }}) {
      try {
        use(store, parcel);
        ADD_FAILURE() << "no error";
      } catch (const StoreError& error) {
        EXPECT_EQ(error.what(), refusal);
        EXPECT_FALSE(error.busy());
      }
    }
    // The process's other connection too.
    EXPECT_THROW(pace.TakeSlot("host", [] { return std::int64_t{1000}; }, 1000), StoreError);
    // Another process at work on the file in its place: its -wal, which closing the old
    // connections would take away, holds what it wrote.
    std::optional<Store> newer;
    if (each.replaced) {
      newer.emplace(Store::Open(path));
      newer->Add("ems", "NEWER", "", 3);
    }
    { Store closing = std::move(store); }
    { Store closing = std::move(pace); }
    if (!each.replaced) {
      EXPECT_EQ(dir.Names(), (std::set<std::string>{"other.db"}));
      continue;
    }
    EXPECT_TRUE(ReadBytes(path) == bytes) << "the file in its place was written";
    Store after = Store::Open(path, Store::Access::Read);
    std::vector<std::string> numbers;
    after.ForEachParcel(true, [&](const Parcel& p) { numbers.push_back(p.number); });
    EXPECT_EQ(numbers, (std::vector<std::string>{"OTHER", "NEWER"}));
  }
}

// Written over in place by another program, as `cp backup.db parcels.db` does: what the
// process's connection kept of the file no longer holds, and the file is read through again
// before the next change.
TEST(Store, AFileWrittenOverWhileOpenIsReadAgainBeforeTheNextChange) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  const std::string backup = dir.File("backup.db");
  {
    Store made = Store::Open(backup);
    made.Add("yuantong", "AAAA1111", "", 1);
  }
  const std::string sound = ReadBytes(backup);
  MisspellInIndexes(backup);
  const std::string damaged = ReadBytes(backup);

  WriteBytes(path, sound);
  Store store = Store::Open(path);
  EXPECT_TRUE(store.Add("yuantong", "BBBB2222", "", 2).added);
  store.EmptyWal();
  // The sound copy: the parcel added since is not in it, and goes in again.
  WriteBytes(path, sound);
  EXPECT_TRUE(store.Add("yuantong", "BBBB2222", "", 3).added);
  EXPECT_FALSE(store.Add("yuantong", "AAAA1111", "", 3).added);
  store.EmptyWal();
  // The damaged one: refused, and left as it is.
  WriteBytes(path, damaged);
  try {
    store.Add("yuantong", "AAAA1111", "", 4);
    ADD_FAILURE() << "no error";
  } catch (const StoreError& error) {
    ExpectOneLineNaming(path, error.what(), "the database is damaged (row 1 missing from index");
  }
  { Store closing = std::move(store); }
  EXPECT_TRUE(ReadBytes(path) == damaged) << "the file was written";
}

TEST(Store, RefusesAnotherProgramsFileAndAnOddVersion) {
  struct Case {
    const char* name;
    bool fromOurs;  // the SQL runs on a list of this program's, else on a new file
    const char* sql;
    const char* why;
  };
  // Neither the version nor the tables decide alone. Version 1 with foreign tables is refused, and
  // so are this program's tables with version 0 or a negative one. The number 99 gets two answers:
  // beside the known tables it means a newer list, beside table foo it means something else.
  const Case cases[] = {
      {"foo.db", false, "CREATE TABLE foo (x); PRAGMA user_version = 1", "something else"},
      {"columns.db", false, "CREATE TABLE parcels (a, b); PRAGMA user_version = 1", "something else"},
      {"minus7.db", true, "PRAGMA user_version = -7", "something else"},
      {"minus1.db", true, "PRAGMA user_version = -1", "something else"},
      {"minus1-empty.db", false, "PRAGMA user_version = -1", "something else"},
      {"unversioned.db", true, "PRAGMA user_version = 0", "something else"},
      {"more-columns.db", true, "ALTER TABLE events ADD COLUMN place TEXT", "something else"},
      {"newer.db", true, "PRAGMA user_version = 99", "made by a newer express-query"},
      {"newer-other.db", false, "CREATE TABLE foo (x); PRAGMA user_version = 99", "something else"},
      {"wal-other.db", false, "PRAGMA journal_mode = WAL; CREATE TABLE foo (x)", "something else"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TempDir dir;
    // For a new file only the path is made here; the SQL helper then creates the file when it
    // opens it.
    const std::string path = each.fromOurs ? MakeList(dir, each.name) : dir.File(each.name);
    Sql(path, each.sql);
    ExpectRefused(dir, path, each.why);
  }
}

// A list as the first version made it, with its states as that version's rules gave them.
constexpr const char* kVersionOneList =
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
    "  occurrence INTEGER NOT NULL,"
    "  seen_at INTEGER NOT NULL,"
    "  UNIQUE (parcel_id, line, occurrence));"
    "INSERT INTO parcels (id, courier, number, state, latest, added_at) VALUES"
    "  (1, 'zhongtong', '111', 'exception', '已签收，签收人：本人，如有异常请联系派件员', 1),"
    "  (2, 'zhongtong', '222', 'out-for-delivery', '快件已放入丰巢智能柜，取件码：87654321', 1),"
    "  (3, 'zhongtong', '333', 'pending', '', 1),"
    "  (4, 'zhongtong', '444', 'picked-up', '【杭州萧山】已装袋，下一站【北京顺义】', 1);"
    "INSERT INTO parcels (id, courier, number, state, latest, added_at, checked_at, check_kind,"
    "  changed_at) VALUES (5, 'shentong', '555', 'in-transit', '快件已发出', 1, 100000, 'result', 1),"
    "  (6, 'zhongtong', '666', 'in-transit', '【九江市】 快件到达 【九江星子】', 1, 100000, 'result', 99000);"
    "INSERT INTO events (parcel_id, line, occurrence, seen_at) VALUES"
    "  (1, '已签收，签收人：本人，如有异常请联系派件员', 1, 1),"
    "  (2, '快件已放入丰巢智能柜，取件码：87654321', 1, 1),"
    "  (4, '已揽收', 1, 1), (4, '【杭州萧山】已装袋，下一站【北京顺义】', 1, 1),"
    "  (5, '快件已发出', 1, 1),"
    "  (6, '【南昌市】 快件到达 【南昌中转部】', 1, 1), (6, '【九江市】 快件到达 【九江星子】', 1, 1);"
    "PRAGMA user_version = 1";

std::int64_t UserVersionOf(const std::string& path) {
  const std::string version = PragmaOf(path, "user_version");
  return version.empty() ? -1 : std::stoll(version);
}

TEST(Store, AFirstVersionListIsMigratedAndItsStatesDerivedAgain) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  Sql(path, kVersionOneList);
  {
    Store store = Store::Open(path);
    struct Expected {
      const char* number;
      State state;
      const char* code;
    };
    const Expected expected[] = {{"111", State::Delivered, ""},
                                 {"222", State::AwaitingPickup, "87654321"},
                                 {"333", State::Pending, ""},
                                 {"444", State::InTransit, ""}};
    for (const Expected& each : expected) {
      SCOPED_TRACE(each.number);
      const Parcel parcel = store.FindByNumber(each.number).at(0);
      EXPECT_EQ(StateName(parcel.state), StateName(each.state));
      EXPECT_EQ(parcel.pickupCode, each.code);
    }
    // Delivered now, so no longer refreshed.
    EXPECT_EQ(store.CountToRefresh(), 5);
    // Each tracked parcel has its next check: at once when never checked, else by the rules.
    EXPECT_EQ(store.FindByNumber("111").at(0).due, std::nullopt);
    EXPECT_EQ(store.FindByNumber("333").at(0).due, 1);
    EXPECT_EQ(store.FindByNumber("555").at(0).due, 100000 + 3 * 3600);
    // Planned from all its events: a bare name past a hub is the outlet (11:46 in China).
    EXPECT_EQ(store.FindByNumber("666").at(0).due, 100000 + 28 * 60);
    // The code goes with the wait.
    const std::int64_t locker = store.FindByNumber("222").at(0).id;
    EXPECT_EQ(store.Record(Picked(store, locker), Result({"您的快件已从丰巢快递柜取件"}), 5)->parcel.pickupCode, "");
    EXPECT_EQ(store.Find(locker)->pickupCode, "");
    EXPECT_EQ(store.Find(locker)->state, State::Delivered);
  }
  // What a version that knows only the first schema reads, and refuses.
  EXPECT_EQ(UserVersionOf(path), kSchemaVersion);
}

// What the third version added to the first, as that version's program wrote it.
constexpr const char* kVersionThreeSteps =
    "ALTER TABLE parcels ADD COLUMN pickup_code TEXT;"
    "ALTER TABLE parcels ADD COLUMN due_at INTEGER;"
    "ALTER TABLE parcels ADD COLUMN misses INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE pace ("
    "  host TEXT PRIMARY KEY,"
    "  spacing_ms INTEGER NOT NULL,"
    "  narrowest_ms INTEGER NOT NULL,"
    "  next_slot_ms INTEGER NOT NULL,"
    "  last_block INTEGER,"
    "  eased_at INTEGER NOT NULL);"
    "UPDATE parcels SET due_at = 7, misses = 2 WHERE id = 3;"
    "PRAGMA user_version = 3";

TEST(Store, AThirdVersionListIsMigratedWithEveryCourierSettled) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  Sql(path, kVersionOneList);
  Sql(path, kVersionThreeSteps);
  {
    Store store = Store::Open(path);
    for (const Parcel& parcel : store.ParcelsToRefresh()) {
      SCOPED_TRACE(parcel.number);
      EXPECT_TRUE(parcel.courierSettled);
      EXPECT_TRUE(parcel.candidates.empty());
    }
    // What the third version kept is kept: its plans are not made again.
    const Parcel pending = store.FindByNumber("333").at(0);
    EXPECT_EQ(pending.courier, "zhongtong");
    EXPECT_EQ(pending.due, 7);
    EXPECT_EQ(pending.misses, 2);
    EXPECT_EQ(store.Events(store.FindByNumber("555").at(0).id).size(), 1u);
    // A parcel without a courier can be put on it now.
    EXPECT_FALSE(store.AddUnsettled({"yunda", "shentong"}, "777", "", 9).parcel.courierSettled);
  }
  EXPECT_EQ(UserVersionOf(path), kSchemaVersion);
  // ... and is read as it was written by the next Store that opens the file.
  Store again = Store::Open(path);
  EXPECT_EQ(again.FindByNumber("777").at(0).candidates, (std::vector<std::string>{"yunda", "shentong"}));
}

// In seconds, the unit of the times given to Add and Record. The slots of the pace are in
// milliseconds.
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 24 * kHour;
// 2026-12-01 12:00 in China.
constexpr std::int64_t kNoon = 1796097600;

TEST(Store, EachCheckKeepsTheNextOneAndAWrongNumberBecomesInvalid) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t wrong = store.Add("ems", "123", "", kNoon).parcel.id;
  const std::int64_t moving = store.Add("ems", "456", "", kNoon).parcel.id;
  EXPECT_EQ(store.Find(wrong)->due, kNoon);
  EXPECT_EQ(store.DueParcels(kNoon, std::chrono::hours(1)).size(), 2u);

  const Check wrongNumber{query::Kind::WrongNumber, {}, ""};
  const Check down{query::Kind::NoAnswer, {}, "timed out"};
  EXPECT_EQ(store.Record(Picked(store, wrong), wrongNumber, kNoon)->parcel.due, kNoon + kDay);
  // A failure neither counts nor ends the misses.
  EXPECT_EQ(store.Record(Picked(store, wrong), down, kNoon + kDay)->parcel.misses, 1);
  EXPECT_EQ(store.Record(Picked(store, wrong), wrongNumber, kNoon + kDay + 60)->parcel.misses, 2);
  const RecordResult last = *store.Record(Picked(store, wrong), wrongNumber, kNoon + 2 * kDay);
  EXPECT_EQ(last.parcel.state, State::Invalid);
  EXPECT_EQ(last.parcel.due, std::nullopt);
  EXPECT_EQ(store.Find(wrong)->state, State::Invalid);

  store.Record(Picked(store, moving), Result({"已揽收"}), kNoon);
  EXPECT_EQ(store.Find(moving)->due, kNoon + 3 * kHour);  // on its way
  // The invalid one is no longer tracked; the other is due by its rule, or by the longest wait.
  EXPECT_EQ(store.CountToRefresh(), 1);
  EXPECT_TRUE(store.DueParcels(kNoon + 3 * kHour - 60, std::chrono::hours(6)).empty());
  EXPECT_EQ(store.DueParcels(kNoon + 3 * kHour, std::chrono::hours(6)).size(), 1u);
  EXPECT_EQ(store.DueParcels(kNoon + 600, std::chrono::minutes(10)).size(), 1u);
  EXPECT_EQ(store.NextDue(std::chrono::hours(6)), kNoon + 3 * kHour);
  EXPECT_EQ(store.NextDue(std::chrono::minutes(10)), kNoon + 600);
  EXPECT_EQ(store.NextDue(std::chrono::hours(6), {moving}), std::nullopt);

  // A number named again and found after all is tracked again.
  const RecordResult found = *store.Record(Picked(store, wrong), Result({"已揽收"}), kNoon + 3 * kDay);
  EXPECT_EQ(found.parcel.state, State::PickedUp);
  EXPECT_EQ(found.parcel.misses, 0);
  EXPECT_EQ(store.CountToRefresh(), 2);
}

// The next check is planned from every event, not the latest alone: a bare name past a hub is
// the outlet.
TEST(Store, TheNextCheckReadsTheWholeTimeline) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t id = store.Add("zhongtong", "1", "", kNoon).parcel.id;
  store.Record(Picked(store, id), Result({"【南昌市】 快件到达 【南昌中转部】"}), kNoon);
  const RecordResult arrived = *store.Record(
      Picked(store, id), Result({"【南昌市】 快件到达 【南昌中转部】", "【九江市】 快件到达 【九江星子】"}),
      kNoon + kHour);
  EXPECT_EQ(arrived.parcel.due, kNoon + kHour + 28 * 60);
  // A failed check plans from the events too.
  EXPECT_EQ(store.Record(Picked(store, id), Check{query::Kind::NoAnswer, {}, ""}, kNoon + 2 * kHour)->parcel.due,
            kNoon + 2 * kHour + 28 * 60);
}

// Left at a locker or a station and quiet for 3 days, a parcel is no longer checked, and is no
// longer tracked; named, it is looked up again, and collected it is delivered.
TEST(Store, AWaitAtALockerEndsTheChecksAfterThreeQuietDays) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t id = store.Add("zhongtong", "1", "", kNoon).parcel.id;
  const std::vector<std::string> left = {"派件中", "快件已放入丰巢智能柜，取件码 8821"};
  store.Record(Picked(store, id), Result(left), kNoon);
  EXPECT_EQ(store.Record(Picked(store, id), Result(left), kNoon + 3 * kDay - 60)->parcel.due,
            kNoon + 3 * kDay - 60 + 3 * kHour);
  const RecordResult quiet = *store.Record(Picked(store, id), Result(left), kNoon + 3 * kDay);
  EXPECT_EQ(quiet.parcel.state, State::AwaitingPickup);
  EXPECT_EQ(quiet.parcel.pickupCode, "8821");
  EXPECT_EQ(quiet.parcel.due, std::nullopt);
  EXPECT_EQ(WaitedDays(quiet.parcel), 3);
  EXPECT_EQ(store.CountToRefresh(), 0);
  EXPECT_TRUE(store.ParcelsToRefresh().empty());
  EXPECT_EQ(store.NextDue(std::chrono::hours(1)), std::nullopt);
  // A check of it by name that finds nothing new leaves it so.
  EXPECT_EQ(store.Record(Picked(store, id), Result(left), kNoon + 5 * kDay)->parcel.due, std::nullopt);
  EXPECT_EQ(WaitedDays(*store.Find(id)), 5);
  std::vector<std::string> collected = left;
  collected.push_back("您的快件已从丰巢快递柜取出");
  const RecordResult done = *store.Record(Picked(store, id), Result(collected), kNoon + 5 * kDay + 60);
  EXPECT_EQ(done.parcel.state, State::Delivered);
  EXPECT_EQ(WaitedDays(done.parcel), 0);
}

TEST(Store, AParcelIsFoundStuckOnceUntilItMovesAgain) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t id = store.Add("ems", "1", "", kNoon).parcel.id;
  EXPECT_FALSE(store.Record(Picked(store, id), Result({"已揽收"}), kNoon)->becameStuck);
  EXPECT_FALSE(store.Record(Picked(store, id), Result({"已揽收"}), kNoon + 3 * kDay - 1)->becameStuck);
  EXPECT_TRUE(store.Record(Picked(store, id), Result({"已揽收"}), kNoon + 3 * kDay)->becameStuck);
  EXPECT_FALSE(store.Record(Picked(store, id), Result({"已揽收"}), kNoon + 4 * kDay)->becameStuck);
  EXPECT_FALSE(store.Record(Picked(store, id), {query::Kind::NoAnswer, {}, ""}, kNoon + 5 * kDay)->becameStuck);
  // Moving ends it; stuck again three days later.
  EXPECT_FALSE(store.Record(Picked(store, id), Result({"已揽收", "发往 北京"}), kNoon + 6 * kDay)->becameStuck);
  EXPECT_TRUE(store.Record(Picked(store, id), Result({"已揽收", "发往 北京"}), kNoon + 10 * kDay)->becameStuck);
  // Out for delivery is no longer on its way.
  const std::int64_t other = store.Add("ems", "2", "", kNoon).parcel.id;
  store.Record(Picked(store, other), Result({"派件中"}), kNoon);
  EXPECT_FALSE(store.Record(Picked(store, other), Result({"派件中"}), kNoon + 5 * kDay)->becameStuck);
}

// Whether a try for a slot took it, and when that slot begins.
using Try = std::pair<bool, std::int64_t>;

Try TakeAt(Store& store, std::string_view host, std::int64_t nowMs, std::int64_t startSpacingMs) {
  const SlotTry slot = store.TakeSlot(host, [nowMs] { return nowMs; }, startSpacingMs);
  EXPECT_EQ(slot.nowMs, nowMs);
  return {slot.taken, slot.startMs};
}

TEST(Store, ThePaceIsOneSlotAQueryForEveryConnection) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  Store other = store.Reopen();
  const std::int64_t now = kNoon * 1000;
  EXPECT_EQ(store.PaceOf("h"), std::nullopt);
  // 5 s apart whoever takes them, from now on; a slot is waited for before it is taken, and
  // taken a moment before it begins.
  EXPECT_EQ(TakeAt(store, "h", now, 5000), Try(true, now));
  EXPECT_EQ(TakeAt(other, "h", now + 10, 5000), Try(false, now + 5000));
  EXPECT_EQ(TakeAt(other, "h", now + 5000 - kSlotLeadMs, 5000), Try(true, now + 5000));
  EXPECT_EQ(TakeAt(store, "h", now + 5000 - kSlotLeadMs, 9999), Try(false, now + 10000));
  EXPECT_EQ(TakeAt(store, "h", now + 10000, 9999), Try(true, now + 10000));
  // Another host has its own.
  EXPECT_EQ(TakeAt(store, "other:8080", now, 5000), Try(true, now));
  // Time that went by leaves no credit for a burst.
  EXPECT_EQ(TakeAt(store, "h", now + 60000, 5000), Try(true, now + 60000));
  EXPECT_EQ(TakeAt(store, "h", now + 60000, 5000), Try(false, now + 65000));

  // A block doubles the spacing for everybody, and records when.
  const PaceState blocked = other.RecordBlock("h", now + 70000, 5000);
  EXPECT_EQ(blocked.spacingMs, 10000);
  EXPECT_EQ(blocked.lastBlock, kNoon + 70);
  EXPECT_EQ(TakeAt(store, "h", now + 70000, 5000), Try(false, now + 80000));
  EXPECT_EQ(TakeAt(store, "h", now + 80000, 5000), Try(true, now + 80000));
  EXPECT_EQ(TakeAt(store, "h", now + 80000, 5000), Try(false, now + 90000));
  // A day without one: a tenth faster, and in steps up to the pace that was set.
  const std::int64_t dayLater = now + 70000 + kDay * 1000;
  TakeAt(store, "h", dayLater, 5000);
  EXPECT_EQ(store.PaceOf("h")->spacingMs, 9090);
  TakeAt(store, "h", dayLater + kDay * 1000 - 1000, 5000);
  EXPECT_EQ(store.PaceOf("h")->spacingMs, 9090);
  std::int64_t later = dayLater;
  for (int day = 0; day < 10; ++day) TakeAt(store, "h", later += kDay * 1000, 5000);
  EXPECT_EQ(store.PaceOf("h")->spacingMs, 5000);

  // A host first met by a block eases back to the pace it started at.
  other.RecordBlock("first", now, 3000);
  for (std::int64_t day = 1; day <= 10; ++day) TakeAt(store, "first", now + day * kDay * 1000, 3000);
  EXPECT_EQ(store.PaceOf("first")->spacingMs, 3000);

  // A pace set by hand is the fastest it may return to; the block stays recorded.
  const PaceState set = store.SetPace("h", 3000, later);
  EXPECT_EQ(set.spacingMs, 3000);
  EXPECT_EQ(set.narrowestMs, 3000);
  EXPECT_EQ(set.lastBlock, kNoon + 70);
  // Many blocks: never slower than one query in ten minutes.
  for (int i = 0; i < 20; ++i) store.RecordBlock("h", later, 5000);
  EXPECT_EQ(store.PaceOf("h")->spacingMs, kWidestSpacingMs);
  // A slot further ahead than a spacing was written by a clock that went back since: one
  // spacing from now.
  store.SetPace("h", 5000, later);
  EXPECT_EQ(TakeAt(store, "h", later - 3600 * 1000, 5000), Try(false, later - 3600 * 1000 + 5000));
  EXPECT_NEAR(PerMinute(5000), 12.0, 1e-9);
  EXPECT_EQ(SpacingOf(12), 5000);
  // The paces --pace takes are the spacings the store keeps to.
  EXPECT_EQ(SpacingOf(kSlowestPace), kWidestSpacingMs);
  EXPECT_EQ(SpacingOf(kFastestPace), kNarrowestSpacingMs);
}

// The pace row may be changed by hand, to anything SQLite holds: a spacing that this program
// would not have written is the default, and a next slot further ahead than one spacing (and
// the lead) is one spacing from now. Nothing overflows on the way.
TEST(Store, APaceRowChangedByHandIsKeptToOnlyWhereItCanBeRight) {
  const std::int64_t now = kNoon * 1000;
  const std::string in = std::to_string(now);
  struct Case {
    std::string set;  // SQL, after a pace of 3 s
    Try first, second;  // two tries at once
  };
  const Try defaultPace[] = {{true, now}, {false, now + 5000}};
  const std::vector<Case> cases = {
      {"spacing_ms = 0", defaultPace[0], defaultPace[1]},
      {"spacing_ms = -5000", defaultPace[0], defaultPace[1]},
      {"spacing_ms = 'abc'", defaultPace[0], defaultPace[1]},
      {"spacing_ms = 9e18", defaultPace[0], defaultPace[1]},  // 100 spacings overflow
      {"spacing_ms = 1e300", defaultPace[0], defaultPace[1]},
      {"spacing_ms = 2999.5", defaultPace[0], defaultPace[1]},
      {"spacing_ms = x'0bb8'", defaultPace[0], defaultPace[1]},
      {"spacing_ms = 86400000", defaultPace[0], defaultPace[1]},  // a day
      {"spacing_ms = 600001", defaultPace[0], defaultPace[1]},
      {"spacing_ms = 9", defaultPace[0], defaultPace[1]},
      {"spacing_ms = 600000", {true, now}, {false, now + 600000}},
      {"spacing_ms = 10", {true, now}, {true, now + 10}},
      {"spacing_ms = '4000'", {true, now}, {false, now + 4000}},  // SQLite makes it a number
      // The widest spacing, its slot 13.9 h ahead.
      {"spacing_ms = 600000, next_slot_ms = " + in + " + 50000000", {false, now + 600000},
       {false, now + 600000}},
      {"next_slot_ms = " + in + " + 3000 + 100", {false, now + 3100}, {false, now + 3100}},
      {"next_slot_ms = " + in + " + 3000 + 101", {false, now + 3000}, {false, now + 3000}},
      {"next_slot_ms = 9223372036854775807", {false, now + 3000}, {false, now + 3000}},
      {"next_slot_ms = 'soon'", {true, now}, {false, now + 3000}},
      {"next_slot_ms = -9223372036854775808", {true, now}, {false, now + 3000}},
      // The pace it eases back to, and when it last did: a day ago or more.
      {"spacing_ms = 6000, narrowest_ms = 'abc'", {true, now}, {false, now + 6000}},
      {"spacing_ms = 6000, eased_at = 'abc'", {true, now}, {false, now + 5454}},
      {"spacing_ms = 6000, last_block = -9223372036854775808, eased_at = -1", {true, now},
       {false, now + 5454}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    TempDir dir;
    Store store = Store::Open(dir.File("parcels.db"));
    store.SetPace("h", 3000, now - kDay * 1000 + 1000);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.File("parcels.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, ("UPDATE pace SET " + c.set).c_str(), nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(TakeAt(store, "h", now, 5000), c.first);
    EXPECT_EQ(TakeAt(store, "h", now, 5000), c.second);
  }
}

TEST(Store, ThePickupCodeIsKeptWithTheParcel) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  std::int64_t id = 0;
  {
    Store store = Store::Open(path);
    id = store.Add("zhongtong", "1", "", 1).parcel.id;
    const std::optional<RecordResult> recorded =
        store.Record(Picked(store, id), Result({"已揽收", "快件已存放至菜鸟驿站，取件码 5-2-1103"}), 2);
    EXPECT_EQ(recorded->parcel.state, State::AwaitingPickup);
    EXPECT_EQ(recorded->parcel.pickupCode, "5-2-1103");
  }
  Store again = Store::Open(path, Store::Access::Read);
  EXPECT_EQ(again.Find(id)->pickupCode, "5-2-1103");
  EXPECT_EQ(again.FindByNumber("1").at(0).state, State::AwaitingPickup);
  EXPECT_EQ(again.CountToRefresh(), 1);
}

// Another program's WAL file as a crash left it: what its -wal holds is not ours to copy in.
TEST(Store, LeavesTheWalAnotherProgramLeftAsItIs) {
  for (const bool withShm : {true, false}) {
    SCOPED_TRACE(withShm ? "with its -shm" : "without its -shm");
    TempDir dir;
    const std::string original = dir.File("original.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(original.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = WAL; CREATE TABLE foo (x); "
                               "INSERT INTO foo VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string path = dir.File("crashed.db");
    namespace fs = std::filesystem;
    // The copies are made while db is still open. Closing the last connection would write the WAL
    // into the database and delete it, and there would be no crash to imitate.
    fs::copy_file(fs::u8path(original), fs::u8path(path));
    fs::copy_file(fs::u8path(original + "-wal"), fs::u8path(path + "-wal"));
    if (withShm) fs::copy_file(fs::u8path(original + "-shm"), fs::u8path(path + "-shm"));
    sqlite3_close(db);
    const std::string wal = ReadBytes(path + "-wal");
    // An empty -wal would make the comparison at the end prove nothing.
    ASSERT_GT(wal.size(), 0u);
    if (withShm) {
      // With the -shm already there SQLite has no file to add, so the strict check on the
      // directory's names can be used.
      ExpectRefused(dir, path, "something else");
    } else {
      // SQLite makes the -shm it needs to read the WAL; that much is left.
      const std::string bytes = ReadBytes(path);
      EXPECT_THROW(Store::Open(path), StoreError);
      EXPECT_TRUE(ReadBytes(path) == bytes) << "the file was written";
    }
    EXPECT_TRUE(ReadBytes(path + "-wal") == wal) << "the -wal was written or removed";
  }
}

TEST(Store, RefusesAPathThatIsNoRegularFile) {
  TempDir dir;
  const std::string folder = dir.File("folder.db");
  std::filesystem::create_directory(std::filesystem::u8path(folder));
  std::vector<std::pair<std::string, std::string>> paths = {{folder, "is a directory"}};
#ifdef _WIN32
  paths.push_back({"NUL", "is no regular file (a device)"});
#else
  // SQLite would wait for ever for a writer to open the pipe.
  const std::string pipe = dir.File("pipe.db");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  paths.push_back({pipe, "is no regular file (a named pipe)"});
  const std::string socketPath = dir.File("socket.db");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socketPath.size(), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  paths.push_back({socketPath, "is no regular file (a socket)"});
  paths.push_back({"/dev/null", "is no regular file (a device)"});
  // Neither made where it points nor said to be readable.
  const std::string dangling = dir.File("dangling.db");
  std::filesystem::create_symlink(dir.File("nowhere/parcels.db"), dangling);
  paths.push_back({dangling, "is no regular file (a symbolic link to a missing file)"});
#endif
  const std::set<std::string> names = dir.Names();
  for (const auto& [path, why] : paths) {
    SCOPED_TRACE(path);
    std::set<std::string> beside;
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      if (std::filesystem::exists(std::filesystem::u8path(path + suffix))) beside.insert(suffix);
    }
    for (const Store::Access access : {Store::Access::Write, Store::Access::Read}) {
      try {
        Store::Open(path, access);
        ADD_FAILURE() << "no error";
      } catch (const StoreError& error) {
        ExpectOneLineNaming(path, error.what(), why);
      }
    }
    for (const char* suffix : {"-journal", "-wal", "-shm"}) {
      EXPECT_EQ(std::filesystem::exists(std::filesystem::u8path(path + suffix)),
                beside.count(suffix) == 1)
          << suffix;
    }
  }
  EXPECT_EQ(dir.Names(), names);
#ifndef _WIN32
  ::close(listening);
#endif
}

#ifndef _WIN32
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST(Store, MakesANewFileWithStandardInputClosedAndKeepsNothingOpen) {
  TempDir dir;
  // A job started from cron may have no standard input: the new file then gets descriptor 0.
  const int input = ::dup(0);
  // A copy of standard input must exist before descriptor 0 is closed, or it could not be put
  // back.
  ASSERT_GE(input, 0);
  ::close(0);
  std::string error;
  try {
    // The store ends with the try block, before standard input is restored. dup2 closes whatever
    // holds descriptor 0, which could be the store's own file if it were still open.
    Store store = Store::Open(dir.File("parcels.db"));
    store.Add("ems", "1", "", 1);
  } catch (const StoreError& e) {
    error = e.what();
  }
  ::dup2(input, 0);
  ::close(input);
  EXPECT_EQ(error, "");

  // Counted after standard input is back, so that both counts start from the same set of
  // descriptors.
  const std::size_t before = OpenDescriptors();
  { Store store = Store::Open(dir.File("another.db")); }
  EXPECT_EQ(OpenDescriptors(), before);
}
#endif

// Makes the file read-only; false, with its rights given back, where this user may write it all
// the same. On Windows the read-only attribute binds everyone; here root writes what it likes.
bool MadeReadOnly(const std::string& path) {
  namespace fs = std::filesystem;
  fs::permissions(fs::u8path(path), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifndef _WIN32
  if (std::ofstream(fs::u8path(path), std::ios::app)) {
    fs::permissions(fs::u8path(path), fs::perms::owner_all);
    return false;
  }
#endif
  return true;
}

TEST(Store, ReadsAFileItCannotWriteAndRefusesToChangeIt) {
  TempDir dir;
  const std::string path = MakeList(dir, "parcels.db");
  if (!MadeReadOnly(path)) GTEST_SKIP() << "this user may write any file; the end-to-end tests drop the rights";
  const std::string bytes = ReadBytes(path);
  try {
    Store::Open(path);
    ADD_FAILURE() << "no error";
  } catch (const StoreError& error) {
    ExpectOneLineNaming(path, error.what(), "cannot write to the file");
  }
  {
    Store store = Store::Open(path, Store::Access::Read);
    const std::vector<Parcel> found = store.FindByNumber("1234567890");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(Lines(store.Events(found[0].id)), kFiveLines);
    EXPECT_THROW(store.Add("ems", "1", "", 3), StoreError);
  }
  EXPECT_TRUE(ReadBytes(path) == bytes) << "the file was written";
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"parcels.db"}));
  std::filesystem::permissions(std::filesystem::u8path(path), std::filesystem::perms::owner_all);
}

// What an older build left, where this user may not write: read as this build would migrate
// it, and never written.
TEST(Store, AnOlderListItCannotWriteIsReadAsItWouldBeMigrated) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  Sql(path, kVersionOneList);
  if (!MadeReadOnly(path)) GTEST_SKIP() << "this user may write any file; the end-to-end tests drop the rights";
  const std::string bytes = ReadBytes(path);
  {
    Store store = Store::Open(path, Store::Access::Read);
    std::vector<std::string> read;
    store.ForEachParcel(true, [&](const Parcel& parcel) {
      read.push_back(parcel.number + " " + std::string(StateName(parcel.state)) + " " + parcel.pickupCode);
    });
    EXPECT_EQ(read, (std::vector<std::string>{"111 delivered ", "222 awaiting-pickup 87654321",
                                              "333 pending ", "444 in-transit ", "555 in-transit ",
                                              "666 in-transit "}));
    EXPECT_EQ(Lines(store.Events(4)), (std::vector<std::string>{"已揽收", "【杭州萧山】已装袋，下一站【北京顺义】"}));
    EXPECT_THROW(store.Add("ems", "1", "", 3), StoreError);
  }
  EXPECT_TRUE(ReadBytes(path) == bytes) << "the file was written";
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"parcels.db"}));
  std::filesystem::permissions(std::filesystem::u8path(path), std::filesystem::perms::owner_all);
}

TEST(Store, ManyConnectionsOnANewFileAtOnceAllGetIn) {
  TempDir dir;
  // Connections 0, 3, 6 and 9 only read; the other eight each add a parcel under their own number.
  constexpr int kConnections = 12;
  // Whether the threads collide is a matter of timing, so the race is run twenty times, each on a
  // file that does not exist yet.
  for (int round = 0; round < 20; ++round) {
    const std::string path = dir.File("new-" + std::to_string(round) + ".db");
    // Each thread writes to its own element, so no lock is needed.
    std::vector<std::string> errors(kConnections);
    {
      // A jthread joins when it is destroyed. The end of this block therefore waits for all the
      // threads, and the errors may be read after it.
      std::vector<std::jthread> threads;
      for (int i = 0; i < kConnections; ++i) {
        // i is captured by value because the loop changes it while the threads run. The path and
        // the errors are captured by reference and outlive them.
        threads.emplace_back([&, i] {
          try {
            Store store = Store::Open(path, i % 3 == 0 ? Store::Access::Read : Store::Access::Write);
            if (i % 3 == 0) {
              store.Snapshot([&] { store.ForEachParcel(true, [](const Parcel&) {}); });
            } else {
              store.Add("ems", std::to_string(i), "", 1);
            }
          } catch (const StoreError& error) {
            errors[i] = error.what();
          }
        });
      }
    }
    for (int i = 0; i < kConnections; ++i) EXPECT_EQ(errors[i], "") << "round " << round;
    Store store = Store::Open(path);
    for (int i = 1; i < kConnections; ++i) {
      if (i % 3 != 0) {
        // Getting in without an error is not enough; each writer's parcel must be in the file as
        // well.
        EXPECT_EQ(store.FindByNumber(std::to_string(i)).size(), 1u) << i;
      }
    }
  }
}

// Another connection that holds the write lock and lets it go a moment later.
class LockHolder {
 public:
  // Opens the file, creating it if needed, and runs the SQL that takes the lock. The transaction
  // stays open with the connection until a release ends it.
  LockHolder(const std::string& path, const char* take) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db_, take, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
  }
  // Runs the closing SQL from a thread, for a caller about to block on the lock itself. The thread
  // keeps the pointer and this object's address, so the text must live on and the holder must not
  // be moved.
  void ReleaseSoon(const char* last) {
    releaser_ = std::jthread([this, last] {
      // Long enough for the other side to meet the lock, and far below SQLite's busy time-out of
      // ten seconds.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(sqlite3_exec(db_, last, nullptr, nullptr, nullptr), SQLITE_OK);
    });
  }
  // Ends the transaction at once, on the caller's own thread.
  void Release(const char* last) {
    EXPECT_EQ(sqlite3_exec(db_, last, nullptr, nullptr, nullptr), SQLITE_OK);
  }
  ~LockHolder() {
    // The thread uses the connection, so it is joined before the close. The jthread would join by
    // itself, but only after this body, when the connection is gone.
    if (releaser_.joinable()) releaser_.join();
    sqlite3_close(db_);
  }

 private:
  sqlite3* db_ = nullptr;
  std::jthread releaser_;
};

TEST(Store, OpensANewFileThatAnotherConnectionHoldsForAMoment) {
  struct Case {
    const char* name;
    const char* take;
    const char* release;
    const char* refusal;  // empty: opened
  };
  const Case cases[] = {
      // Still without WAL: the switch to it waits.
      {"rollback.db", "BEGIN IMMEDIATE", "ROLLBACK", ""},
      // In WAL already: the migration waits.
      {"wal.db", "PRAGMA journal_mode = WAL; BEGIN IMMEDIATE", "ROLLBACK", ""},
      // Made another program's meanwhile: seen again under the lock.
      {"taken.db", "PRAGMA journal_mode = WAL; BEGIN IMMEDIATE", "CREATE TABLE foo (x); COMMIT",
       "an SQLite database of something else"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TempDir dir;
    const std::string path = dir.File(each.name);
    LockHolder other(path, each.take);
    // The release is set going first, because the Open below blocks this thread until it happens.
    other.ReleaseSoon(each.release);
    try {
      Store store = Store::Open(path);
      EXPECT_TRUE(store.Add("ems", "1", "", 1).added);
      // Reaching this line is right only for a case without a refusal; for the others the
      // comparison fails.
      EXPECT_STREQ(each.refusal, "");
    } catch (const StoreError& error) {
      ExpectOneLineNaming(path, error.what(), each.refusal[0] != 0 ? each.refusal : "(no error)");
    }
  }
}

// SQLite's busy time-out (10 s) is part of this one.
TEST(Store, AWriterHoldingTheLockHoldsUpWritersOnlyAndTheStoreWorksOnAfterwards) {
  TempDir dir;
  const std::string path = MakeList(dir, "parcels.db");
  LockHolder other(path, "BEGIN IMMEDIATE; INSERT INTO parcels (courier, number, added_at) "
                         "VALUES ('ems', 'theirs', 1)");
  // Reading waits for nobody.
  Store reader = Store::Open(path, Store::Access::Read);
  std::size_t listed = 0;
  reader.Snapshot([&] { reader.ForEachParcel(true, [&](const Parcel&) { ++listed; }); });
  // The other connection's row is not committed yet, so only the parcel from MakeList is seen.
  EXPECT_EQ(listed, 1u);
  // Opening a list whose schema is already current succeeds while another connection holds the
  // write lock.
  Store writer = Store::Open(path);
  try {
    // This call sits out the whole busy time-out before it fails.
    writer.Add("ems", "mine", "", 2);
    ADD_FAILURE() << "no error";
  } catch (const StoreError& error) {
    EXPECT_EQ(std::string(error.what()), path + ": the database stayed locked by another process");
    // The flag tells a caller that the same call may succeed later, as it does after the release.
    EXPECT_TRUE(error.busy());
  }
  other.Release("COMMIT");
  // The same store object is used again: a call that timed out must leave no open transaction
  // behind.
  EXPECT_TRUE(writer.Add("ems", "mine", "", 3).added);
  // The reader was opened before the commit and still sees the new row, so it holds no old view of
  // the file between calls.
  EXPECT_EQ(reader.FindByNumber("theirs").size(), 1u);
}


// Another program changes the list under an open store; the check it refuses halfway is one
// line, and what the check wrote before is undone with it.
TEST(Store, ACheckRefusedHalfWayIsOneLineAndLeavesNothingBehind) {
  struct Case {
    const char* name;
    const char* change;  // run by the other program while the store is open
    const char* undo;
    const char* refusal;
  };
  const Case cases[] = {
      // "a" is written before "b" is refused.
      {"refused.db",
       "CREATE TRIGGER no_b BEFORE INSERT ON events WHEN NEW.line = 'b' "
       "BEGIN SELECT RAISE(ABORT, 'no b here'); END",
       "DROP TRIGGER no_b", "no b here"},
      {"renamed.db", "ALTER TABLE events RENAME TO old_events",
       "ALTER TABLE old_events RENAME TO events", "no such table: events"},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TempDir dir;
    const std::string path = dir.File(each.name);
    Store store = Store::Open(path);
    const std::int64_t id = store.Add("ems", "1", "", 1).parcel.id;
    Sql(path, each.change);
    try {
      store.Record(Picked(store, id), Result({"a", "b"}), 2);
      ADD_FAILURE() << "no error";
    } catch (const StoreError& error) {
      EXPECT_EQ(std::string(error.what()), path + ": " + each.refusal);
      EXPECT_FALSE(error.busy());
    }
    // Another program could not write meanwhile if the store still held its lock.
    Sql(path, each.undo);
    EXPECT_TRUE(store.Events(id).empty());
    EXPECT_EQ(store.Find(id)->checked, 0);
    EXPECT_EQ(store.Record(Picked(store, id), Result({"a", "b"}), 3)->newLines,
              (std::vector<std::string>{"a", "b"}));
  }
}

// Each change takes the write lock before it reads: one that read first could not wait for
// another writer when its own first write came.
TEST(Store, EveryChangeWaitsForAnotherWriterToFinish) {
  struct Case {
    const char* name;
    void (*change)(Store& store, std::int64_t id);
  };
  const Case cases[] = {
      {"add", [](Store& store, std::int64_t) { store.Add("ems", "2", "", 3); }},
      {"record", [](Store& store, std::int64_t id) { store.Record(Picked(store, id), Result({"new"}), 3); }},
      {"remove", [](Store& store, std::int64_t) { store.Remove("1234567890"); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    TempDir dir;
    const std::string path = MakeList(dir, "parcels.db");
    Store store = Store::Open(path);
    const std::int64_t id = store.FindByNumber("1234567890").at(0).id;
    // As a watch leaves it between rounds: the short wait for the WAL's readers is over.
    store.EmptyWal();
    LockHolder other(path, "BEGIN IMMEDIATE");
    other.ReleaseSoon("ROLLBACK");
    try {
      each.change(store, id);
    } catch (const StoreError& error) {
      ADD_FAILURE() << error.what();
    }
  }
}

TEST(Store, AnEditOrRemovalWaitsForAnotherWriterAndKeepsWhatItWrote) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  Store store = Store::Open(path);
  const std::int64_t moved = store.Add("ems", "1", "", 1).parcel.id;
  const std::int64_t removed = store.Add("ems", "2", "", 1).parcel.id;
  {
    LockHolder other(path, "BEGIN IMMEDIATE; UPDATE parcels SET title = 'theirs'");
    other.ReleaseSoon("COMMIT");
    // The edit names no title, so the one in the file has to survive. It is read after the other
    // writer's commit; a read made before the wait would have given an empty title.
    const EditResult edited = store.Edit(moved, {std::nullopt, std::string("shentong")});
    ASSERT_EQ(edited.outcome, EditResult::Outcome::Done);
    EXPECT_EQ(edited.parcel.title, "theirs");
  }
  {
    LockHolder other(path, "BEGIN IMMEDIATE; UPDATE parcels SET title = 'again'");
    other.ReleaseSoon("COMMIT");
    const std::vector<Parcel> gone = store.Remove(std::vector<std::int64_t>{removed});
    ASSERT_EQ(gone.size(), 1u);
    // The removed parcel comes back as it was at the moment of removal, with the title the other
    // connection had just committed.
    EXPECT_EQ(gone[0].title, "again");
  }
}

}  // namespace
}  // namespace eq::parcels

namespace eq::parcels {
namespace {

const Check kNoRecord{query::Kind::NoRecord, {}, ""};

// Whose parcel it is, as the store has it now.
std::string CourierOf(Store& store, std::int64_t id) {
  const Parcel parcel = *store.Find(id);
  return parcel.courier + (parcel.courierSettled ? "" : "?");
}

Parcel AskedOf(Store& store, std::int64_t id, const std::string& courier) {
  Parcel asked = *store.Find(id);
  asked.courier = courier;
  return asked;
}

TEST(Store, AParcelWithoutACourierAsksItsCandidatesInTurnUntilOneHasARecord) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const AddResult added = store.AddUnsettled({"zhongtong", "yuantong", "shentong"}, " 400000000003 ",
                                             "shoes", kNoon);
  ASSERT_TRUE(added.added);
  EXPECT_EQ(added.parcel.number, "400000000003");
  EXPECT_EQ(added.parcel.courier, "zhongtong");
  EXPECT_FALSE(added.parcel.courierSettled);
  EXPECT_EQ(added.parcel.candidates, (std::vector<std::string>{"zhongtong", "yuantong", "shentong"}));
  EXPECT_EQ(added.parcel.due, kNoon);
  const std::int64_t id = added.parcel.id;
  // The number is on the list: nothing changes.
  const AddResult again = store.AddUnsettled({"yunda"}, "400000000003", "", kNoon + 1);
  EXPECT_FALSE(again.added);
  EXPECT_EQ(again.parcel.id, id);
  EXPECT_EQ(CourierOf(store, id), "zhongtong?");

  // "No record" and a wrong number are no result: the next candidate is asked next.
  const RecordResult first = *store.Record(Picked(store, id), kNoRecord, kNoon + 60);
  EXPECT_FALSE(first.settled);
  EXPECT_EQ(first.parcel.courier, "yuantong");
  EXPECT_EQ(first.parcel.misses, 0);
  EXPECT_EQ(first.parcel.state, State::Pending);
  EXPECT_EQ(first.parcel.checked, kNoon + 60);
  EXPECT_EQ(first.parcel.checkKind, query::Kind::NoRecord);
  EXPECT_TRUE(first.parcel.due.has_value());
  EXPECT_EQ(store.Find(id)->due, first.parcel.due);
  EXPECT_EQ(CourierOf(store, id), "yuantong?");
  store.Record(Picked(store, id), {query::Kind::WrongNumber, {}, ""}, kNoon + 120);
  EXPECT_EQ(CourierOf(store, id), "shentong?");
  // A failed request leaves the candidate to be asked again.
  store.Record(Picked(store, id), {query::Kind::NoAnswer, {}, "timed out"}, kNoon + 180);
  EXPECT_EQ(CourierOf(store, id), "shentong?");
  EXPECT_EQ(store.Find(id)->checkError, "timed out");
  // Behind the last, the first again.
  store.Record(Picked(store, id), kNoRecord, kNoon + 240);
  EXPECT_EQ(CourierOf(store, id), "zhongtong?");
  EXPECT_EQ(store.Find(id)->misses, 0);
  EXPECT_EQ(store.Find(id)->checkError, "");
  EXPECT_TRUE(store.Events(id).empty());

  // An answer under a courier that is no candidate is not this parcel's.
  EXPECT_FALSE(store.Record(AskedOf(store, id, "ems"), Result({"已揽收"}), kNoon + 300));
  // A record of any candidate settles it: the courier is that one's.
  const RecordResult found = *store.Record(AskedOf(store, id, "shentong"), Result({"已揽收"}), kNoon + 300);
  EXPECT_TRUE(found.settled);
  EXPECT_EQ(found.parcel.courier, "shentong");
  EXPECT_TRUE(found.parcel.courierSettled);
  EXPECT_TRUE(found.parcel.candidates.empty());
  EXPECT_EQ(found.newLines, std::vector<std::string>{"已揽收"});
  EXPECT_EQ(found.parcel.state, State::PickedUp);
  EXPECT_EQ(CourierOf(store, id), "shentong");
  EXPECT_EQ(store.Find(id)->title, "shoes");

  // Settled: the others' answers are not its, and "no record" now counts as it always does.
  EXPECT_FALSE(store.Record(AskedOf(store, id, "zhongtong"), Result({"已签收"}), kNoon + 360));
  const RecordResult later = *store.Record(Picked(store, id), kNoRecord, kNoon + 420);
  EXPECT_FALSE(later.settled);
  EXPECT_EQ(later.parcel.misses, 1);
  EXPECT_EQ(CourierOf(store, id), "shentong");
}

TEST(Store, AnUnsettledParcelWhoseCandidateBecameAnotherMeanwhileTakesTheAnswerOfEither) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t id = store.AddUnsettled({"yunda", "shentong"}, "433000000000002", "", kNoon).parcel.id;
  const Parcel picked = Picked(store, id);  // asked under yunda
  store.Record(Picked(store, id), kNoRecord, kNoon + 1);  // another process: on to shentong
  // The answer that came late for yunda still counts for yunda.
  const RecordResult late = *store.Record(picked, Result({"已揽收"}), kNoon + 2);
  EXPECT_TRUE(late.settled);
  EXPECT_EQ(CourierOf(store, id), "yunda");
  // A lone candidate wraps to itself.
  const std::int64_t lone = store.AddUnsettled({"ems"}, "1015898666405", "", kNoon).parcel.id;
  store.Record(Picked(store, lone), kNoRecord, kNoon + 1);
  EXPECT_EQ(CourierOf(store, lone), "ems?");
  EXPECT_THROW(store.AddUnsettled({}, "1085160751132", "", kNoon), StoreError);
  EXPECT_TRUE(store.FindByNumber("1085160751132").empty());
}

TEST(Store, ACourierGivenSettlesAParcelWithoutOne) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  // Added again with a courier: it becomes that one's, from the start again.
  const std::int64_t id = store.AddUnsettled({"zhongtong", "yuantong"}, "400000000006", "", kNoon).parcel.id;
  store.Record(Picked(store, id), kNoRecord, kNoon + 1);
  const AddResult given = store.Add("tiantian", "400000000006", "", kNoon + 2);
  EXPECT_FALSE(given.added);
  EXPECT_TRUE(given.settled);
  EXPECT_EQ(given.parcel.id, id);
  EXPECT_EQ(given.parcel.courier, "tiantian");
  EXPECT_TRUE(given.parcel.courierSettled);
  EXPECT_EQ(given.parcel.checked, 0);
  EXPECT_EQ(given.parcel.due, kNoon);
  EXPECT_EQ(store.FindByNumber("400000000006").size(), 1u);
  // A settled one is left as it is.
  const AddResult twice = store.Add("tiantian", "400000000006", "", kNoon + 3);
  EXPECT_FALSE(twice.added);
  EXPECT_FALSE(twice.settled);

  // Edited to a courier, the one it asks now included.
  const std::int64_t same = store.AddUnsettled({"yunda", "shentong"}, "433000000000002", "", kNoon).parcel.id;
  store.Record(Picked(store, same), {query::Kind::NoAnswer, {}, "timed out"}, kNoon + 1);
  const EditResult kept = store.Edit(same, ParcelEdit{std::nullopt, std::string("yunda")});
  EXPECT_EQ(kept.outcome, EditResult::Outcome::Done);
  EXPECT_EQ(CourierOf(store, same), "yunda");
  EXPECT_EQ(store.Find(same)->checkError, "timed out");  // the same courier's check stays
  const std::int64_t moved = store.AddUnsettled({"yunda", "shentong"}, "433000000000003", "", kNoon).parcel.id;
  store.Edit(moved, ParcelEdit{std::nullopt, std::string("ems")});
  EXPECT_EQ(CourierOf(store, moved), "ems");
  // A title alone leaves it unsettled.
  const std::int64_t titled = store.AddUnsettled({"yunda", "shentong"}, "433000000000004", "", kNoon).parcel.id;
  store.Edit(titled, ParcelEdit{std::string("books"), std::nullopt});
  EXPECT_EQ(CourierOf(store, titled), "yunda?");
}

}  // namespace
}  // namespace eq::parcels
