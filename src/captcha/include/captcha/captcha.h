// Captcha image for domestic post: download, decode, hand over to captchaPicture.
#pragma once

#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/unique_handle.h"

namespace eq::captcha {

// A picture's handle: on Windows an HBITMAP, or an HICON when isIcon, which says how it is
// deleted. The portable code only moves it along.
struct PictureHandle {
  void* handle = nullptr;
  bool isIcon = false;
  friend constexpr bool operator==(PictureHandle a, PictureHandle b) { return a.handle == b.handle; }
};

struct PictureTraits {
  using Handle = PictureHandle;
  static constexpr Handle kInvalid{};
  static bool Release(Handle picture);  // by platform
  static constexpr resources::Kind kKind = resources::Kind::GdiObject;
};

// A decoded picture that its holder owns and deletes.
class Picture {
 public:
  Picture() = default;
  // Takes the handle over.
  Picture(void* handle, bool isIcon) : owned_(PictureHandle{handle, isIcon}) {}

  void* handle() const { return owned_.get().handle; }
  bool isIcon() const { return owned_.get().isIcon; }
  explicit operator bool() const { return static_cast<bool>(owned_); }
  // Gives the handle up to a new owner.
  void* Release() { return owned_.release().handle; }

 private:
  UniqueHandle<PictureTraits> owned_;
};

// Decodes BMP, GIF or JPEG bytes into an independent picture; none when they do not decode.
Picture PictureFromBytes(const Bytes& bytes);

// What one captcha run needs of the window.
class CaptchaControls {
 public:
  virtual ~CaptchaControls() = default;
  virtual std::string SelectedCourierText() = 0;
  // Replaces captchaPicture's picture (none clears it); performed on the window's thread, which
  // deletes the picture it replaces.
  virtual void HandOverPicture(Picture picture) = 0;
};

// One download-and-show run; does nothing unless "邮政国内" is selected.
class CaptchaFetcher {
 public:
  CaptchaFetcher(CaptchaControls& controls, std::string trackingHost);
  void Run();

 private:
  CaptchaControls& controls_;
  std::string trackingHost_;
};

}  // namespace eq::captcha
