// Program entry: builds the window, runs its message loop, ends the process with code 0.
#include <windows.h>

#include "app/main_window.h"

#ifndef EQ_TRACKING_HOST
#error "EQ_TRACKING_HOST (the tracking site's host) is set by the build"
#endif

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  try {
    eq::app::MainWindow window(GetModuleHandleA(nullptr), EQ_TRACKING_HOST);
    // A window that cannot be created ends the program quietly: there is no one to tell.
    if (window.Create()) window.RunMessageLoop();
    // Workers still running use the window object: the process ends before it is released.
    ExitProcess(0);
  } catch (...) {
    // Out of memory while building the window: end as quietly as a normal close.
  }
  // Ends every worker still running; the exit code is always 0.
  ExitProcess(0);
}
