// The console's control events arrive on a thread of their own, where the handler sets the
// request.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "stop_signal.h"

namespace eq::cli {
namespace {

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
      if (detail::EndingAtOnce()) {
        std::fflush(nullptr);
        std::_Exit(0);
      }
      detail::RequestStop(0);
      return TRUE;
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
