#include "cli/captcha_prompt.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "cli/captcha_draw.h"
#include "cli/table.h"
#include "platform/temp_file.h"
#include "query/query.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

constexpr int kDrawingColumns = 120;

// Colour escapes unless the user asked for none (NO_COLOR set and not empty) or the terminal
// cannot show them.
bool ColoursWanted() {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

}  // namespace

Captcha AskCaptcha(const CaptchaPrompt& prompt, std::string_view number,
                   std::optional<Terminal>& terminal, Output& out) {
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
  Note("captcha image for " + text::CaretForm(number) + ": " + file->path() + "\n");
  if (IsTerminal(Stream::Out)) {
    // As wide as the terminal at most, so that no row wraps.
    const int columns = std::min(kDrawingColumns, TerminalColumns(Stream::Out));
    const std::string drawing = DrawHalfBlocks(image.bytes, columns, ColoursWanted());
    if (!drawing.empty()) out.Data(drawing);
  }
  std::optional<std::string> line;
  if (terminal) {
    Terminal::Answer answer = terminal->Ask("captcha code: ", prompt.patience);
    if (answer.timedOut) {
      Note("\n");  // behind the prompt nobody answered
      captcha.timedOut = true;
      return captcha;
    }
    line = std::move(answer.line);
  } else {
    line = ReadLine().text;
  }
  if (!line) {
    captcha.endOfInput = true;
    return captcha;
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  captcha.code = std::move(*line);
  return captcha;
}

}  // namespace eq::cli
