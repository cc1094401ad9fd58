// Shared set-up of the model tests: the program-wide state as a fresh run
// holds it, and graphics on the memory screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "graphics/graph.h"
#include "lamspec/measure.h"
#include "lamspec/model.h"

namespace lamspec::testing_support {

// Zero-filled lists and table, as at program start, then the model's start.
inline void StartFreshModel() {
  TrueComponents = ComponentList{};
  FittedComponents = ComponentList{};
  for (ElementRow& row : ElementTable) row = ElementRow{};
  ElementCount = 0;
  MeasuredPoints.Count = 0;
  RandomState = 0;
  StartModel();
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
