// The program's side of graph-viewer (protocol.h): finding and starting it,
// the memory shared with it, the packets either way, and ending it. The
// viewer is found at GRAPH_VIEWER when that is set (and the program runs
// with no more privileges than its caller: a set-user-ID copy never starts a
// program its caller names), and otherwise at GRAPH_VIEWER_FROM_BINDIR (a
// path set by the build) from the folder of the running program.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

#include "runtime/message.h"
#include "viewer/protocol.h"

namespace viewer {

class Client {
 public:
  enum class Mode { kForWindow, kForTerminal, kForPng, kForFigure };

  // A viewer gets this long to say it is ready (its window open, its
  // library loaded); one that takes longer, such as one waiting for a
  // display that never answers, is given up and killed.
  static constexpr int kStartTimeoutMs = 2'000;

  // Starts the viewer for `mode` and waits until it is ready. On failure
  // (no viewer, no window, no library, no answer in time) `why` says what
  // went wrong and no viewer is left running.
  [[nodiscard]] bool Start(Mode mode, rt::Message& why);
  // True when the viewer was given up since the last Start because it did
  // not answer in time.
  bool Stalled() const { return stalled_; }
  // True when the last Start found no viewer it could start (none at its
  // place, or one that is not a program).
  bool Missing() const { return missing_; }
  // Ends the viewer: its window, if any, is gone when this returns. A viewer
  // that does not end when told is killed.
  void Stop();
  bool IsRunning() const { return pid_ > 0; }

  // The memory shared with the running viewer.
  viewer::Shared& Shared() { return *shared_; }
  // The reply of `size` bytes (as Request returned it) in the shared memory.
  std::string_view Reply(std::size_t size) const { return {RoomOf(*shared_), size}; }
  // The room after Shared, for a request's bytes and the reply's.
  char* Room() { return RoomOf(*shared_); }

  // Sends a packet of `kind` without waiting; one that finds the viewer
  // busy is dropped (a repaint is all it can be).
  void Post(Kind kind);
  // Takes the next packet from the viewer, if one is there, without
  // waiting. A viewer found gone is stopped.
  enum class Take { kNothing, kPacket, kGone };
  Take Next(Packet& packet);
  // Sends `request` and waits for its answer: the size of the reply in the
  // shared memory, or 0 with `why`.
  [[nodiscard]] std::size_t Request(const Packet& request, rt::Message& why);

 private:
  // Waits at most `timeout_ms` for a packet; false when none came (the
  // viewer is then killed) or the viewer went away (it is then stopped).
  [[nodiscard]] bool Receive(Packet& packet, int timeout_ms, rt::Message& why);
  // Ends the viewer, at once or after a grace time to end by itself.
  void End(bool at_once);

  pid_t pid_ = -1;
  int socket_ = -1;
  viewer::Shared* shared_ = nullptr;
  std::size_t room_ = 0;
  bool stalled_ = false;
  bool missing_ = false;
};

}  // namespace viewer
