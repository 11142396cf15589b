#include "base/in_order_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace eq {
namespace {

using namespace std::chrono_literals;

// Waits until its token is requested, then says so.
std::string UntilStopped(std::stop_token stop) {
  while (!stop.stop_requested()) std::this_thread::sleep_for(5ms);
  return "stopped";
}

TEST(InOrderJobs, ResultsAreTakenInTheOrderGivenWhateverOrderTheyEndIn) {
  std::promise<void> firstStarted, lastDone;
  std::shared_future<void> first = firstStarted.get_future().share();
  std::shared_future<void> last = lastDone.get_future().share();
  std::atomic<int> running{0}, most{0};
  InOrderJobs<int> jobs(2);
  for (int i = 0; i < 5; ++i) {
    jobs.Add([&, i](std::stop_token) {
      const int now = ++running;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      // The first ends after the second, which runs while the first does.
      if (i == 0) {
        firstStarted.set_value();
        last.wait();
      }
      if (i == 1) {
        first.wait();
        lastDone.set_value();
      }
      --running;
      return i * 10;
    });
  }
  std::vector<int> taken;
  while (std::optional<int> result = jobs.TakeOldest()) taken.push_back(*result);
  EXPECT_EQ(taken, (std::vector<int>{0, 10, 20, 30, 40}));
  EXPECT_EQ(most, 2);
  EXPECT_TRUE(jobs.End().empty());
}

TEST(InOrderJobs, AResultThatHoldsStartsLetsNoLaterJobStart) {
  std::atomic<int> started{0};
  InOrderJobs<std::string> jobs(1, [](const std::string& result) { return result == "block"; });
  for (const char* result : {"a", "block", "c", "d"}) {
    jobs.Add([&, result](std::stop_token) {
      ++started;
      return std::string(result);
    });
  }
  EXPECT_EQ(jobs.TakeOldest(), "a");
  EXPECT_EQ(jobs.TakeOldest(), "block");
  EXPECT_EQ(jobs.TakeOldest(), std::nullopt);
  const auto left = jobs.End();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].first, 2u);
  EXPECT_EQ(left[0].second, std::nullopt);
  EXPECT_EQ(left[1].first, 3u);
  EXPECT_EQ(started, 2);
}

TEST(InOrderJobs, AStopEndsTheWaitAndTheJobsUnderWayWhichEndHandsBack) {
  InOrderJobs<std::string> jobs(2);
  std::atomic<int> waiting{0};
  jobs.Add([&](std::stop_token stop) {
    ++waiting;
    return UntilStopped(stop);
  });
  jobs.Add([](std::stop_token) { return std::string("came"); });
  jobs.Add([](std::stop_token) { return std::string("third"); });
  int asked = 0;
  // Asked before the wait and again while it waits: the third time it says stop.
  EXPECT_EQ(jobs.TakeOldest([&] { return ++asked == 3; }), std::nullopt);
  EXPECT_EQ(asked, 3);
  const auto left = jobs.End();
  ASSERT_EQ(left.size(), 3u);
  EXPECT_EQ(left[0].second, "stopped");  // joined, so its answer is there
  EXPECT_EQ(waiting, 1);
  // The second had its place and ended; the third may or may not have started.
  EXPECT_EQ(left[1].second, "came");
}

TEST(InOrderJobs, NothingStartsOnceEndedAndTheOwnerJoinsOnItsWay) {
  std::atomic<int> started{0};
  {
    InOrderJobs<std::string> jobs(1);
    jobs.Add([&](std::stop_token stop) {
      ++started;
      return UntilStopped(stop);
    });
    jobs.Add([&](std::stop_token) {
      ++started;
      return std::string("second");
    });
    while (started == 0) std::this_thread::sleep_for(1ms);
  }  // the first is stopped and joined here; the second never starts
  EXPECT_EQ(started, 1);
}

TEST(InOrderJobs, WithoutWorkersEachJobRunsOnTheCallersThreadAsItIsTaken) {
  std::vector<std::string> ran;
  const std::thread::id caller = std::this_thread::get_id();
  InOrderJobs<std::string> jobs(0, [](const std::string& result) { return result == "block"; });
  for (const char* result : {"a", "block", "c"}) {
    jobs.Add([&, result](std::stop_token stop) {
      EXPECT_EQ(std::this_thread::get_id(), caller);
      EXPECT_FALSE(stop.stop_possible());
      ran.emplace_back(result);
      return std::string(result);
    });
  }
  EXPECT_TRUE(ran.empty());  // nothing runs before it is taken
  EXPECT_EQ(jobs.TakeOldest(), "a");
  EXPECT_EQ(ran, std::vector<std::string>{"a"});
  EXPECT_EQ(jobs.TakeOldest([] { return false; }), "block");
  // The block holds the rest, which never runs.
  EXPECT_EQ(jobs.TakeOldest(), std::nullopt);
  EXPECT_EQ(jobs.End().size(), 1u);
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "block"}));
  // A stop asked first takes nothing and runs nothing.
  InOrderJobs<std::string> stopped(0);
  stopped.Add([&](std::stop_token) { return ran.emplace_back("never"), std::string(); });
  EXPECT_EQ(stopped.TakeOldest([] { return true; }), std::nullopt);
  EXPECT_EQ(ran.size(), 2u);
}

}  // namespace
}  // namespace eq
