#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "parcels/store.h"
#include "temp_dir.h"

namespace eq::parcels {
namespace {

using eq::testing::ReadBytes;
using eq::testing::TempDir;
using eq::testing::WriteBytes;

Check Result(std::vector<std::string> lines) { return {query::Kind::Result, std::move(lines), ""}; }

std::vector<std::string> Lines(const std::vector<Event>& events) {
  std::vector<std::string> lines;
  for (const Event& event : events) lines.push_back(event.line);
  return lines;
}

TEST(Store, AddsOnceAndSaysWhenItWasThere) {
  TempDir dir;
  Store store = Store::Open(dir.File("sub/dir/parcels.db"));
  const AddResult first = store.Add("yuantong", "1234567890 ", "birthday", 100);
  EXPECT_TRUE(first.added);
  EXPECT_EQ(first.parcel.number, "1234567890");
  EXPECT_EQ(first.parcel.title, "birthday");
  EXPECT_EQ(first.parcel.state, State::Pending);
  EXPECT_EQ(first.parcel.added, 100);
  EXPECT_EQ(first.parcel.checked, 0);
  EXPECT_FALSE(first.parcel.checkKind);

  const AddResult again = store.Add("yuantong", "1234567890", "other title", 200);
  EXPECT_FALSE(again.added);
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
  const std::int64_t id = store.Add("ems", "111", "", 1).parcel.id;
  const std::int64_t kept = store.Add("ems", "222", "", 1).parcel.id;
  store.Record(id, Result({"a", "b"}), 2);
  store.Record(kept, Result({"c"}), 2);
  const std::vector<Parcel> removed = store.Remove("111 ");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].id, id);
  EXPECT_TRUE(store.Remove("111").empty());
  EXPECT_FALSE(store.Find(id));
  EXPECT_TRUE(store.Events(id).empty());
  EXPECT_EQ(Lines(store.Events(kept)), std::vector<std::string>{"c"});
  // A check that arrives for a parcel removed meanwhile records nothing.
  EXPECT_FALSE(store.Record(id, Result({"a"}), 3));
}

TEST(Store, EventsAreNewLinesOnlyInTheOrderSeen) {
  TempDir dir;
  Store store = Store::Open(dir.File("parcels.db"));
  const std::int64_t id = store.Add("yuantong", "1", "", 10).parcel.id;

  std::optional<RecordResult> first = store.Record(id, Result({"已收件", "", "快件已到达 上海"}), 20);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->newLines, (std::vector<std::string>{"已收件", "快件已到达 上海"}));
  EXPECT_EQ(first->before, State::Pending);
  EXPECT_EQ(first->parcel.state, State::InTransit);
  EXPECT_EQ(first->parcel.latest, "快件已到达 上海");
  EXPECT_EQ(first->parcel.changed, 20);

  // The same page again: nothing new, and the change time stays.
  std::optional<RecordResult> same = store.Record(id, Result({"已收件", "快件已到达 上海"}), 30);
  EXPECT_TRUE(same->newLines.empty());
  EXPECT_EQ(same->parcel.checked, 30);
  EXPECT_EQ(same->parcel.changed, 20);

  // A page that shows only its latest lines, one of them twice: the second is a new event.
  std::optional<RecordResult> more =
      store.Record(id, Result({"快件已到达 上海", "派件中", "快件已到达 上海", "已签收"}), 40);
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
  store.Record(id, Result({"已收件"}), 20);
  const query::Kind kinds[] = {query::Kind::NoRecord, query::Kind::WrongNumber,
                               query::Kind::NoAnswer, query::Kind::Unrecognised,
                               query::Kind::Blocked, query::Kind::IncompleteResult};
  std::int64_t now = 30;
  for (const query::Kind kind : kinds) {
    std::optional<RecordResult> recorded = store.Record(id, {kind, {"not an event"}, "why"}, now);
    EXPECT_TRUE(recorded->newLines.empty());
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
  store.Record(b, Result({"已签收"}), 2);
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
      store.Record(id, Result({texts[i]}), 2);
    }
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
    EXPECT_TRUE(store.Record(found[0].id, Result({text}), 3)->newLines.empty());
  }
}

TEST(Store, TwoConnectionsRecordingTheSamePageAddItOnce) {
  TempDir dir;
  const std::string path = dir.File("parcels.db");
  Store first = Store::Open(path);
  Store second = Store::Open(path);
  const std::int64_t id = first.Add("ems", "1", "", 1).parcel.id;
  EXPECT_FALSE(second.Add("ems", "1", "", 1).added);
  EXPECT_EQ(first.Record(id, Result({"a", "b"}), 2)->newLines.size(), 2u);
  EXPECT_TRUE(second.Record(id, Result({"a", "b"}), 3)->newLines.empty());
  EXPECT_EQ(second.Record(id, Result({"a", "b", "c"}), 4)->newLines,
            std::vector<std::string>{"c"});
  EXPECT_EQ(first.Events(id).size(), 3u);
}

// Every refusal is one line naming the file, and the file stays as it was.
void ExpectRefused(const std::string& path, const std::string& why,
                   void (*use)(Store&) = [](Store&) {}) {
  const std::string before = ReadBytes(path);
  try {
    Store store = Store::Open(path);
    use(store);
    ADD_FAILURE() << "no error for " << path;
  } catch (const StoreError& error) {
    const std::string message = error.what();
    EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(why), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  EXPECT_EQ(ReadBytes(path), before);
}

TEST(Store, RefusesWhatIsNoParcelList) {
  TempDir dir;
  const std::string text = dir.File("notes.txt");
  WriteBytes(text, std::string(5000, 'x'));
  ExpectRefused(text, "not an SQLite database");

  // A newer schema: the version is all that differs.
  const std::string newer = dir.File("newer.db");
  Store::Open(newer);
  std::string bytes = ReadBytes(newer);
  ASSERT_GT(bytes.size(), 64u);
  bytes[60 + 3] = static_cast<char>(kSchemaVersion + 1);  // user_version, big-endian at 60
  WriteBytes(newer, bytes);
  ExpectRefused(newer, "newer express-query");

  const std::string damaged = dir.File("damaged.db");
  {
    Store store = Store::Open(damaged);
    for (int i = 0; i < 50; ++i) store.Add("ems", std::to_string(i), std::string(200, 't'), 1);
  }
  bytes = ReadBytes(damaged);
  ASSERT_GT(bytes.size(), 3 * 4096u);
  for (std::size_t i = 4096; i < 3 * 4096; ++i) bytes[i] = static_cast<char>(0xA5);
  WriteBytes(damaged, bytes);
  ExpectRefused(damaged, "damaged", [](Store& store) {
    store.ForEachParcel(true, [](const Parcel&) {});
  });

  const std::string unwritable = dir.File("notes.txt/parcels.db");  // under a file
  try {
    Store::Open(unwritable);
    ADD_FAILURE() << "no error";
  } catch (const StoreError& error) {
    EXPECT_EQ(std::string(error.what()).rfind(unwritable + ": cannot create", 0), 0u)
        << error.what();
  }
}

}  // namespace
}  // namespace eq::parcels
