// Decoding of captcha images. Under Wine the real OLE loader runs; natively a stand-in that
// only recognises whole files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "captcha/captcha.h"
#include "base/resource_count.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace eq::captcha {
namespace {

// A missing file fails the test without ending it, and the caller goes on with empty bytes.
Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(EQ_CAPTCHA_FIXTURES) + "/" + name, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
  return bytes;
}

struct ImageCase {
  const char* file;
  int width;
  int height;
};

// No two images share a width or a height, so a mixed-up result would show.
const ImageCase kImages[] = {
    {"captcha.bmp", 60, 20},
    {"captcha.gif", 40, 16},
    {"captcha.jpg", 32, 24},
};

using resources::Kind;

// Every block, stream and picture object that decoding takes is given back, once: the live
// counts end where they began.
class NothingLeftOver {
 public:
  // The checks run when the object goes out of scope. Declare it first in a test: locals are
  // destroyed in reverse order, so pictures declared later are gone before the counts are
  // compared.
  ~NothingLeftOver() {
    EXPECT_EQ(resources::Live(Kind::GlobalMemory), memory_);
    EXPECT_EQ(resources::Live(Kind::ComObject), com_);
    EXPECT_EQ(resources::Live(Kind::GdiObject), gdi_);
    EXPECT_EQ(resources::FailedReleases(), refused_);
  }

 private:
  // The starting values are taken at construction, so only what changes during the test matters,
  // not what was live before it.
  long memory_ = resources::Live(Kind::GlobalMemory);
  long com_ = resources::Live(Kind::ComObject);
  long gdi_ = resources::Live(Kind::GdiObject);
  long refused_ = resources::FailedReleases();
};

TEST(PictureFromBytes, DecodesBmpGifAndJpegIntoABitmapOfTheirSize) {
  const NothingLeftOver check;
  for (const ImageCase& image : kImages) {
    SCOPED_TRACE(image.file);
    const Picture picture = PictureFromBytes(Fixture(image.file));
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture.isIcon());
#ifdef _WIN32
    BITMAP info{};
    // A return of the full structure size confirms that the handle is a bitmap whose details were
    // filled in.
    ASSERT_EQ(GetObjectA(static_cast<HGDIOBJ>(picture.handle()), sizeof info, &info),
              static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, image.width);
    EXPECT_EQ(info.bmHeight, image.height);
#endif
  }
}

TEST(PictureFromBytes, BytesThatDoNotDecodeGiveNoPicture) {
  const NothingLeftOver check;
  const std::string html = "<html><body>Service unavailable</body></html>";
  EXPECT_FALSE(PictureFromBytes(Bytes{}));
  EXPECT_FALSE(PictureFromBytes(Bytes(html.begin(), html.end())));
  EXPECT_FALSE(PictureFromBytes(Bytes{'B', 'M'}));
  // The cuts fall at different depths: 30 bytes end inside the usual 54 bytes of BMP headers,
  // while 2000 lie beyond them.
  const std::pair<const char*, std::size_t> cuts[] = {
      {"captcha.bmp", 30}, {"captcha.bmp", 2000}, {"captcha.gif", 40}, {"captcha.jpg", 200}};
  for (const auto& [file, length] : cuts) {
    SCOPED_TRACE(file);
    Bytes truncated = Fixture(file);
    // Without this, resize could lengthen a short file with zeros instead of cutting it.
    ASSERT_GT(truncated.size(), length);
    truncated.resize(length);
    EXPECT_FALSE(PictureFromBytes(truncated));
  }
}

#ifdef _WIN32
TEST(PictureFromBytes, AnIconDecodesAsAnIconCopy) {
  const Picture picture = PictureFromBytes(Fixture("captcha.ico"));
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture.isIcon());
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(static_cast<HICON>(picture.handle()), &info));
  // GetIconInfo creates these bitmaps for the caller, who must delete them; the colour one is null
  // for a black-and-white icon.
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
}

TEST(Picture, TheOwnerDeletesItsBitmapOnceWhenReplacedOrDestroyed) {
  Picture first = PictureFromBytes(Fixture("captcha.bmp"));
  Picture second = PictureFromBytes(Fixture("captcha.gif"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  // Plain copies of the handles, kept to ask the system about the bitmaps after their owners have
  // let go.
  const HGDIOBJ firstHandle = first.handle();
  const HGDIOBJ secondHandle = second.handle();

  first = std::move(second);
  // GetObjectType gives 0 for a handle that no longer names an object.
  EXPECT_EQ(GetObjectType(firstHandle), 0u) << "the replaced bitmap is deleted";
  EXPECT_EQ(first.handle(), secondHandle);
  EXPECT_FALSE(second);

  {
    // Ownership moves into the inner scope, so the bitmap lives up to the closing brace and is
    // gone right after it.
    Picture moved(std::move(first));
    EXPECT_EQ(GetObjectType(secondHandle), static_cast<DWORD>(OBJ_BITMAP));
  }
  EXPECT_EQ(GetObjectType(secondHandle), 0u);

  Picture kept = PictureFromBytes(Fixture("captcha.jpg"));
  // Release leaves the owner empty, so the assignment below has nothing to delete and the test
  // must delete the bitmap itself.
  const HGDIOBJ released = kept.Release();
  kept = Picture{};
  EXPECT_EQ(GetObjectType(released), static_cast<DWORD>(OBJ_BITMAP)) << "released, not deleted";
  DeleteObject(released);
}
#endif

}  // namespace
}  // namespace eq::captcha
