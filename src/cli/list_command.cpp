// list: one row per parcel, as a table, JSON lines or CSV.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/printer.h"
#include "command_rows.h"
#include "parcel_list.h"
#include "parcels/store.h"
#include "round_output.h"

namespace eq::cli {

using parcels::Parcel;

Done ListWords(Options&, std::vector<std::string>& words) {
  if (!words.empty()) return Failed("list takes no courier or numbers");
  return {};
}

int RunList(Options& options, Output& out) {
  parcels::Store store = OpenStore(options, parcels::Store::Access::Read);
  const bool text = !options.json && !options.csv;
  std::int64_t shown = 0, hidden = 0;  // of the last walk; hidden: delivered ones left out
  const ParcelWalk walk = [&](const std::function<void(const Parcel&)>& each) {
    shown = hidden = 0;
    store.ForEachParcel(true, [&](const Parcel& parcel) {
      if (!options.all && parcel.state == parcels::State::Delivered) {
        ++hidden;
        return;
      }
      ++shown;
      each(parcel);
    });
  };
  std::string pace;
  // One snapshot for every walk, so that the table's widths fit its lines.
  store.Snapshot([&] {
    PrinterFor(options, out)->Parcels(walk, parcels::UnixNow());
    // Worth a line once the site has blocked: the pace in force is then slower than the one set.
    if (text) pace = PaceInWords(store, options.host, true);
  });
  if (!text) return kExitResult;
  if (hidden > 0) {
    Note(std::to_string(hidden) + " delivered not shown: list --all\n");
  } else if (shown == 0) {
    Say(kEmptyList);
  }
  if (!pace.empty()) Note(pace + "\n");
  return kExitResult;
}

const CommandHelp kListHelp = {
    "[--db PATH] list [--all] [--json|--csv]\n",
    "one row per parcel; delivered ones only with --all",
    "One row per parcel, in the order added: title, courier, number, state, the\n"
    "latest event, when it was last checked and when it last changed. The states:\n"
    "pending (no events yet, or an order waiting for the courier: 待揽收),\n"
    "picked-up, in-transit, out-for-delivery, awaiting-pickup (at a locker or a\n"
    "station, with its pickup code), delivered, exception, invalid, expired. A\n"
    "parcel on its way without news for 3 days is marked stuck (\"in-transit (stuck\n"
    "4d)\"); one awaiting pickup without news for 3 days is no longer checked, since\n"
    "you know where it is (\"awaiting-pickup, not checked since 3d\"; refresh NUMBER\n"
    "looks again). On a terminal long texts are cut to its width (COLUMNS overrides\n"
    "it). Once the site has blocked, the pace of queries in force and the last block\n"
    "follow on standard error.\n",
    "  --all              delivered parcels too\n"
    "  --json             one JSON object a line\n"
    "  --csv              CSV with a header line\n",
    "list --all\n"
    "list --csv > parcels.csv\n",
    "Exit status: 0 the list was shown, an empty one too; 2 wrong usage or a refused\n"
    "list file; 4 the output could not be written.\n",
};

}  // namespace eq::cli
