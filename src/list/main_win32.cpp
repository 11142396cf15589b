// Entry of ExpressList.exe.
#include <windows.h>

#include "list/list_program.h"

#ifndef EQ_TRACKING_HOST
#error "EQ_TRACKING_HOST (the tracking site's host) is set by the build"
#endif

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  int status = 1;
  try {
    status = eq::list::RunListProgram(instance, eq::list::ParseCommandLine(GetCommandLineW(), EQ_TRACKING_HOST));
  } catch (...) {
    // Out of memory while building the window: nothing is left to tell it with.
  }
  ExitProcess(static_cast<UINT>(status));
}
