// Tests that start the graphics viewer start the one this build made: a
// test program is not where a program finds its viewer, so it names it.
// Included by the test programs that are given GRAPH_VIEWER_BINARY.
#pragma once

#include <cstdlib>

namespace testsupport {

#ifdef GRAPH_VIEWER_BINARY
inline const bool kBuiltViewerNamed = ::setenv("GRAPH_VIEWER", GRAPH_VIEWER_BINARY, 1) == 0;
#endif

}  // namespace testsupport
