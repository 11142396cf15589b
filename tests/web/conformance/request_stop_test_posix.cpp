// A stop request ends a request that waits on a silent server: libcurl's progress callback
// looks at it about once a second even while nothing arrives. WinINet's blocking calls see it
// only between them, so these cases are the libcurl client's.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "support/simulator_process.h"
#include "web/web.h"

namespace {

using eq::testing::SimulatorProcess;
using namespace std::chrono_literals;

TEST(RequestStop, EndsARequestThatWaitsAndSendsNoneOnceStopped) {
  SimulatorProcess sim;
  const std::string url = "http://" + sim.host() + "/__test/stall";
  std::stop_source stop;
  eq::web::FetchLimits limits;
  limits.stop = stop.get_token();
  std::thread stopper([&] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  const eq::web::Fetched stopped = eq::web::WebRequestWithin(url, limits);
  stopper.join();
  EXPECT_TRUE(stopped.body.empty());
  EXPECT_EQ(stopped.error, "stopped");

  sim.ClearLog();
  const eq::web::Fetched later = eq::web::WebRequestWithin("http://" + sim.host() + "/x", limits);
  EXPECT_TRUE(later.body.empty());
  EXPECT_EQ(later.error, "stopped");
  EXPECT_EQ(sim.RequestLog(), "");
}

}  // namespace
