#include "graphics/window.h"

#include <ctime>

#include "graphics/graph.h"
#include "runtime/environment.h"

namespace graph {
namespace {

constexpr std::int64_t kRepaintIntervalNs = 33'000'000;  // about 30 repaints a second

}  // namespace

bool Window::Open(const Raster& screen, Message& why) {
  Close();
  if (rt::EnvSetting("DISPLAY") == nullptr && rt::EnvSetting("WAYLAND_DISPLAY") == nullptr) {
    why.Append("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return false;
  }
  if (!viewer_.Start(ViewerProcess::Mode::kForWindow, why)) return false;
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
    screen_->CopyTo(viewer_.Shared().screen);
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
