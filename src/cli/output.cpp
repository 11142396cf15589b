#include "cli/output.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "cli/help.h"
#include "cli/options.h"
#include "cli/table.h"
#include "platform/console.h"

namespace eq::cli {

void Output::Text(std::string_view utf8) {
  if (!failed_) Keep(WriteText(Stream::Out, utf8));
}

void Output::Data(std::string_view utf8) {
  if (!failed_) Keep(WriteData(Stream::Out, utf8));
}

std::string Output::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void Output::Keep(Done written) {
  if (!written.failed()) return;
  std::lock_guard lock(mutex_);
  if (failed_) return;
  failure_ = std::move(written.error);
  failed_ = true;
}

void Say(std::string_view utf8) { Note("express-query: " + std::string(utf8) + "\n"); }

void Note(std::string_view utf8) { (void)WriteText(Stream::Err, utf8); }

int UsageError(std::string_view message, const Command& command) {
  Say(message);
  Note(UsageText(command));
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
  Note(blank);
  shownWidth_ = 0;
}

void StatusLine::Draw() {
  if (!terminal_ || text_.empty() || shownWidth_ != 0) return;
  // One column short of the edge, where some terminals wrap at once.
  const int columns = TerminalColumns(Stream::Err);
  const std::string shown = columns > 1 ? CutToWidth(text_, columns - 1) : text_;
  Note("\r" + shown);
  shownWidth_ = DisplayWidth(shown);
}

int Finished(int status, const Output& out) {
  if (!out.failed()) return status;
  Say("write error: " + out.failure());
  return kExitOutput;
}

}  // namespace eq::cli
