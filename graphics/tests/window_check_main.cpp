// The window on a real (virtual) X display, checked from outside:
//   graph_window_check XWD
// run under xvfb-run. It draws the sample picture into a window, takes a
// picture of the window with xwd, and checks that the window, the
// GRAPH_SCREENSHOT file and the GRAPH_TRACE replayed all show the same
// pixels; that Enter pressed in the window and closing the window each end
// the wait for input; that automatic detection opens a window when there is
// a display; and that the window is gone after CloseGraph. Prints
// "window check passed" and exits 0, or says what failed and exits 1. Its
// pictures go to a scratch folder, which a failed check leaves behind. It
// never waits for anyone: an alarm ends it should anything hang.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/graph.h"
#include "graphics/tests/helpers.h"
#include "graphics/tests/x11_window.h"
#include "runtime/console.h"
#include "testsupport/process.h"

namespace {

using graph::Rgb;

constexpr unsigned kWatchdogSeconds = 90;

const testsupport::TempDir* g_scratch = nullptr;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "window check failed: %s\n", what.c_str());
  if (g_scratch != nullptr) std::fprintf(stderr, "its pictures are in %s\n", g_scratch->Path().c_str());
  std::exit(1);  // leaves the scratch folder behind
}

// --- Finding the window on the display ------------------------------------

// The program's window; it is named after the program.
::Window OurWindow(Display* display) {
  XSync(display, False);
  return graph::testing::FindByName(display, DefaultRootWindow(display), program_invocation_short_name);
}

// --- The wait for input ----------------------------------------------------

// Standard input becomes a pipe the check writes to.
int g_input = -1;

void InputFromPipe() {
  int ends[2];
  if (pipe(ends) != 0 || dup2(ends[0], STDIN_FILENO) < 0) Fail("no pipe for standard input");
  close(ends[0]);
  g_input = ends[1];
}

// One round of the wait, ended at once by a line that is already there: the
// window gets its events handled and is repainted as the wait does it.
void ServiceOnce() {
  if (write(g_input, "\n", 1) != 1) Fail("cannot write to standard input");
  if (rt::console::ReadLine()) Fail("the wait for input failed");
}

// --- Taking a picture of the window ----------------------------------------

struct Capture {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
};

std::uint32_t Be32(const std::string& d, std::size_t at) {
  const auto byte = [&d](std::size_t i) { return std::uint32_t{static_cast<unsigned char>(d[i])}; };
  return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
}

std::uint8_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1u)) ++shift;
  const std::uint32_t max = mask >> shift;
  return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255u / max);
}

// Reads an xwd picture of a true-colour window.
bool ReadXwd(const std::string& path, Capture& out, std::string& why) {
  const std::string d = testsupport::ReadFile(path);
  if (d.size() < 100) return why = "no xwd header", false;
  const std::uint32_t header_size = Be32(d, 0), version = Be32(d, 4), format = Be32(d, 8);
  const std::uint32_t width = Be32(d, 16), height = Be32(d, 20), byte_order = Be32(d, 28);
  const std::uint32_t bits_per_pixel = Be32(d, 44), bytes_per_line = Be32(d, 48), visual_class = Be32(d, 52);
  const std::uint32_t red = Be32(d, 56), green = Be32(d, 60), blue = Be32(d, 64), ncolors = Be32(d, 76);
  if (version != 7 || format != 2) return why = "not a ZPixmap xwd file", false;
  if (visual_class != 4 && visual_class != 5) return why = "not a true-colour visual", false;
  if (bits_per_pixel != 32 && bits_per_pixel != 24 && bits_per_pixel != 16) return why = "unusual pixel size", false;
  const std::size_t data = std::size_t{header_size} + std::size_t{ncolors} * 12;
  if (d.size() < data + std::size_t{bytes_per_line} * height) return why = "xwd file cut short", false;
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.pixels.clear();
  const std::uint32_t bytes = bits_per_pixel / 8;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = data + std::size_t{y} * bytes_per_line + std::size_t{x} * bytes;
      std::uint32_t pixel = 0;
      for (std::uint32_t k = 0; k < bytes; ++k) {
        const std::uint32_t b = static_cast<unsigned char>(d[at + k]);
        pixel |= byte_order == 0 ? b << (8 * k) : b << (8 * (bytes - 1 - k));
      }
      out.pixels.push_back({Channel(pixel, red), Channel(pixel, green), Channel(pixel, blue)});
    }
  return true;
}

