#include "support/simulator_process.h"

#include <gtest/gtest.h>

namespace eq::testing {
namespace {

TEST(SimulatorProcess, StartsOnAFreePortServesAndStops) {
  int port = 0;
  {
    SimulatorProcess simulator;
    ASSERT_TRUE(simulator.running());
    port = simulator.port();
    EXPECT_GT(port, 0);
    EXPECT_EQ(simulator.host(), "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(simulator.Get("/__test/nul"), std::string("abc\0def", 7));
    EXPECT_NE(simulator.Get("/__test/echo?x=1").find("GET /__test/echo?x=1 HTTP/1.1\r\n"),
              std::string::npos);
  }
  // Stopped: nothing answers on its port any more.
  EXPECT_EQ(ExchangeWithPort(port, "GET /__test/echo HTTP/1.1\r\n\r\n"), "");
}

TEST(SimulatorProcess, TwoRunSideBySideOnTheirOwnPorts) {
  SimulatorProcess first;
  SimulatorProcess second({"--image-format", "gif"});
  ASSERT_TRUE(first.running());
  ASSERT_TRUE(second.running());
  EXPECT_NE(first.port(), second.port());
  first.Get("/images?id=11&type=youzhengguonei&random=99999");
  EXPECT_EQ(first.CaptchaCode().size(), 4u);
  EXPECT_EQ(second.CaptchaCode(), "");  // each keeps its own state
  EXPECT_EQ(second.Get("/images?id=11&type=youzhengguonei&random=99999").substr(0, 6), "GIF89a");
}

}  // namespace
}  // namespace eq::testing
