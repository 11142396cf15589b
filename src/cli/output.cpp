#include "cli/output.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/table.h"
#include "platform/console.h"

namespace eq::cli {

void Say(std::string_view utf8) {
  WriteText(Stream::Err, "express-query: " + std::string(utf8) + "\n");
}

int UsageError(std::string_view message, Command command) {
  Say(message);
  WriteText(Stream::Err, UsageText(command));
  return kExitUsage;
}

StatusLine::StatusLine() : terminal_(IsTerminal(Stream::Err)) {}

void StatusLine::Show(std::string text) {
  std::lock_guard lock(mutex_);
  if (!terminal_ || text == text_) return;
  Erase();
  text_ = std::move(text);
  Draw();
}

void StatusLine::Clear() {
  std::lock_guard lock(mutex_);
  Erase();
  text_.clear();
}

// Blanks over the line, since not every console knows an escape that clears it.
void StatusLine::Erase() {
  if (shownWidth_ == 0) return;
  std::string blank(static_cast<std::size_t>(shownWidth_) + 2, ' ');
  blank.front() = blank.back() = '\r';
  WriteText(Stream::Err, blank);
  shownWidth_ = 0;
}

void StatusLine::Draw() {
  if (!terminal_ || text_.empty() || shownWidth_ != 0) return;
  // One column short of the edge, where some terminals wrap at once.
  const int columns = TerminalColumns(Stream::Err);
  const std::string shown = columns > 1 ? CutToWidth(text_, columns - 1) : text_;
  WriteText(Stream::Err, "\r" + shown);
  shownWidth_ = DisplayWidth(shown);
}

int Finished(int status) {
  if (const std::optional<std::string> failure = WriteFailure()) {
    Say("write error: " + *failure);
    return kExitOutput;
  }
  return status;
}

}  // namespace eq::cli
