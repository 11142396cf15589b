// detect: whose numbers these look like, by the shapes of couriers' numbers; nothing is asked of
// the site, which alone settles it.
#include <memory>
#include <string>
#include <vector>

#include "cli/printer.h"
#include "command_rows.h"
#include "parcel_list.h"
#include "plain_words.h"
#include "query/courier_shapes.h"

namespace eq::cli {

Done DetectWords(Options& options, std::vector<std::string>& words) {
  if (words.empty()) return Failed("detect needs tracking numbers");
  return NumbersOrStandardInput(options, words);
}

int RunDetect(Options& options, Output& out) {
  const Numbers read = ReadNumbers(options, *options.command, "");
  const std::unique_ptr<Printer> printer = PrinterFor(options, out);
  int status = read.status;
  for (const std::string& number : read.numbers) {
    const query::Ranking ranking = query::RankCouriers(number);
    printer->Detected(number, ranking);
    if (ranking.Candidates().empty()) status = Worse(status, kExitComplaint);
  }
  return status;
}

const CommandHelp kDetectHelp = {
    "detect NUMBER... [--json]\n"
    "detect -\n",
    "whose numbers they look like, by the shapes of couriers' numbers",
    "Says the couriers whose numbers have each number's shape, likeliest first, with\n"
    "the shape that matched; nothing is asked of the site. Shapes are shared (twelve\n"
    "bare digits are used by many couriers), so only the site's answer settles it:\n"
    "the one-shot form and add, without a courier, ask these in turn. A number of a\n"
    "courier that the site does not track is said so. \"-\" reads the numbers from\n"
    "standard input, one a line.\n",
    "  --json             one JSON object a line for each number\n",
    "detect 75100000000001\n"
    "detect SF1234567890123 JDV000000000001 --json\n",
    "Exit status: 0 every number has a courier to ask; 1 a number that no shape fits,\n"
    "or only a courier's that the site does not track; 2 wrong usage or a refused\n"
    "number; 4 the output could not be written.\n",
};

}  // namespace eq::cli
