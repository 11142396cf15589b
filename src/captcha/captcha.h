// Captcha image for domestic post: download, decode, hand over to captchaPicture.
#pragma once

#include <string>
#include <string_view>

#include "text/gbk_text.h"

namespace eq::captcha {

// A decoded picture that its holder owns and deletes. On Windows the handle is an HBITMAP
// (an HICON when isIcon); the portable code only moves it along.
class Picture {
 public:
  Picture() = default;
  Picture(void* handle, bool isIcon) : handle_(handle), isIcon_(isIcon) {}
  Picture(Picture&& other) noexcept : handle_(other.handle_), isIcon_(other.isIcon_) {
    other.handle_ = nullptr;
  }
  Picture& operator=(Picture&& other) noexcept;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture();

  void* handle() const { return handle_; }
  bool isIcon() const { return isIcon_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives the handle up to a new owner.
  void* Release() {
    void* handle = handle_;
    handle_ = nullptr;
    return handle;
  }

 private:
  void* handle_ = nullptr;
  bool isIcon_ = false;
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
