// What the parcel list's subcommands share: the store opened, the numbers read, the parcels a
// number names and the words for one that is missing, the first lookup of new parcels, and the
// words for a list with nothing left to check.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "cli/output.h"
#include "parcels/parcels.h"
#include "parcels/store.h"

namespace eq::cli {

inline constexpr std::string_view kEmptyList =
    "the list is empty; express-query add COURIER NUMBER puts a parcel on it";

// The list --db names, or the one in the default place; a StoreError when there is none.
parcels::Store OpenStore(const Options& options,
                         parcels::Store::Access access = parcels::Store::Access::Write);

// The numbers of the arguments or of standard input, as `command` takes them; the refused ones
// are said, with `refusedEnd` behind each ("; not added"), and make the status 2.
struct Numbers {
  std::vector<std::string> numbers;
  int status = kExitResult;
};
Numbers ReadNumbers(const Options& options, const Command& command, std::string_view refusedEnd);

// The code of the courier named in front of the number (the plain words have found it); empty
// when none was.
std::string NamedCourier(const Options& options);

// "NUMBER is not on the list", or with the courier named, where the list has it instead.
std::string NotOnTheList(parcels::Store& store, std::string_view number, const std::string& courier);

// Which of several couriers' parcels a bare number means cannot be told: they are listed, and
// nothing is done with any.
void SayHeldBySeveral(std::string_view number, const std::vector<parcels::Parcel>& held,
                      std::string_view command, std::string_view nothing);

// A parcel given to add (or moved by edit), as the store took it.
struct Added {
  bool added;                // false: on the list already, left as it was
  parcels::Parcel parcel;    // as added
  std::string was;           // a parcel moved to another courier: its heading before
};

// Each new parcel looked up once, at once, and a line for every one given, in the order given,
// each as soon as it is known; its status.
int LookUpAdded(parcels::Store& store, const Options& options, Output& out,
                const std::vector<Added>& added);

// Why nothing is left to check: "every parcel is delivered", or how many are delivered,
// invalid, expired, and left at a locker or a station.
std::string NoneTrackedWords(parcels::Store& store);

std::int64_t CountAll(parcels::Store& store);

}  // namespace eq::cli
