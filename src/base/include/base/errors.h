// How a failure crosses the seams between the libraries, everywhere but in the window:
//
// - A routine that can fail returns a value that carries the words for its failure. What made
//   something returns it in a struct with an `error` text beside it, empty when it worked
//   (web::Fetched, query::QueryAnswer, entry::NumberCheck, cli::TempFile::Made,
//   parcels::StoreCreation); a part of what it made may stand beside the error, as a body that
//   broke off does. What makes nothing returns eq::Done. The words are one line for the user;
//   the caller decides what the failure means (a status, a retry, a line on standard error), and
//   nothing is logged on the way.
// - An exception only where a whole command ends: parcels::StoreError, which the command line
//   turns into one line naming the file and status 2, and the desktop list into a message box.
//   std::bad_alloc may come from anything; the command line's main says it, with status 3.
//
// What is no failure keeps a type of its own: a parse whose one fault is "not of this form"
// gives std::optional, and its caller names the form it wanted (cli::ParseDuration); an answer
// of several kinds is an enum (query::Kind, parcels::EditResult::Outcome); the command line's
// exit statuses are ints, of which the worst wins (cli::Worse).
//
// The window's own routines keep the window's rule: a failure is an empty result (an empty
// text, empty bytes, no picture), never an exception or an error code.
#pragma once

#include <string>
#include <utility>

namespace eq {

// What a step that makes nothing came to: why it failed; empty when it worked.
struct [[nodiscard]] Done {
  std::string error;
  bool failed() const { return !error.empty(); }
};

inline Done Failed(std::string why) { return Done{std::move(why)}; }

}  // namespace eq
