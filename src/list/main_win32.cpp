// Entry of ExpressList.exe.
#include <windows.h>
#include <ntsecapi.h>

#include <cstdint>

#include "list/list_program.h"

#ifndef EQ_TRACKING_HOST
#error "EQ_TRACKING_HOST (the tracking site's host) is set by the build"
#endif

#if defined(__SSP__) || defined(__SSP_STRONG__) || defined(__SSP_ALL__) || defined(__SSP_EXPLICIT__)
// libssp's stack guard. Its constructor leaves a guard that is set already, and seeds it from
// CryptAcquireContext otherwise, which under Wine loads rsaenh, crypt32 and bcrypt and takes
// 10 to 40 ms of every start. RtlGenRandom is the generator that CryptGenRandom draws from.
extern "C" std::uintptr_t __stack_chk_guard;

namespace {

// Before libssp's constructor (which has the default priority); unguarded, as the guard
// changes under it.
__attribute__((constructor(101), no_stack_protector)) void SeedStackGuard() {
  std::uintptr_t seed = 0;
  if (RtlGenRandom(&seed, sizeof seed)) __stack_chk_guard = seed;
}

}  // namespace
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
