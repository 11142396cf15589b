// Live counts of the system handles that the RAII owners hold, one per kind, and a count of
// releases that the system refused (a double delete, a handle that was never valid). Always
// compiled in: an atomic step costs nothing beside the system call it accompanies. Only tests
// read them.
#pragma once

#include <atomic>
#include <cstddef>

namespace eq::resources {

enum class Kind : std::size_t {
  GdiObject,       // fonts, brushes, memory DCs, the picture's bitmap or icon
  InternetHandle,  // HINTERNET
  GlobalMemory,    // global blocks still owned by our code (not yet handed to a stream)
  ComObject,       // references held on COM objects
  ThreadHandle,    // worker thread handles not yet closed
  UserObject,      // menus, image lists and child windows that an owner of ours takes down
  RegistryKey,     // open HKEYs
};
inline constexpr std::size_t kKindCount = 7;

namespace detail {
inline std::atomic<long> live[kKindCount];
inline std::atomic<long> failedReleases{0};
}  // namespace detail

inline void Acquired(Kind kind) {
  detail::live[static_cast<std::size_t>(kind)].fetch_add(1, std::memory_order_relaxed);
}

// The owner lets go of one handle; `released` is what the system's release call answered.
inline void Released(Kind kind, bool released) {
  detail::live[static_cast<std::size_t>(kind)].fetch_sub(1, std::memory_order_relaxed);
  if (!released) detail::failedReleases.fetch_add(1, std::memory_order_relaxed);
}

// Ownership left our code without a release of ours (a stream took over a global block).
inline void HandedOver(Kind kind) {
  detail::live[static_cast<std::size_t>(kind)].fetch_sub(1, std::memory_order_relaxed);
}

inline long Live(Kind kind) {
  return detail::live[static_cast<std::size_t>(kind)].load(std::memory_order_relaxed);
}
inline long FailedReleases() { return detail::failedReleases.load(std::memory_order_relaxed); }

}  // namespace eq::resources
