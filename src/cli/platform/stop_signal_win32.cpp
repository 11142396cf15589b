// The console's control events arrive on a thread of their own, where the handler sets the
// request and then stays, giving up the writes that a stopped reader holds up.
#include <windows.h>

#include <cstdlib>

#include "blocked_write.h"
#include "stop_signal.h"

namespace eq::cli {
namespace {

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (detail::EndingAtOnce()) std::_Exit(0);
      detail::RequestStop(0);
      // The handler's thread stays to cut short the writes that the output holds up; the
      // process's end ends it (for a closed console, the system's own end 5 s later).
      for (;;) {
        GiveUpBlockedWrites();
        Sleep(150);
      }
    default:
      return FALSE;
  }
}

}  // namespace

StopSignals& StopSignals::Install() {
  static StopSignals* instance = [] {
    SetConsoleCtrlHandler(OnControl, TRUE);
    return new StopSignals;
  }();
  return *instance;
}

}  // namespace eq::cli
