// The parts of each row of the command table (commands.cpp), each defined in its command's own
// file: the plain words it takes, its run, its help.
#pragma once

#include <string>
#include <vector>

#include "base/errors.h"
#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"

namespace eq::cli {

// The one-shot form: query_command.cpp, and its named commands in one_shot_commands.cpp.
Done QueryWords(Options& options, std::vector<std::string>& words);
int RunQuery(Options& options, Output& out);
extern const CommandHelp kOneShotHelp;
Done NoWords(Options& options, std::vector<std::string>& words);
int RunHelp(Options& options, Output& out);
int RunVersion(Options& options, Output& out);
Done ShowConfigWords(Options& options, std::vector<std::string>& words);
int RunShowConfig(Options& options, Output& out);
Done CouriersWords(Options& options, std::vector<std::string>& words);
int RunCouriers(Options& options, Output& out);

// The parcel list's subcommands, a file each.
Done AddWords(Options& options, std::vector<std::string>& words);
int RunAdd(Options& options, Output& out);
extern const CommandHelp kAddHelp;
Done RemoveWords(Options& options, std::vector<std::string>& words);
int RunRemove(Options& options, Output& out);
extern const CommandHelp kRemoveHelp;
Done ListWords(Options& options, std::vector<std::string>& words);
int RunList(Options& options, Output& out);
extern const CommandHelp kListHelp;
Done RefreshWords(Options& options, std::vector<std::string>& words);
int RunRefresh(Options& options, Output& out);
extern const CommandHelp kRefreshHelp;
Done WatchWords(Options& options, std::vector<std::string>& words);
int RunWatch(Options& options, Output& out);
extern const CommandHelp kWatchHelp;
Done HistoryWords(Options& options, std::vector<std::string>& words);
int RunHistory(Options& options, Output& out);
extern const CommandHelp kHistoryHelp;
Done EditWords(Options& options, std::vector<std::string>& words);
int RunEdit(Options& options, Output& out);
extern const CommandHelp kEditHelp;
Done DetectWords(Options& options, std::vector<std::string>& words);
int RunDetect(Options& options, Output& out);
extern const CommandHelp kDetectHelp;

}  // namespace eq::cli
