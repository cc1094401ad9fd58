// Points in the long computations of a fit (each evaluation of its
// objective, each round of a reweighted solve) where the one who asked for
// it may stop it. The programs set nothing here: a signal ends them. A
// process the model is a guest in (the Python module) sets a check that
// throws to stop the computation of the thread it runs in, on a Ctrl+C the
// interpreter has seen, say; the computation's values are then dropped.
#pragma once

#include <atomic>

namespace rt {

using InterruptionCheck = void (*)();

inline std::atomic<InterruptionCheck> g_interruption_check{nullptr};

// The check every interruption point calls from now on, in every thread.
inline void SetInterruptionCheck(InterruptionCheck check) {
  g_interruption_check.store(check, std::memory_order_relaxed);
}

// Calls the check when one is set; without one it costs a load and a test.
inline void InterruptionPoint() {
  if (const InterruptionCheck check = g_interruption_check.load(std::memory_order_relaxed)) check();
}

}  // namespace rt
