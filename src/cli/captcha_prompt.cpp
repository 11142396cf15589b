#include "cli/captcha_prompt.h"

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "cli/captcha_draw.h"
#include "cli/table.h"
#include "platform/temp_file.h"
#include "query/query.h"

namespace eq::cli {
namespace {

constexpr int kDrawingColumns = 120;

}  // namespace

Captcha AskCaptcha(const CaptchaPrompt& prompt, std::string_view number,
                   std::optional<Terminal>& terminal) {
  Captcha captcha;
  const query::CaptchaImage image = query::DownloadCaptcha(prompt.host, prompt.limits);
  if (!image.error.empty()) {
    captcha.error = image.error;
    return captcha;
  }
  TempFile::Made made = TempFile::Create(image.bytes, std::string(query::ImageSuffix(image.kind)));
  if (!made.file) {
    captcha.error = "the captcha image could not be saved: " + made.error;
    return captcha;
  }
  std::optional<TempFile>& file = made.file;
  if (prompt.keepFile) file->Keep();
  WriteText(Stream::Err, "captcha image for " + PrintableUtf8(number) + ": " + file->path() + "\n");
  if (IsTerminal(Stream::Out)) {
    const std::string drawing = DrawHalfBlocks(image.bytes, kDrawingColumns);
    if (!drawing.empty()) WriteData(Stream::Out, drawing);
  }
  std::optional<std::string> line = terminal ? terminal->Ask("captcha code: ") : ReadLine().text;
  if (!line) {
    captcha.endOfInput = true;
    return captcha;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  captcha.code = std::move(*line);
  return captcha;
}

}  // namespace eq::cli
