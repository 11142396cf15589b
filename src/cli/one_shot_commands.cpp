// The commands that the one-shot form's options name: --help, --version, --show-config and
// --list.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/config.h"
#include "cli/help.h"
#include "cli/printer.h"
#include "cli/version.h"
#include "command_rows.h"
#include "parcel_list.h"
#include "parcels/store.h"
#include "round_output.h"
#include "text/caret_form.h"

namespace eq::cli {
namespace {

// --show-config's lines of the parcel list: where it is, and the pace it keeps for the host.
std::string ListConfigText(const Options& options) {
  const std::string path = options.db.empty() ? parcels::DefaultStorePath() : options.db;
  if (path.empty()) return "list: none (HOME is not set)\n";
  std::string text = "list: " + text::CaretForm(path) + "\n";
  std::string pace;
  if (parcels::Store::Exists(path)) {
    try {
      parcels::Store store = parcels::Store::Open(path, parcels::Store::Access::Read);
      pace = PaceInWords(store, options.host);
    } catch (const parcels::StoreError& error) {
      // Said in its place: the host and the config file above still stand.
      return text + "pace: unknown (" + text::CaretForm(error.what()) + ")\n";
    }
  }
  if (pace.empty()) {
    char perMinute[32];
    std::snprintf(perMinute, sizeof perMinute, "%g", parcels::kDefaultPace);
    pace = "pace " + std::string(perMinute) + "/min to " + options.host + " (the default; no query yet)";
  }
  return text + pace.replace(0, 5, "pace: ") + "\n";
}

}  // namespace

Done NoWords(Options&, std::vector<std::string>&) { return {}; }

int RunHelp(Options& options, Output& out) {
  out.Text(HelpText(*options.command, options));
  return kExitResult;
}

int RunVersion(Options&, Output& out) {
  out.Text(VersionText());
  return kExitResult;
}

Done ShowConfigWords(Options& options, std::vector<std::string>& words) {
  const bool list = std::find(options.named.begin(), options.named.end(), "--list") != options.named.end();
  if (!words.empty() || list) return Failed("--show-config takes no courier, numbers or --list");
  return {};
}

int RunShowConfig(Options& options, Output& out) {
  const ShownConfig shown = ShowConfig(options, options.compiled);
  if (!shown.error.empty()) {
    Say(shown.error);
    return kExitUsage;
  }
  options.host = shown.host;
  out.Text(shown.text + ListConfigText(options));
  return kExitResult;
}

Done CouriersWords(Options&, std::vector<std::string>& words) {
  if (!words.empty()) return Failed("--list takes no courier or numbers");
  return {};
}

int RunCouriers(Options& options, Output& out) {
  PrinterFor(options, out)->Couriers();
  return kExitResult;
}

}  // namespace eq::cli
