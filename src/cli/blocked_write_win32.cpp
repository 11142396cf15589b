// Windows: nothing yet cuts a console's or a pipe's write short.
#include "blocked_write.h"

namespace eq::cli {

void PrepareToGiveUpWrites() {}

void GiveUpBlockedWrites() {}

}  // namespace eq::cli
