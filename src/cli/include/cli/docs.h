// What the shells' completions and the man page take from the command table and the option
// table, so that neither keeps a list of its own: a template's {{name}} marks are filled in by
// the build (express-query-docs).
#pragma once

#include <string>
#include <string_view>

namespace eq::cli {

// `text` with every mark filled in; a mark it does not know is left as it is, and named in
// `unknown` (its first one) so that the build fails on it.
struct Filled {
  std::string text;
  std::string unknown;
};
Filled FillDocs(std::string_view text);

// The man page's SYNOPSIS lines: every command's usage in roff.
std::string ManSynopsis();

}  // namespace eq::cli
