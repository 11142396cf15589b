#include "support/simulator_process.h"

#include <cstring>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <ole2.h>
#include <olectl.h>
#endif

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

#ifdef _WIN32
// The picture loader the tool relies on must read every image format the simulator draws.
TEST(SimulatorProcess, CaptchaImagesLoadThroughOleInEveryFormat) {
  SimulatorProcess simulator;
  ASSERT_TRUE(simulator.running());
  for (const char* format : {"bmp", "gif", "jpeg"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(simulator.Get(std::string("/__test/image-format?f=") + format), "ok\n");
    const std::string image = simulator.Get("/images?id=11&type=youzhengguonei&random=99999");
    ASSERT_FALSE(image.empty());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, image.size());
    ASSERT_NE(block, nullptr);
    std::memcpy(GlobalLock(block), image.data(), image.size());
    GlobalUnlock(block);
    IStream* stream = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(block, TRUE, &stream), S_OK);
    IPicture* picture = nullptr;
    const HRESULT loaded = OleLoadPicture(stream, static_cast<LONG>(image.size()), TRUE,
                                          IID_IPicture, reinterpret_cast<void**>(&picture));
    EXPECT_EQ(loaded, S_OK);
    if (picture) {
      OLE_HANDLE handle = 0;
      EXPECT_EQ(picture->get_Handle(&handle), S_OK);
      BITMAP bitmap{};
      ASSERT_NE(GetObjectA(reinterpret_cast<HBITMAP>(static_cast<UINT_PTR>(handle)), sizeof bitmap,
                           &bitmap), 0);
      EXPECT_EQ(bitmap.bmWidth, 60);
      EXPECT_EQ(bitmap.bmHeight, 22);
      picture->Release();
    }
    stream->Release();
  }
}
#endif

}  // namespace
}  // namespace eq::testing
