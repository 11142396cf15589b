#include "list/desk_writer.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace eq::list {

using namespace std::chrono_literals;

DeskWriter::DeskWriter(parcels::Store store, DeskEvents& events, WriterOptions options)
    : store_(std::move(store)), events_(events), options_(options), thread_([this] { Run(); }) {}

DeskWriter::~DeskWriter() { Stop(); }

std::uint64_t DeskWriter::Ask(WriteAsk ask) {
  std::lock_guard lock(mutex_);
  asked_.emplace_back(++lastTicket_, std::move(ask));
  wake_.notify_all();
  return lastTicket_;
}

void DeskWriter::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    wake_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

bool DeskWriter::Stopping() {
  std::lock_guard lock(mutex_);
  return stop_;
}

void DeskWriter::Run() {
  store_.SetBusyTimeout(options_.tryWait);
  for (;;) {
    std::pair<std::uint64_t, WriteAsk> next;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stop_ || !asked_.empty(); });
      // A stop leaves nothing unanswered: what is queued is written first.
      if (asked_.empty()) return;
      next = std::move(asked_.front());
      asked_.pop_front();
    }
    events_.Wrote(Write(next.first, next.second));
  }
}

WriteDone DeskWriter::Write(std::uint64_t ticket, const WriteAsk& ask) {
  WriteDone done;
  done.ticket = ticket;
  done.ask = ask;
  const auto giveUp = std::chrono::steady_clock::now() + options_.giveUpAfter;
  for (bool told = false;; told = true) {
    try {
      Apply(done);
      return done;
    } catch (const parcels::StoreError& error) {
      done.why = error.what();
      if (!error.busy() || Stopping() || std::chrono::steady_clock::now() >= giveUp) break;
    } catch (const std::exception& error) {
      done.why = error.what();
      break;
    }
    if (!told) {
      WriteDone waiting = done;
      waiting.outcome = WriteDone::Outcome::Waiting;
      events_.Wrote(waiting);
    }
    // SQLite has waited its time-out already, unless it saw that waiting could not help.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::min<std::chrono::milliseconds>(options_.tryWait, 50ms), [this] { return stop_; });
  }
  done.outcome = WriteDone::Outcome::Failed;
  return done;
}

void DeskWriter::Apply(WriteDone& done) {
  const WriteAsk& ask = done.ask;
  switch (ask.kind) {
    case WriteAsk::Kind::Add: {
      const parcels::AddResult added = store_.Add(ask.courier, ask.number, ask.title, parcels::UnixNow());
      done.outcome = added.added ? WriteDone::Outcome::Done : WriteDone::Outcome::OnList;
      done.parcel = added.parcel;
      break;
    }
    case WriteAsk::Kind::Edit: {
      const parcels::EditResult edited = store_.Edit(ask.id, ask.edit);
      switch (edited.outcome) {
        case parcels::EditResult::Outcome::Done: done.outcome = WriteDone::Outcome::Done; break;
        case parcels::EditResult::Outcome::Gone: done.outcome = WriteDone::Outcome::Gone; break;
        case parcels::EditResult::Outcome::Taken: done.outcome = WriteDone::Outcome::Taken; break;
      }
      done.parcel = edited.parcel;
      break;
    }
    case WriteAsk::Kind::Remove: {
      const std::vector<parcels::Parcel> removed = store_.Remove(std::vector<std::int64_t>{ask.id});
      done.outcome = removed.empty() ? WriteDone::Outcome::Gone : WriteDone::Outcome::Done;
      if (!removed.empty()) done.parcel = removed.front();
      break;
    }
  }
  done.why.clear();
}

}  // namespace eq::list
