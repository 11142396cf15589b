// express-query-docs TEMPLATE OUTPUT: a completion script or the man page with the command
// table's facts filled in; run by the build, never installed.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/docs.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: express-query-docs TEMPLATE OUTPUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in) {
    std::fprintf(stderr, "express-query-docs: %s cannot be read\n", argv[1]);
    return 1;
  }
  const eq::cli::Filled filled = eq::cli::FillDocs(text.str());
  if (!filled.unknown.empty()) {
    std::fprintf(stderr, "express-query-docs: %s: no such mark {{%s}}\n", argv[1], filled.unknown.c_str());
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << filled.text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "express-query-docs: %s cannot be written\n", argv[2]);
    return 1;
  }
  return 0;
}
