// Test-only: waiting for what another thread does.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace eq::testing {

// Waits for `done`, up to about ten seconds; a guard against a hang, never a measured time.
inline bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

}  // namespace eq::testing
