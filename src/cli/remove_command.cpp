// remove: parcels taken off the list, their events with them.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/format.h"
#include "command_rows.h"
#include "parcel_list.h"
#include "parcels/store.h"
#include "plain_words.h"

namespace eq::cli {

using parcels::Parcel;

Done RemoveWords(Options& options, std::vector<std::string>& words) {
  if (words.empty()) return Failed("remove needs the tracking numbers to take off the list");
  if (const Done courier = CourierInFront(options, words, "remove"); courier.failed()) return courier;
  options.numbers = std::move(words);
  return {};
}

int RunRemove(Options& options, Output& out) {
  const Numbers read = ReadNumbers(options, *options.command, "; not removed");
  if (read.numbers.empty()) return read.status;
  const std::string courier = NamedCourier(options);
  parcels::Store store = OpenStore(options);
  int status = read.status;
  // A number given twice is taken off once.
  std::vector<std::string> numbers;
  for (const std::string& number : read.numbers) {
    const std::string normalised = parcels::NormaliseNumber(number);
    if (std::find(numbers.begin(), numbers.end(), normalised) == numbers.end()) {
      numbers.push_back(normalised);
    }
  }
  std::vector<std::int64_t> ids;
  bool unclear = false;
  store.Snapshot([&] {
    for (const std::string& number : numbers) {
      const std::vector<Parcel> found = store.FindByNumber(number, courier);
      if (found.empty()) {
        Say(NotOnTheList(store, number, courier));
        status = Worse(status, kExitComplaint);
      } else if (found.size() > 1) {
        SayHeldBySeveral(number, found, "remove", "nothing removed");
        unclear = true;
      } else {
        ids.push_back(found.front().id);
      }
    }
  });
  if (unclear) return kExitUsage;
  // A parcel that another process took off meanwhile is off the list as asked, and not said.
  const std::vector<Parcel> removed = store.Remove(ids);
  std::string text;
  for (const Parcel& parcel : removed) text += "removed " + Heading(parcel) + "\n";
  out.Text(text);
  return status;
}

const CommandHelp kRemoveHelp = {
    "[--db PATH] remove [COURIER] NUMBER...\n",
    "takes parcels off the list, their events with them",
    "Takes the parcels with those numbers off the list, their events with them. A\n"
    "number that several couriers' parcels have needs its COURIER (a name, code or\n"
    "abbreviation, as for add; no row numbers, which look like tracking numbers);\n"
    "then nothing is removed until it is named.\n",
    "",
    "remove YT1234567890\n"
    "remove 圆通 YT1234567890\n",
    "Exit status: 0 the parcels are off the list; 1 a number is not on the list; 2\n"
    "wrong usage, a refused number, a number several couriers' parcels have with no\n"
    "COURIER, or a refused list file; 4 the output could not be written.\n",
};

}  // namespace eq::cli
