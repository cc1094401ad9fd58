// A stand-in for graph-viewer, for the tests of how the library copes with
// a viewer that goes wrong. What it does follows GRAPH_FAKE_VIEWER:
//   ready-then-exit  says it is ready, then ends at once
//   silent           never answers, and waits until it is killed
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "viewer/protocol.h"

int main() {
  using namespace viewer;
  const char* how = std::getenv("GRAPH_FAKE_VIEWER");
  if (how != nullptr && std::strcmp(how, "silent") == 0) {
    for (;;) pause();
  }
  Packet memory{};
  if (recv(kSocketFd, &memory, sizeof memory, 0) <= 0) return 1;  // as a viewer takes its memory
  Packet ready{};
  ready.kind = Kind::kReady;
  return send(kSocketFd, &ready, sizeof ready, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof ready) ? 0 : 1;
}
