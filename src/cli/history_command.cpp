// history: every event of a parcel, with the time it was first seen.
#include <memory>
#include <string>
#include <vector>

#include "cli/printer.h"
#include "command_rows.h"
#include "parcel_list.h"
#include "parcels/store.h"
#include "plain_words.h"

namespace eq::cli {

Done HistoryWords(Options& options, std::vector<std::string>& words) {
  return CourierAndNumber(options, words, "history");
}

int RunHistory(Options& options, Output& out) {
  const Numbers read = ReadNumbers(options, *options.command, "");
  if (read.numbers.empty()) return read.status;
  parcels::Store store = OpenStore(options, parcels::Store::Access::Read);
  const std::string courier = NamedCourier(options);
  const std::vector<parcels::Parcel> parcels = store.FindByNumber(read.numbers.front(), courier);
  if (parcels.empty()) {
    Say(NotOnTheList(store, read.numbers.front(), courier));
    return kExitComplaint;
  }
  const std::unique_ptr<Printer> printer = PrinterFor(options, out);
  for (const parcels::Parcel& parcel : parcels) printer->Events(parcel, store.Events(parcel.id));
  return kExitResult;
}

const CommandHelp kHistoryHelp = {
    "[--db PATH] history [COURIER] NUMBER [--json]\n",
    "every event of a parcel, with the time it was first seen",
    "Every event of the parcel in the order seen: when it was first seen, the time\n"
    "its line begins with, and its text. Without COURIER, every courier's parcel\n"
    "with that number, one after the other.\n",
    "  --json             one JSON object a line for each event\n",
    "history YT1234567890\n"
    "history 圆通 YT1234567890\n",
    "Exit status: 0 the events were shown; 1 the number is not on the list; 2 wrong\n"
    "usage, a refused number or a refused list file; 4 the output could not be\n"
    "written.\n",
};

}  // namespace eq::cli
