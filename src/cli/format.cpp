#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/terminal.h"
#include "query/query.h"
#include "text/gbk_text.h"
#include "text/utf8.h"

namespace eq::cli {
namespace {

void AppendCodePoint(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string Heading(int row, std::string_view number) {
  const std::string_view name = query::CourierCatalogue[static_cast<std::size_t>(row)];
  return std::string(name) + " (" + query::CourierCode(name) + ") " + std::string(number);
}

}  // namespace

std::string UsageText() {
  return "usage: express-query [OPTIONS] COURIER NUMBER...\n"
         "       express-query [OPTIONS] COURIER -\n"
         "       express-query --list [--json]\n"
         "       express-query --help\n"
         "       express-query --version\n"
         "       express-query add|remove|list|refresh|watch|history ... (the parcel list;\n"
         "                     express-query list --help shows how)\n";
}

std::string HelpText() {
  return UsageText() +
         "\n"
         "Looks up the delivery status of parcels on the tracking site.\n"
         "\n"
         "COURIER is a courier's display name, its code (yuantong) or its row number;\n"
         "--list shows all three. Each NUMBER gives one block of output, in order; \"-\"\n"
         "reads the numbers from standard input, one a line, blank lines skipped.\n"
         "Blanks at both ends of a number are removed; a number holding a control\n"
         "character is refused. For domestic post (youzhengguonei, row 25) each number\n"
         "needs a captcha: the image is saved to a new temporary file whose path is\n"
         "printed on standard error (removed again once its code is read), drawn when\n"
         "standard output is a terminal, and its code is asked on the terminal, or read\n"
         "as one line of standard input when there is no terminal.\n"
         "\n"
         "  --host HOST          host (and port) of the tracking site\n"
         "  --json               one JSON object per number, one a line\n"
         "  -j N                 N queries at a time (1 to 32; domestic post one at a\n"
         "                       time); the output keeps the order given\n"
         "  --timeout SECONDS    the longest one request may take (default 60, 0 none)\n"
         "  --max-page SIZE      the largest page read, such as 16M (default; 0 none)\n"
         "  --keep-captcha       leave the captcha image files behind\n"
         "  --list               the couriers with row number, display name and code\n"
         "  --help               this text\n"
         "  --version            the program's version\n"
         "\n"
         "Exit status: 0 every number got a tracking result; 1 the site complained about\n"
         "a number; 2 wrong usage or a refused number; 3 a request failed, a page was not\n"
         "recognised or a result page was cut short; 4 the output could not be written.\n";
}

std::string FormatBlock(int row, std::string_view number, std::string_view displayText) {
  std::string block = Printable(Heading(row, number)) + "\r\n";
  const std::string shown = Printable(displayText);
  block += shown;
  if (!shown.empty() && shown.substr(shown.size() - 1) != "\n") block += "\r\n";
  block += "\r\n";
  return block;
}

std::string FormatList() {
  std::string list;
  for (std::size_t row = 0; row < query::kCourierCount; ++row) {
    const std::string_view name = query::CourierCatalogue[row];
    char number[8];
    std::snprintf(number, sizeof number, "%2zu  ", row);
    list += number;
    list += name;
    // A GBK hanzi is two bytes and two columns wide, so bytes pad it right.
    list.append(name.size() < 10 ? 10 - name.size() : 1, ' ');
    list += query::CourierCode(name);
    list += "\r\n";
  }
  return list;
}

std::string FormatJson(int row, std::string_view number, const query::Outcome& outcome,
                       std::string_view error) {
  using query::Kind;
  const std::string_view name = query::CourierCatalogue[static_cast<std::size_t>(row)];
  std::string json = "{\"courier\":" + JsonString(query::CourierCode(name));
  json += ",\"name\":" + JsonString(GbkToUtf8(name));
  json += ",\"number\":" + JsonString(GbkToUtf8(number));
  json += ",\"kind\":" + JsonString(KindName(outcome.kind));
  switch (outcome.kind) {
    case Kind::Result: {
      json += ",\"status\":[";
      for (std::size_t i = 0; i < outcome.lines.size(); ++i) {
        if (i != 0) json += ',';
        json += JsonString(GbkToUtf8(outcome.lines[i]));
      }
      json += ']';
      break;
    }
    case Kind::NoRecord:
    case Kind::WrongNumber:
      // Line breaks as in the text output.
      json += ",\"hint\":" + JsonString(GbkToUtf8(text::ReplaceAll(outcome.hint, "\r\n", "\n")));
      break;
    case Kind::Unrecognised:
      json += ",\"page\":" + JsonString(GbkToUtf8(outcome.page));
      break;
    default:
      break;
  }
  if (!error.empty()) json += ",\"error\":" + JsonString(GbkToUtf8(error));
  json += '}';
  return json;
}

std::string FormatJsonListRow(int row) {
  const std::string_view name = query::CourierCatalogue[static_cast<std::size_t>(row)];
  return "{\"row\":" + std::to_string(row) + ",\"name\":" + JsonString(GbkToUtf8(name)) +
         ",\"courier\":" + JsonString(query::CourierCode(name)) + "}";
}

std::string JsonString(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const text::Utf8Sequence sequence = text::ScanUtf8(utf8, pos);
    if (!sequence.wellFormed) {
      AppendCodePoint(out, 0xFFFD);
      pos += sequence.length;
      continue;
    }
    if (sequence.length > 1) {
      out.append(utf8.substr(pos, sequence.length));
      pos += sequence.length;
      continue;
    }
    const auto c = static_cast<unsigned char>(utf8[pos++]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0x0F];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace eq::cli
