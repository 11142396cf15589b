// Decoding of captcha images. Under Wine the real OLE loader runs; natively a stand-in that
// only recognises whole files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "captcha/captcha.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace eq::captcha {
namespace {

Bytes Fixture(const std::string& name) {
  std::ifstream in(std::string(EQ_CAPTCHA_FIXTURES) + "/" + name, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(bytes.empty()) << "missing fixture " << name;
  return bytes;
}

struct ImageCase {
  const char* file;
  int width;
  int height;
};

const ImageCase kImages[] = {
    {"captcha.bmp", 60, 20},
    {"captcha.gif", 40, 16},
    {"captcha.jpg", 32, 24},
};

TEST(PictureFromBytes, DecodesBmpGifAndJpegIntoABitmapOfTheirSize) {
  for (const ImageCase& image : kImages) {
    SCOPED_TRACE(image.file);
    const Picture picture = PictureFromBytes(Fixture(image.file));
    ASSERT_TRUE(picture);
    EXPECT_FALSE(picture.isIcon());
#ifdef _WIN32
    BITMAP info{};
    ASSERT_EQ(GetObjectA(static_cast<HGDIOBJ>(picture.handle()), sizeof info, &info),
              static_cast<int>(sizeof info));
    EXPECT_EQ(info.bmWidth, image.width);
    EXPECT_EQ(info.bmHeight, image.height);
#endif
  }
}

TEST(PictureFromBytes, BytesThatDoNotDecodeGiveNoPicture) {
  const std::string html = "<html><body>Service unavailable</body></html>";
  EXPECT_FALSE(PictureFromBytes(Bytes{}));
  EXPECT_FALSE(PictureFromBytes(Bytes(html.begin(), html.end())));
  EXPECT_FALSE(PictureFromBytes(Bytes{'B', 'M'}));
  // Cut inside the headers for BMP: the loader shows a BMP cut in its pixel rows as far as it
  // goes, which is a picture all the same.
  const std::pair<const char*, std::size_t> cuts[] = {
      {"captcha.bmp", 30}, {"captcha.gif", 40}, {"captcha.jpg", 200}};
  for (const auto& [file, length] : cuts) {
    SCOPED_TRACE(file);
    Bytes truncated = Fixture(file);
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
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
}

TEST(Picture, TheOwnerDeletesItsBitmapOnceWhenReplacedOrDestroyed) {
  Picture first = PictureFromBytes(Fixture("captcha.bmp"));
  Picture second = PictureFromBytes(Fixture("captcha.gif"));
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  const HGDIOBJ firstHandle = first.handle();
  const HGDIOBJ secondHandle = second.handle();

  first = std::move(second);
  EXPECT_EQ(GetObjectType(firstHandle), 0u) << "the replaced bitmap is deleted";
  EXPECT_EQ(first.handle(), secondHandle);
  EXPECT_FALSE(second);

  {
    Picture moved(std::move(first));
    EXPECT_EQ(GetObjectType(secondHandle), static_cast<DWORD>(OBJ_BITMAP));
  }
  EXPECT_EQ(GetObjectType(secondHandle), 0u);

  Picture kept = PictureFromBytes(Fixture("captcha.jpg"));
  const HGDIOBJ released = kept.Release();
  kept = Picture{};
  EXPECT_EQ(GetObjectType(released), static_cast<DWORD>(OBJ_BITMAP)) << "released, not deleted";
  DeleteObject(released);
}
#endif

}  // namespace
}  // namespace eq::captcha
