// The captcha download: what it tells by an image's own bytes, and how it keeps to the limits
// of a request, against the simulator.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <stop_token>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "query/query.h"
#include "support/simulator_process.h"
#include "web/web.h"

namespace eq::query {
namespace {

using eq::testing::SimulatorProcess;
using std::chrono::milliseconds;

Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(EQ_CAPTCHA_FIXTURES) + "/" + name, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
  return bytes;
}

Bytes Of(std::initializer_list<int> values) {
  Bytes bytes;
  for (int v : values) bytes.push_back(static_cast<unsigned char>(v));
  return bytes;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Cut(Bytes bytes, std::size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

void PutLe(Bytes& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// A BMP head and `pixelBytes` of data behind it. `fileSize` is what its size field says.
struct BmpShape {
  std::int32_t width = 3;
  std::int32_t height = 2;
  std::uint32_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t stated = 0;  // the header's own size of the pixel data
  std::uint32_t header = 40;
};
Bytes Bmp(const BmpShape& shape, std::size_t pixelBytes, std::uint32_t fileSize = 0) {
  Bytes out = Of({'B', 'M'});
  PutLe(out, fileSize, 4);
  PutLe(out, 0, 4);
  PutLe(out, 14 + shape.header, 4);
  PutLe(out, shape.header, 4);
  if (shape.header == 12) {
    PutLe(out, static_cast<std::uint32_t>(shape.width), 2);
    PutLe(out, static_cast<std::uint32_t>(shape.height), 2);
    PutLe(out, 1, 2);
    PutLe(out, shape.bits, 2);
  } else {
    PutLe(out, static_cast<std::uint32_t>(shape.width), 4);
    PutLe(out, static_cast<std::uint32_t>(shape.height), 4);
    PutLe(out, 1, 2);
    PutLe(out, shape.bits, 2);
    PutLe(out, shape.compression, 4);
    PutLe(out, shape.stated, 4);
    out.resize(14 + shape.header, 0);
  }
  out.resize(out.size() + pixelBytes, 0x55);
  return out;
}

// "GIF89a", a 1 x 1 screen with or without a table of two colours, then `body`.
Bytes Gif(bool globalTable, const Bytes& body) {
  Bytes out = Of({'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, globalTable ? 0x80 : 0, 0, 0});
  if (globalTable) out = out + Of({0, 0, 0, 255, 255, 255});
  return out + body;
}
// An image descriptor without a local table, its LZW code size and `data` as one sub-block.
Bytes GifImage(const Bytes& data) {
  return Of({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, static_cast<int>(data.size())}) + data + Of({0});
}

// Start marker, a comment segment holding `comment`, a scan header, `scan`, and `end`.
Bytes Jpeg(const Bytes& comment, const Bytes& scan, const Bytes& end = Of({0xFF, 0xD9})) {
  const int length = static_cast<int>(comment.size()) + 2;
  return Of({0xFF, 0xD8, 0xFF, 0xFE, length >> 8, length & 0xFF}) + comment +
         Of({0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0}) + scan + end;
}

TEST(ImageKind, IsToldByTheFirstBytesAndGivesTheSuffix) {
  const struct {
    Bytes bytes;
    ImageKind kind;
    const char* suffix;
  } cases[] = {
      {Of({'B', 'M', 1}), ImageKind::Bmp, ".bmp"},
      {Of({'B', 'M'}), ImageKind::Bmp, ".bmp"},
      {Of({'G', 'I', 'F', '8', '9', 'a'}), ImageKind::Gif, ".gif"},
      {Of({0xFF, 0xD8, 0xFF, 0xE0}), ImageKind::Jpeg, ".jpg"},
      {Of({0xFF, 0xD8, 0xFF}), ImageKind::Jpeg, ".jpg"},
      {Of({0xFF, 0xD8, 0xFE}), ImageKind::None, ""},
      {Of({'G', 'I', 'F'}), ImageKind::None, ""},
      {Of({'<', 'h'}), ImageKind::None, ""},
      {Of({'B'}), ImageKind::None, ""},
      {{}, ImageKind::None, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ImageKindOf(c.bytes), c.kind) << c.suffix;
    EXPECT_EQ(ImageSuffix(ImageKindOf(c.bytes)), c.suffix);
  }
}

TEST(WholeImage, EveryPartOfARealImageFallsShortOfIt) {
  for (const char* name : {"captcha.bmp", "captcha.gif", "captcha.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes whole = Fixture(name);
    const ImageKind kind = ImageKindOf(whole);
    ASSERT_NE(kind, ImageKind::None);
    EXPECT_TRUE(IsWholeImage(whole, kind));
    for (std::size_t size = 0; size < whole.size(); ++size) {
      const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
      EXPECT_FALSE(IsWholeImage(part, kind)) << size << " of " << whole.size();
    }
  }
}

TEST(WholeImage, ReadsEachFormatsOwnStructure) {
  const BmpShape plain;  // 3 x 2 pixels of 24 bits: rows of 9 bytes padded to 12
  BmpShape topDown;
  topDown.height = -2;
  BmpShape core;
  core.header = 12;
  BmpShape v5;  // a later header is read as the first 40 bytes of it
  v5.header = 124;
  BmpShape run;  // run-length coded: only its stated size tells where the data ends
  run.bits = 8;
  run.compression = 1;
  run.stated = 10;
  BmpShape fields;
  fields.bits = 32;
  fields.compression = 3;
  BmpShape huge;
  huge.width = 30000;
  huge.height = 30000;
  BmpShape endless;  // more pixels than any file could hold
  endless.width = 0x7FFFFFFF;
  endless.height = 0x7FFFFFFF;
  endless.bits = 0xFFFF;
  BmpShape odd;
  odd.header = 20;
  BmpShape empty;  // no pixels at all: the head is the whole of it
  empty.width = 0;
  BmpShape emptyCore = empty;
  emptyCore.header = 12;
  BmpShape wrapping;  // rows of 2^33 bytes, 2^31 of them: 2^64 bytes, 0 in 64 bits
  wrapping.width = std::numeric_limits<std::int32_t>::min();
  wrapping.height = std::numeric_limits<std::int32_t>::min();
  wrapping.bits = 32;

  const Bytes lzwWithTrailerByte = GifImage(Of({0x44, 0x3B, 0x01}));
  const Bytes cutAtThatByte = Cut(Gif(false, lzwWithTrailerByte), 2);  // ends in 3B

  const struct {
    const char* name;
    Bytes bytes;
    bool whole;
  } cases[] = {
      {"bmp whole, no file size given", Bmp(plain, 24), true},
      {"bmp rows not padded", Bmp(plain, 18), false},
      {"bmp pixels one short", Bmp(plain, 23), false},
      {"bmp with bytes behind it", Bmp(plain, 30), true},
      {"bmp file size says more than came", Bmp(plain, 24, 54 + 25), false},
      {"bmp file size as it came", Bmp(plain, 24, 54 + 24), true},
      {"bmp top down", Bmp(topDown, 24), true},
      {"bmp top down one short", Bmp(topDown, 23), false},
      {"bmp core header", Bmp(core, 24), true},
      {"bmp core header one short", Bmp(core, 23), false},
      {"bmp later header", Bmp(v5, 24), true},
      {"bmp later header one short", Bmp(v5, 23), false},
      {"bmp run-length coded", Bmp(run, 10), true},
      {"bmp run-length coded one short", Bmp(run, 9), false},
      {"bmp bit fields", Bmp(fields, 24), true},
      {"bmp bit fields one short", Bmp(fields, 23), false},
      {"bmp claiming 30000 x 30000", Bmp(huge, 300), false},
      {"bmp claiming more than a file holds", Bmp(endless, 300), false},
      {"bmp claiming 2^64 bytes of pixels", Bmp(wrapping, 300), false},
      {"bmp header of no known size", Bmp(odd, 24), false},
      {"bmp of no pixels", Bmp(empty, 0), true},
      {"bmp of no pixels, core header", Bmp(emptyCore, 0), true},
      {"bmp head cut", Cut(Bmp(plain, 0), 1), false},
      {"bmp core head cut", Cut(Bmp(core, 0), 1), false},
      {"gif with table and extension", Gif(true, Of({0x21, 0xF9, 4, 0, 0, 0, 0, 0}) +
                                                    GifImage(Of({0x44, 0x01})) + Of({0x3B})),
       true},
      {"gif without its trailer", Gif(true, GifImage(Of({0x44, 0x01}))), false},
      {"gif with a local table", Gif(false, Of({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 0, 0, 0, 1,
                                                1, 1, 2, 1, 0x44, 0, 0x3B})),
       true},
      {"gif with a local table cut in it", Gif(false, Of({0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0x80, 0,
                                                          0, 0, 0x3B})),
       false},
      {"gif with bytes behind the trailer", Gif(false, GifImage(Of({1})) + Of({0x3B, 9, 9})),
       true},
      {"gif cut behind a 3B of its data", cutAtThatByte, false},
      {"gif cut in its descriptor", Gif(false, Of({0x2C, 0, 0, 0, 0, 1, 0, 1, 0})), false},
      {"gif with an unknown block", Gif(false, Of({0x99, 0x3B})), false},
      {"gif screen alone", Gif(false, {}), false},
      {"jpeg whole", Jpeg(Of({1, 2}), Of({0x12, 0x34})), true},
      {"jpeg with stuffed bytes and restarts in its scan",
       Jpeg(Of({}), Of({0xFF, 0x00, 0x12, 0xFF, 0xD0, 0x34, 0xFF, 0xD7, 0x56, 0xFF, 0x00})), true},
      // A table between two scans holding FF D9 is passed over by its length.
      {"jpeg cut in a table between scans", Jpeg(Of({}), Of({1, 0xFF, 0xC4, 0, 6, 0xFF, 0xD9}), {}),
       false},
      {"jpeg with restart markers between segments",
       Of({0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0xD7, 0xFF, 0xD9}), true},
      {"jpeg cut in its scan", Jpeg(Of({}), Of({0x12, 0xFF, 0x00, 0x34}), {}), false},
      {"jpeg cut behind a stuffed byte", Jpeg(Of({}), Of({0x12, 0xFF}), {}), false},
      {"jpeg with fill bytes before its end", Jpeg(Of({}), Of({0x12}), Of({0xFF, 0xFF, 0xD9})),
       true},
      {"jpeg with bytes behind its end", Jpeg(Of({}), Of({1}), Of({0xFF, 0xD9, 0, 0})), true},
      // An end marker inside a segment (a thumbnail's) is no end of the image.
      {"jpeg cut behind a segment's FF D9", Cut(Jpeg(Of({0xFF, 0xD9}), Of({1}), {}), 11), false},
      {"jpeg with a second scan", Jpeg(Of({}), Of({1, 0xFF, 0xDA, 0, 2, 3})), true},
      {"jpeg segment cut short", Of({0xFF, 0xD8, 0xFF, 0xFE, 0, 9, 1, 2}), false},
      {"jpeg segment of length 1", Of({0xFF, 0xD8, 0xFF, 0xFE, 0, 1, 0xFF, 0xD9}), false},
      {"jpeg with a standalone marker", Of({0xFF, 0xD8, 0xFF, 0x01, 0xFF, 0xD9}), true},
      {"jpeg no marker where one must be", Of({0xFF, 0xD8, 0xFF, 0xFE, 0, 2, 0, 0xFF, 0xD9}),
       false},
      {"jpeg start alone", Of({0xFF, 0xD8, 0xFF}), false},
  };
  for (const auto& c : cases) {
    // Held in exactly as many bytes as it has, so a read past them is the sanitizer's to see.
    const Bytes exact(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(IsWholeImage(exact, ImageKindOf(exact)), c.whole) << c.name;
  }
  EXPECT_FALSE(IsWholeImage(Of({'<', 'h'}), ImageKind::None));
}

class DownloadCaptchaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { simulator_ = new SimulatorProcess(); }
  static void TearDownTestSuite() {
    delete simulator_;
    simulator_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(simulator_->running()); }
  void TearDown() override { simulator_->Get("/__test/image-format?f=bmp"); }
  static SimulatorProcess* simulator_;
};
SimulatorProcess* DownloadCaptchaTest::simulator_ = nullptr;

TEST_F(DownloadCaptchaTest, TakesAWholeImageAndSaysWhyOfAnythingElse) {
  const struct {
    const char* format;
    ImageKind kind;
    std::string error;  // the start of it
    bool bytes;         // the bytes are there whatever the verdict, for the window's decoder
  } cases[] = {
      {"bmp", ImageKind::Bmp, "", true},
      {"gif", ImageKind::Gif, "", true},
      {"jpeg", ImageKind::Jpeg, "", true},
      {"truncated", ImageKind::Bmp, "the captcha image was cut short: only ", true},
      {"huge", ImageKind::Bmp, "the captcha image was cut short: only 354 bytes of it came", true},
      {"garbage", ImageKind::None, "what came back for the captcha image is no image", true},
      {"empty", ImageKind::None, "no captcha image came back", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    simulator_->Get(std::string("/__test/image-format?f=") + c.format);
    const CaptchaImage image = DownloadCaptcha(simulator_->host(), {});
    EXPECT_EQ(image.kind, c.kind);
    EXPECT_EQ(image.error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(image.error.empty(), c.error.empty()) << image.error;
    EXPECT_EQ(!image.bytes.empty(), c.bytes);
  }
  simulator_->Get("/__test/image-format?f=truncated");
  const CaptchaImage half = DownloadCaptcha(simulator_->host(), {});
  EXPECT_EQ(half.error, "the captcha image was cut short: only " +
                            std::to_string(half.bytes.size()) + " bytes of it came");
}

TEST_F(DownloadCaptchaTest, KeepsToTheLimitsOfARequest) {
  simulator_->Get("/__test/image-delay?ms=5000");
  const CaptchaImage late = DownloadCaptcha(simulator_->host(), {milliseconds(300), 0, {}});
  EXPECT_EQ(late.error.rfind("timed out", 0), 0u) << late.error;

  simulator_->Get("/__test/image-trickle?bps=4");
  const CaptchaImage trickled = DownloadCaptcha(simulator_->host(), {milliseconds(700), 0, {}});
  EXPECT_EQ(trickled.error.rfind("timed out", 0), 0u) << trickled.error;

  const CaptchaImage large = DownloadCaptcha(simulator_->host(), {milliseconds(0), 1024, {}});
  EXPECT_EQ(large.error, "the page is larger than the limit of 1024 bytes");
  EXPECT_TRUE(large.bytes.empty());

  std::stop_source stop;
  stop.request_stop();
  simulator_->ClearLog();
  const CaptchaImage stopped = DownloadCaptcha(simulator_->host(), {milliseconds(0), 0, stop.get_token()});
  EXPECT_EQ(stopped.error, "stopped");
  EXPECT_EQ(simulator_->RequestLog(), "");

  // Within the limits the image comes as without them.
  const CaptchaImage fits = DownloadCaptcha(simulator_->host(), {milliseconds(30000), 8192, {}});
  EXPECT_EQ(fits.error, "");
  EXPECT_EQ(fits.kind, ImageKind::Bmp);
}

TEST(DownloadCaptcha, AFailedRequestGivesTheClientsWords) {
  const CaptchaImage image = DownloadCaptcha("127.0.0.1:1", {});
  EXPECT_NE(image.error.find("connect"), std::string::npos) << image.error;
  EXPECT_TRUE(image.bytes.empty());
}

}  // namespace
}  // namespace eq::query
