// The window of graph-viewer: the screen is handed to the viewer, which
// repaints the window whenever the desktop asks for it; Enter and closing
// the window come back as packets.
#include "graphics/window.h"
#include "runtime/clock.h"
#include "runtime/environment.h"
#include "viewer/client.h"

namespace graph {
namespace {

constexpr std::int64_t kRepaintIntervalNs = 33'000'000;  // about 30 repaints a second
static_assert(viewer::Client::kStartTimeoutMs == 2'000, "the note of a display that does not answer says 2 s");

// The viewer that holds the window, and how the last Open failed.
viewer::Client g_viewer;
bool g_stalled = false;
bool g_without_viewer = false;

}  // namespace

bool Window::Stalled() const { return g_stalled; }
bool Window::WithoutViewer() const { return g_without_viewer; }
bool Window::Shows() const { return open_ && g_viewer.IsRunning(); }

bool Window::OpenOwn(Message& why) {
  g_stalled = g_without_viewer = false;
  if (rt::EnvSetting("DISPLAY") == nullptr && rt::EnvSetting("WAYLAND_DISPLAY") == nullptr) {
    why.Append("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return false;
  }
  Message reason;
  if (!g_viewer.Start(viewer::Client::Mode::kForWindow, reason)) {
    g_stalled = g_viewer.Stalled();
    g_without_viewer = g_viewer.Missing();
    if (g_stalled) {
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
  return true;
}

void Window::CloseOwn() { g_viewer.Stop(); }

bool Window::Service() {
  Refresh(Now());
  return end_wait_;
}

std::int64_t Window::Now() { return rt::CoarseNow(); }

void Window::Refresh(std::int64_t now) {
  next_ = now + kRepaintIntervalNs;
  if (!g_viewer.IsRunning()) return;
  if (dirty_) {
    screen_->PackTo(g_viewer.Shared().screen);
    g_viewer.Post(viewer::Kind::kRepaint);
    dirty_ = false;
  }
  Message lost;
  for (;;) {
    viewer::Packet packet;
    switch (g_viewer.Next(packet)) {
      case viewer::Client::Take::kNothing:
        return;
      case viewer::Client::Take::kPacket:
        if (packet.kind == viewer::Kind::kEndWait) end_wait_ = true;
        if (packet.kind == viewer::Kind::kFailed) lost.Append(packet.text);
        break;
      case viewer::Client::Take::kGone: {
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
