#include "graphics/window.h"

#include <ctime>

#include "graphics/graph.h"
#include "runtime/environment.h"

namespace graph {
namespace {

constexpr std::int64_t kRepaintIntervalNs = 33'000'000;  // about 30 repaints a second
static_assert(ViewerProcess::kStartTimeoutMs == 2'000, "the note of a display that does not answer says 2 s");

}  // namespace

bool Window::Open(const Raster& screen, Message& why) {
  Close();
  if (rt::EnvSetting("DISPLAY") == nullptr && rt::EnvSetting("WAYLAND_DISPLAY") == nullptr) {
    why.Append("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return false;
  }
  Message reason;
  if (!viewer_.Start(ViewerProcess::Mode::kForWindow, reason)) {
    if (viewer_.Stalled()) {
      // Most likely a display that takes the connection and never answers.
      const char* display = rt::EnvSetting("DISPLAY");
      why.Append("none opened on the display ");
      AppendShown(why, display != nullptr ? display : rt::EnvSetting("WAYLAND_DISPLAY"));
      why.Append(" within 2 s");
    } else {
      why.Append(reason.View());
    }
    return false;
  }
  screen_ = &screen;
  open_ = true;
  end_wait_ = false;
  dirty_ = true;
  rt::console::SetInputWaitHook(this);
  Refresh(Now());
  return true;
}

void Window::Close() {
  if (!open_) return;
  rt::console::SetInputWaitHook(nullptr);
  viewer_.Stop();
  open_ = false;
}

bool Window::Service() {
  Refresh(Now());
  return end_wait_;
}

std::int64_t Window::Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

void Window::Refresh(std::int64_t now) {
  next_ = now + kRepaintIntervalNs;
  if (!viewer_.IsRunning()) return;
  if (dirty_) {
    screen_->PackTo(viewer_.Shared().screen);
    viewer_.Post(viewer::Kind::kRepaint);
    dirty_ = false;
  }
  Message lost;
  for (;;) {
    viewer::Packet packet;
    switch (viewer_.Next(packet)) {
      case ViewerProcess::Take::kNothing:
        return;
      case ViewerProcess::Take::kPacket:
        if (packet.kind == viewer::Kind::kEndWait) end_wait_ = true;
        if (packet.kind == viewer::Kind::kFailed) lost.Append(packet.text);
        break;
      case ViewerProcess::Take::kGone: {
        // The run goes on with the screen in memory; the wait for input
        // ends as it does when the window is closed.
        end_wait_ = true;
        Message note("the window was lost (");
        note.Append(lost.IsEmpty() ? "its viewer ended" : lost.View())
            .Append("); the run goes on with the screen in memory");
        ReportNotice(note.View());
        return;
      }
    }
  }
}

}  // namespace graph
