// The state two minimisers hold, compared bit for bit: everything a run
// leaves that a caller can read. For the tests of the minimiser's two loops
// and of the fit's shortcuts.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "simplex/simplex.h"

namespace simplex::testing_support {

template <typename T>
bool SameBits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline testing::AssertionResult SameState(const SimplexMinimizer& a, const SimplexMinimizer& b) {
  const auto differ = [](const char* what) { return testing::AssertionFailure() << what << " differs"; };
  if (a.ParamCount() != b.ParamCount()) return differ("the parameter count");
  if (a.Evaluations() != b.Evaluations())
    return differ("the evaluation count") << ": " << a.Evaluations() << " against " << b.Evaluations();
  if (a.Iterations() != b.Iterations())
    return differ("the iteration count") << ": " << a.Iterations() << " against " << b.Iterations();
  if (a.EndedBy() != b.EndedBy()) return differ("the end");
  if (!SameBits(a.BestPoint(), b.BestPoint())) return differ("the best point");
  if (!SameBits(a.BestValue(), b.BestValue())) return differ("the best value");
  if (!SameBits(a.Spread(), b.Spread())) return differ("the spread");
  if (!SameBits(a.LastPoint(), b.LastPoint())) return differ("the last point");
  if (!SameBits(a.LastValue(), b.LastValue())) return differ("the last value");
  // The simplex, once built; the vertex values, once evaluated.
  const int vertices = a.EndedBy() == RunEnd::kBadParamCount ? 0 : a.ParamCount() + 1;
  for (int i = 1; i <= vertices; ++i) {
    if (!SameBits(a.Vertex(i), b.Vertex(i))) return differ("a vertex") << ": vertex " << i;
    if (a.Iterations() > 0 && !SameBits(a.VertexValue(i), b.VertexValue(i)))
      return differ("a vertex value") << ": vertex " << i;
  }
  return testing::AssertionSuccess();
}

}  // namespace simplex::testing_support
