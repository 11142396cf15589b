// edit: a parcel's title changed, or the parcel moved to another courier.
#include <optional>
#include <string>
#include <vector>

#include "cli/format.h"
#include "cli/numbers.h"
#include "cli/table.h"
#include "command_rows.h"
#include "parcel_list.h"
#include "parcels/store.h"
#include "plain_words.h"
#include "text/caret_form.h"

namespace eq::cli {

using parcels::Parcel;

Done EditWords(Options& options, std::vector<std::string>& words) {
  if (const Done taken = CourierAndNumber(options, words, "edit"); taken.failed()) return taken;
  if (!options.titleGiven && options.newCourier.empty()) {
    return Failed("edit needs --title TEXT or --courier NEW");
  }
  return {};
}

int RunEdit(Options& options, Output& out) {
  parcels::ParcelEdit edit;
  if (!options.newCourier.empty()) {
    const std::optional<int> row = FindCourier(options.newCourier);
    if (!row) {
      return UsageError("unknown courier \"" + text::CaretForm(ShortHead(options.newCourier)) +
                            "\"; express-query --list shows the couriers",
                        *options.command);
    }
    edit.courier = CourierCodeOf(*row);
  }
  if (options.titleGiven) edit.title = options.title;
  const Numbers read = ReadNumbers(options, *options.command, "");
  if (read.numbers.empty()) return read.status;
  const std::string courier = NamedCourier(options);
  parcels::Store store = OpenStore(options);
  const std::string& number = read.numbers.front();
  const std::vector<Parcel> found = store.FindByNumber(number, courier);
  if (found.empty()) {
    Say(NotOnTheList(store, number, courier));
    return kExitComplaint;
  }
  if (found.size() > 1) {
    SayHeldBySeveral(number, found, "edit", "nothing changed");
    return kExitUsage;
  }
  const Parcel& before = found.front();
  // Its own courier again, and its own title again, change nothing.
  if (edit.courier && *edit.courier == before.courier) edit.courier.reset();
  if (edit.title && *edit.title == before.title) edit.title.reset();
  if (!edit.courier && !edit.title) {
    out.Text("nothing changed: " + Heading(before) + "\n");
    return kExitResult;
  }
  const parcels::EditResult result = store.Edit(before.id, edit);
  switch (result.outcome) {
    case parcels::EditResult::Outcome::Gone:
      Say(Heading(before.courier, before.number) + " is not on the list");
      return kExitComplaint;
    case parcels::EditResult::Outcome::Taken:
      Say(Heading(result.parcel) + " is on the list already; nothing changed");
      return kExitUsage;
    case parcels::EditResult::Outcome::Done:
      break;
  }
  if (result.parcel.courier == before.courier) {
    out.Text("edited " + Heading(result.parcel) + "\n");
    return kExitResult;
  }
  // Its events were the other courier's answers: it is looked up again, as a new one is.
  return LookUpAdded(store, options, out, {{true, result.parcel, Heading(before.courier, before.number)}});
}

const CommandHelp kEditHelp = {
    "[--db PATH] [--host HOST] edit [COURIER] NUMBER\n"
    "      [--title TEXT] [--courier NEW]\n",
    "gives a parcel another title, or moves it to another courier",
    "--title TEXT gives the parcel another title (an empty one takes it away).\n"
    "--courier NEW moves it to another courier: its events go, and it is looked up\n"
    "again at once, as add does. COURIER is needed when several couriers' parcels\n"
    "have the number. A title or courier it has already changes nothing.\n",
    "  --title TEXT       the parcel's new title\n"
    "  --courier NEW      the courier it really goes with (as for add)\n",
    "edit YT1234567890 --title 生日礼物\n"
    "edit ems 1234567890 --courier 圆通\n",
    "Exit status: 0 edited, or nothing to change; 1 the number is not on the list; 2\n"
    "wrong usage, a number several couriers' parcels have with no COURIER, the new\n"
    "courier's parcel of the number on the list already, or a refused list file; 4\n"
    "the output could not be written.\n",
};

}  // namespace eq::cli
