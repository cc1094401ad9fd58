// A stand-in for graph-viewer, for the tests of how the library copes with
// a viewer that goes wrong. What it does follows GRAPH_FAKE_VIEWER:
//   ready-then-exit  says it is ready, then ends at once
//   silent           never answers, and waits until it is killed
//   silent-parent    the same, with a child of its own that waits too and
//                    whose process id it writes to GRAPH_FAKE_VIEWER_CHILD
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "viewer/protocol.h"

int main() {
  using namespace viewer;
  const char* how = std::getenv("GRAPH_FAKE_VIEWER");
  if (how != nullptr && std::strcmp(how, "silent") == 0) {
    for (;;) pause();
  }
  if (how != nullptr && std::strcmp(how, "silent-parent") == 0) {
    const pid_t child = fork();
    if (child == 0) {
      for (;;) pause();
    }
    if (FILE* file = std::fopen(std::getenv("GRAPH_FAKE_VIEWER_CHILD"), "w")) {
      std::fprintf(file, "%d\n", static_cast<int>(child));
      std::fclose(file);
    }
    for (;;) pause();
  }
  Packet memory{};
  if (recv(kSocketFd, &memory, sizeof memory, 0) <= 0) return 1;  // as a viewer takes its memory
  Packet ready{};
  ready.kind = Kind::kReady;
  return send(kSocketFd, &ready, sizeof ready, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof ready) ? 0 : 1;
}
