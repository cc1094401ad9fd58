// Shared set-up of the model tests: a run as a fresh program starts it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "model/run.h"

namespace lamspec::testing_support {

// A fresh run of the built-in setup (Cu and Ni at 1000, generator state 0),
// its model started. A run is large: it lives on the heap in the tests.
inline std::unique_ptr<Run> BuiltInRun(const ModelSetup& setup = BuiltInSetup()) {
  auto run = std::make_unique<Run>();
  StartModel(*run, setup);
  return run;
}

// The point of a two-component fit: the K-alpha and K-beta amplitudes of
// component 1, then of component 2.
inline simplex::ParamVector Point(double a1, double b1, double a2, double b2) {
  simplex::ParamVector p;
  p[1] = a1;
  p[2] = b1;
  p[3] = a2;
  p[4] = b2;
  return p;
}

}  // namespace lamspec::testing_support
