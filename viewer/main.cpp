// graph-viewer: the viewer of the graphics library and of the figure,
// started by a program that draws (protocol.h tells how they work together):
//   graph-viewer window TITLE   a window showing the shared screen
//   graph-viewer terminal       terminal pictures of it, on request
//   graph-viewer png            PNG files of it, on request
//   graph-viewer figure         PDF and PNG files of figures, on request
// It ends when the program closes its socket, and after a failed start.
// Exit codes: 0 when told to end, 1 after a failed start, 2 on a wrong
// command line, 3 when the window's display was lost.
#include <poll.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string_view>

#include "viewer/cairo_figure.h"
#include "viewer/chafa_picture.h"
#include "viewer/png.h"
#include "viewer/protocol.h"
#include "viewer/sdl_window.h"

namespace viewer {
namespace {

constexpr int kExitFailedStart = 1;
constexpr int kExitUsage = 2;
constexpr int kExitDisplayLost = 3;
constexpr int kEventIntervalMs = 15;  // how often the window's events are looked at

// The shared screen with one colour number a byte, as the window, the
// picture and the encoder take it.
std::uint8_t g_pixels[kWidth * kHeight];

void Reply(Kind kind, std::string_view text = {}, std::uint64_t size = 0) {
  Packet packet{};
  packet.kind = kind;
  packet.size = size;
  const std::string_view shown = text.substr(0, sizeof packet.text - 1);
  std::copy(shown.begin(), shown.end(), packet.text);
  while (send(kSocketFd, &packet, sizeof packet, MSG_NOSIGNAL) < 0 && errno == EINTR) {
  }
}

// Safe where Xlib calls it, in the middle of anything: send(2), _exit(2).
[[noreturn]] void DisplayLost(const char* why) {
  Reply(Kind::kFailed, why);
  _exit(kExitDisplayLost);
}

int ShowWindow(Shared& shared, const char* title) {
  SdlWindow window;
  SdlWindow::OnDisplayLost(DisplayLost);
  rt::Message why;
  UnpackScreen(shared.screen, g_pixels);
  if (!window.Open(g_pixels, title, why)) {
    Reply(Kind::kFailed, why.View());
    return kExitFailedStart;
  }
  Reply(Kind::kReady);
  for (;;) {
    pollfd socket{kSocketFd, POLLIN, 0};
    poll(&socket, 1, kEventIntervalMs);
    for (;;) {
      Packet packet;
      const ssize_t n = recv(kSocketFd, &packet, sizeof packet, MSG_DONTWAIT);
      if (n > 0) {
        if (packet.kind == Kind::kRepaint) {
          UnpackScreen(shared.screen, g_pixels);
          window.Repaint();
        }
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) break;
      window.Close();  // the program has closed its end
      return 0;
    }
    if (window.Service()) Reply(Kind::kEndWait);
  }
}

// Answers requests for pictures, PNG files and figures, with replies of at
// most `room` bytes, until the program closes its end.
int Serve(Shared& shared, std::size_t room) {
  for (;;) {
    Packet request;
    const ssize_t n = recv(kSocketFd, &request, sizeof request, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    rt::Message why;
    std::size_t size = 0;
    UnpackScreen(shared.screen, g_pixels);
    if (request.kind == Kind::kPicture) {
      const int captions = shared.caption_count < 0           ? 0
                           : shared.caption_count > kCaptions ? kCaptions
                                                              : shared.caption_count;
      const Cells& c = request.cells;
      size = DrawPicture(RoomOf(shared), room, g_pixels, shared.captions, captions, request.form, c.columns, c.rows,
                         c.cell_width, c.cell_height, why);
    } else if (request.kind == Kind::kEncode) {
      size = EncodePng(g_pixels, kWidth, kHeight, RoomOf(shared), room, why);
    } else if (request.kind == Kind::kFigure && request.size <= room) {
      size = DrawFigure(RoomOf(shared), request.size, room, why);
    } else {
      why.Append("not a request");
    }
    if (size > 0)
      Reply(Kind::kDone, {}, size);
    else
      Reply(Kind::kFailed, why.View());
  }
}

}  // namespace
}  // namespace viewer

#ifdef __SANITIZE_ADDRESS__
// Memory that libraries keep until the process ends: the desktop's session
// bus library, which SDL brings in for the window, and the font
// configuration cache cairo fills for the figure's text. None of it is the
// viewer's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libfontconfig.so\n"; }
// Quietly: the viewer's standard error is the program's.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

int main(int argc, char** argv) {
  using namespace viewer;
  // The viewer lives as long as its socket: the keys that stop or suspend
  // the program in its terminal reach the program, which ends the viewer.
  for (const int s : {SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGPIPE}) std::signal(s, SIG_IGN);
  const std::string_view mode = argc >= 2 ? argv[1] : "";
  const bool window = mode == kWindowMode && argc == 3;
  if (!window && !((mode == kTerminalMode || mode == kPngMode || mode == kFigureMode) && argc == 2)) {
    static constexpr std::string_view kUsage =
        "usage: graph-viewer window TITLE | terminal | png | figure  (started by the graphics library)\n";
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, kUsage.data(), kUsage.size());
    return kExitUsage;
  }
  // The program's first packet names the memory shared with it.
  Packet memory{};
  ssize_t n;
  while ((n = recv(kSocketFd, &memory, sizeof memory, 0)) < 0 && errno == EINTR) {
  }
  if (n <= 0) return kExitFailedStart;  // the program has gone already
  void* mapped = memory.kind == Kind::kMemory ? shmat(memory.memory, nullptr, 0) : reinterpret_cast<void*>(-1);
  shmid_ds segment{};
  if (mapped != reinterpret_cast<void*>(-1) &&
      (shmctl(memory.memory, IPC_STAT, &segment) != 0 || segment.shm_segsz < sizeof(Shared))) {
    shmdt(mapped);
    mapped = reinterpret_cast<void*>(-1);
  }
  if (mapped == reinterpret_cast<void*>(-1)) {
    Reply(Kind::kFailed, "the viewer found no shared memory");
    return kExitFailedStart;
  }
  Shared& shared = *static_cast<Shared*>(mapped);
  if (window) return ShowWindow(shared, argv[2]);
  rt::Message why;
  const bool loaded = mode == kTerminalMode ? LoadChafa(why) : mode == kFigureMode ? LoadCairo(why) : LoadPng(why);
  if (!loaded) {
    Reply(Kind::kFailed, why.View());
    return kExitFailedStart;
  }
  Reply(Kind::kReady);
  return Serve(shared, RoomIn(segment.shm_segsz));
}