// The display and its credentials come from this program's environment.
bool RunXwd(const std::string& xwd, ::Window window, const std::string& out) {
  char id[32];  // "0x" and at most 16 hex digits
  std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(window));
  testsupport::RunOptions options;
  options.args = {"-silent", "-nobdrs", "-id", id, "-out", out};
  for (char** entry = environ; *entry != nullptr; ++entry) options.env.emplace_back(*entry);
  return testsupport::Run(xwd, options).exit_code == 0;
}

long Differences(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
  if (a.size() != b.size()) return -1;
  long n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// --- Events sent to the window as a desktop would ------------------------

void PressEnter(Display* display, ::Window window) {
  XKeyEvent key{};
  key.display = display;
  key.window = window;
  key.root = DefaultRootWindow(display);
  key.time = CurrentTime;
  key.same_screen = True;
  key.keycode = XKeysymToKeycode(display, XK_Return);
  for (const int type : {KeyPress, KeyRelease}) {
    key.type = type;
    XEvent event{};
    event.xkey = key;
    XSendEvent(display, window, True, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event);
  }
  XFlush(display);
}

void AskToClose(Display* display, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
}

::Window StartWindow(Display* display) {
  std::int16_t driver = graph::kDetect, mode = 0;
  graph::InitGraph(driver, mode, "");
  if (driver != graph::kWindow) Fail("no window was opened (driver " + std::to_string(driver) + ")");
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (const ::Window w = OurWindow(display)) return w;
    ServiceOnce();
    usleep(10'000);
  }
  Fail("the window does not appear on the display");
}

}  // namespace

int main(int argc, char** argv) {
  alarm(kWatchdogSeconds);
  if (argc != 2) Fail("usage: graph_window_check XWD");
  const std::string xwd = argv[1];
  const testsupport::TempDir dir;
  g_scratch = &dir;
  const std::string png = dir / "screen.png", trace = dir / "trace.txt", picture = dir / "window.xwd";
  rt::console::Start();
  InputFromPipe();
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) Fail("cannot reach the X display");

  setenv("GRAPH_DRIVER", "window", 1);
  setenv("GRAPH_SCREENSHOT", png.c_str(), 1);
  setenv("GRAPH_TRACE", trace.c_str(), 1);
  const ::Window window = StartWindow(display);
  graph::testing::DrawSamplePicture();

  // The window shows the screen: wait (briefly) until xwd sees the picture.
  std::vector<Rgb> expected;
  for (int y = 0; y < graph::kHeight; ++y)
    for (int x = 0; x < graph::kWidth; ++x) expected.push_back(graph::kPalette[graph::PixelAt(x, y)]);
  Capture shown;
  std::string why;
  long differences = -1;
  for (int attempt = 0; attempt < 100 && differences != 0; ++attempt) {
    ServiceOnce();
    if (!RunXwd(xwd, window, picture)) Fail("xwd could not take a picture of the window");
    if (!ReadXwd(picture, shown, why)) Fail("cannot read xwd's picture: " + why);
    if (shown.width != graph::kWidth || shown.height != graph::kHeight)
      Fail("the window is " + std::to_string(shown.width) + " x " + std::to_string(shown.height));
    differences = Differences(shown.pixels, expected);
    if (differences != 0) usleep(50'000);
  }
  if (differences != 0) Fail("the window differs from the screen in " + std::to_string(differences) + " pixels");

  // Enter in the window ends the wait, with nothing on standard input.
  PressEnter(display, window);
  if (rt::console::ReadLine()) Fail("the wait for input failed");
  graph::CloseGraph();
  if (OurWindow(display) != 0) Fail("the window is still there after CloseGraph");

  // The screenshot file shows what the window showed.
  graph::testing::PngPicture file;
  if (!graph::testing::ReadPng(png, file, why)) Fail("cannot read the screenshot: " + why);
  if (Differences(file.pixels, shown.pixels) != 0) Fail("the screenshot differs from the window");

  // So does the trace, drawn again into memory.
  unsetenv("GRAPH_TRACE");
  unsetenv("GRAPH_SCREENSHOT");
  setenv("GRAPH_DRIVER", "memory", 1);
  if (!graph::testing::ReplayTrace(trace, why)) Fail(why);
  if (graph::testing::CountDifferences(shown.pixels) != 0) Fail("the trace draws another picture");

  // Closing the window ends the wait too. (Automatic detection finds the
  // display this time.)
  unsetenv("GRAPH_DRIVER");
  const ::Window second = StartWindow(display);
  AskToClose(display, second);
  if (rt::console::ReadLine()) Fail("the wait for input failed");
  graph::CloseGraph();
  if (OurWindow(display) != 0) Fail("the second window is still there after CloseGraph");

  XCloseDisplay(display);
  std::printf("window check passed\n");
  return 0;
}
