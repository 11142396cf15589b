// Downloads the captcha image for domestic post and hands it to the picture box.
#include <string>
#include <string_view>
#include <utility>

#include "captcha/captcha.h"
#include "query/query.h"

namespace eq::captcha {

CaptchaFetcher::CaptchaFetcher(CaptchaControls& controls, std::string trackingHost)
    : controls_(controls), trackingHost_(std::move(trackingHost)) {}

void CaptchaFetcher::Run() {
  bool fetching = false;
  bool handedOver = false;
  try {
    if (controls_.SelectedCourierText() != query::kDomesticPostName) return;
    fetching = true;
    // No limits but the client's own time-outs; whatever came is offered to the decoder, which
    // alone decides what the box shows.
    Picture picture = PictureFromBytes(query::DownloadCaptcha(trackingHost_, {}).bytes);
    handedOver = true;
    controls_.HandOverPicture(std::move(picture));
  } catch (...) {
    // A run that failed on the way still clears the box, as a failed download does.
    if (fetching && !handedOver) {
      try {
        controls_.HandOverPicture(Picture{});
      } catch (...) {
      }
    }
  }
}

}  // namespace eq::captcha
