// The changes the user makes to the list (添加, 编辑, 删除), written on a thread of their own and
// its own connection: another process's write lock (the console's watch recording) makes that
// thread wait, never the window. Each change is answered through DeskEvents::Wrote, so the same
// writer runs against a fake in tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "list/desk_worker.h"
#include "parcels/store.h"

namespace eq::list {

// One change, with what it needs; the input was checked before it is asked for.
struct WriteAsk {
  enum class Kind { Add, Edit, Remove };
  Kind kind = Kind::Add;
  std::string courier, number, title;  // Add
  std::int64_t id = 0;                 // Edit, Remove
  parcels::ParcelEdit edit;            // Edit
};

struct WriteDone {
  enum class Outcome {
    Done,
    // Another process holds the write lock: it is tried again; a later answer follows.
    Waiting,
    OnList,  // Add: that courier has the number on the list already; nothing changed
    Gone,    // Edit, Remove: the parcel had been removed meanwhile
    Taken,   // Edit: the other courier has this number already; nothing changed
    Failed,  // the store refused, `why` says how; nothing changed
  };
  std::uint64_t ticket = 0;  // as DeskWriter::Ask gave it
  WriteAsk ask;
  Outcome outcome = Outcome::Done;
  // Add, Edit: the parcel as written (Taken: the one that holds the place); Remove: as it was.
  parcels::Parcel parcel;
  std::string why;
};

struct WriterOptions {
  // How long one try waits for another process's write lock.
  std::chrono::milliseconds tryWait{250};
  // How long a change is tried again before it fails as busy.
  std::chrono::milliseconds giveUpAfter{30'000};
};

class DeskWriter {
 public:
  // Writes through `store`, a connection of its own; the thread starts here.
  DeskWriter(parcels::Store store, DeskEvents& events, WriterOptions options = {});
  DeskWriter(const DeskWriter&) = delete;
  DeskWriter& operator=(const DeskWriter&) = delete;
  // Stops and joins.
  ~DeskWriter();

  // Queues the change and returns at once; the changes are written in the order asked.
  std::uint64_t Ask(WriteAsk ask);
  // Every change asked for before is still answered, each tried once more at most; then joins.
  void Stop();

 private:
  void Run();
  WriteDone Write(std::uint64_t ticket, const WriteAsk& ask);
  void Apply(WriteDone& done);
  bool Stopping();

  parcels::Store store_;
  DeskEvents& events_;
  const WriterOptions options_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::uint64_t lastTicket_ = 0;
  std::deque<std::pair<std::uint64_t, WriteAsk>> asked_;
  std::thread thread_;  // last: it starts once everything else is there
};

}  // namespace eq::list
