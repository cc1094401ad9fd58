// The time from starting a program to its window's first frame with a
// picture on an X display: the program is started with its standard input
// a pipe held open (so that it waits), the window is seen when it is mapped,
// and its contents are read until a pixel is not black; then the program is
// ended. Each run gives one time; the median of the runs is printed.
//
//   first_frame RUNS PROGRAM [ARG]...     (DISPLAY names the display)
//
// Only for the benchmarks (bench/figures.sh): built where the X11
// development files are.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool HasPicture(Display* display, Window window) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool seen = false;
  for (int y = 0; y < image->height && !seen; ++y)
    for (int x = 0; x < image->width && !seen; ++x) seen = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
  XDestroyImage(image);
  return seen;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// One run: milliseconds to the first frame, or a negative number when none
// came within ten seconds.
double OneRun(Display* display, char** command) {
  int input[2];
  if (pipe(input) != 0) return -1;
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(input[0], 0);
    close(input[0]);
    close(input[1]);
    if (freopen("/dev/null", "w", stdout) == nullptr || freopen("/dev/null", "w", stderr) == nullptr) _exit(127);
    execvp(command[0], command);
    _exit(127);
  }
  close(input[0]);
  double ms = -1;
  std::vector<Window> mapped;
  while (Clock::now() - start < std::chrono::seconds(10) && ms < 0) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify) mapped.push_back(event.xmap.window);
    }
    for (const Window w : mapped) {
      if (HasPicture(display, w)) {
        ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        break;
      }
    }
    if (ms < 0) usleep(mapped.empty() ? 100 : 200);
  }
  close(input[1]);  // the program's wait for input ends
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  XSync(display, True);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_frame RUNS PROGRAM [ARG]...\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || runs < 1) {
    std::fprintf(stderr, "first_frame: no display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double ms = OneRun(display, argv + 2);
    if (ms < 0) {
      std::fprintf(stderr, "first_frame: no frame from %s\n", argv[2]);
      return 1;
    }
    times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  std::printf("%.2f\n", times[times.size() / 2]);
  return 0;
}
