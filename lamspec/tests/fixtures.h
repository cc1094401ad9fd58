// Shared set-up of the model tests: a run as a fresh program starts it, and
// graphics on the memory screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "graphics/graph.h"
#include "lamspec/run.h"

namespace lamspec::testing_support {

// A fresh run of the built-in setup (Cu and Ni at 1000, generator state 0),
// its model started. A run is large: it lives on the heap in the tests.
inline std::unique_ptr<Run> BuiltInRun(const ModelSetup& setup = BuiltInSetup()) {
  auto run = std::make_unique<Run>();
  StartModel(*run, setup);
  return run;
}

inline void StartMemoryScreen() {
  ::setenv("GRAPH_DRIVER", "memory", 1);
  ::unsetenv("GRAPH_TRACE");
  ::unsetenv("GRAPH_SCREENSHOT");
  std::int16_t driver = 0, mode = 0;
  graph::InitGraph(driver, mode, "");
}

// Tests that draw: graphics on the memory screen for the whole suite.
class DrawingTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartMemoryScreen(); }
  static void TearDownTestSuite() { graph::CloseGraph(); }
};

}  // namespace lamspec::testing_support
