// The program's side of graph-viewer (graphics/viewer/protocol.h): finding
// and starting it, the memory shared with it, the packets either way, and
// ending it. The viewer is found at GRAPH_VIEWER when that is set, and
// otherwise at GRAPH_VIEWER_FROM_BINDIR (a path set by the build) from the
// folder of the running program.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "graphics/fault.h"
#include "graphics/viewer/protocol.h"

namespace graph {

class ViewerProcess {
 public:
  enum class Mode { kForWindow, kForTerminal, kForPng, kForFigure };

  // Starts the viewer for `mode` and waits until it is ready. On failure
  // (no viewer, no window, no library) `why` says what went wrong and no
  // viewer is left running.
  bool Start(Mode mode, Message& why);
  // Ends the viewer: its window, if any, is gone when this returns. A viewer
  // that does not end when told is killed.
  void Stop();
  bool IsRunning() const { return pid_ > 0; }

  // The memory shared with the running viewer.
  viewer::Shared& Shared() { return *shared_; }

  // Sends a packet of `kind` without waiting; one that finds the viewer
  // busy is dropped (a repaint is all it can be).
  void Post(viewer::Kind kind);
  // Takes the next packet from the viewer, if one is there, without
  // waiting. A viewer found gone is stopped.
  enum class Take { kNothing, kPacket, kGone };
  Take Next(viewer::Packet& packet);
  // Sends `request` and waits for its answer: the size of the bytes in the
  // shared output, or 0 with `why`.
  std::size_t Request(const viewer::Packet& request, Message& why);

 private:
  // Waits at most `timeout_ms` for a packet; false when none came, or the
  // viewer went away (it is then stopped).
  bool Receive(viewer::Packet& packet, int timeout_ms, Message& why);

  pid_t pid_ = -1;
  int socket_ = -1;
  viewer::Shared* shared_ = nullptr;
};

}  // namespace graph
