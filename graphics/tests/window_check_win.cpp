// The window of the Windows build under Wine on a virtual X display, run
// under xvfb-run (through wine-display-run.sh): it draws the sample picture
// into a window and reads the window's place on the desktop back as the
// display shows it; the window, the GRAPH_SCREENSHOT file and the
// GRAPH_TRACE replayed must all show the same pixels. Enter in the window
// and closing it (during the drawing) each end the wait for input;
// automatic detection opens a window; the window is gone after CloseGraph;
// a window destroyed under the library leaves the run on the screen in
// memory with one note. Prints "window check passed" and exits 0, or says
// what failed and exits 1. It never waits for anyone: a watchdog ends it
// should anything hang.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "graphics/graph.h"
#include "graphics/tests/helpers.h"
#include "graphics/tests/wic_png.h"
#include "runtime/console.h"
#include "testsupport/process.h"

namespace {

using graph::Rgb;

constexpr wchar_t kWindowClass[] = L"graph-screen";
constexpr wchar_t kTitle[] = L"graph_window_check";  // the program's name
constexpr char kLostNote[] =
    "graph: the window was lost (it was destroyed); the run goes on with the screen in memory\n";
// A pause longer than the window's time between two repaints while drawing.
constexpr DWORD kLongerThanARepaintMs = 50;
constexpr DWORD kWatchdogMs = 90'000;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "window check failed: %s\n", what.c_str());
  std::exit(1);
}

void StartWatchdog() {
  std::thread([] {
    Sleep(kWatchdogMs);
    std::fprintf(stderr, "window check failed: it hangs\n");
    std::_Exit(1);
  }).detach();
}

// Wine's first desktop belongs to the first program of the Wine session,
// which may well have had no display (the other tests run without one): the
// check takes a desktop of its own, which Wine makes on this display.
void OwnDesktop() {
  const HDESK desktop = CreateDesktopW(L"graph-window-check", nullptr, nullptr, 0, GENERIC_ALL, nullptr);
  if (desktop == nullptr || !SetThreadDesktop(desktop)) Fail("no desktop of its own");
}

// The virtual display has no window manager, which Wine's X11 driver waits
// for, two seconds each time, when a window it leaves to the manager goes
// away. Wine is told to leave this program's windows to no manager.
void NoWindowManager() {
  HKEY key = nullptr;
  const wchar_t* const name = L"Software\\Wine\\AppDefaults\\graph_window_check.exe\\X11 Driver";
  if (RegCreateKeyExW(HKEY_CURRENT_USER, name, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS ||
      RegSetValueExW(key, L"Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"N"), sizeof L"N") != ERROR_SUCCESS)
    Fail("cannot set Wine's X11 settings");
  RegCloseKey(key);
}

// Standard input becomes a pipe the check writes to.
HANDLE g_input = nullptr;

void InputFromPipe() {
  HANDLE read_end = nullptr;
  if (!CreatePipe(&read_end, &g_input, nullptr, 0)) Fail("no pipe for standard input");
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(read_end), _O_RDONLY | _O_BINARY);
  if (fd < 0 || _dup2(fd, 0) != 0) Fail("no pipe for standard input");
  _close(fd);
  SetStdHandle(STD_INPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(0)));
}

// One round of the wait, ended by a line that is already there: the window
// gets its messages handled and is repainted as the wait does it.
void ServiceOnce() {
  DWORD written = 0;
  if (!WriteFile(g_input, "\n", 1, &written, nullptr) || written != 1) Fail("cannot write to standard input");
  if (rt::console::ReadLine()) Fail("the wait for input failed");
}

// The wait with nothing on standard input: only the window can end it.
void WaitEndedByTheWindow() {
  if (rt::console::ReadLine()) Fail("the wait for input failed");
}

HWND OurWindow() { return FindWindowW(kWindowClass, kTitle); }

HWND StartWindow() {
  std::int16_t driver = graph::kDetect, mode = 0;
  graph::InitGraph(driver, mode, "");
  if (driver != graph::kWindow) Fail("no window was opened (driver " + std::to_string(driver) + ")");
  const HWND window = OurWindow();
  if (window == nullptr || !IsWindowVisible(window)) Fail("no window titled graph_window_check on the desktop");
  RECT client{};
  GetClientRect(window, &client);
  if (client.right != graph::kWidth || client.bottom != graph::kHeight)
    Fail("the window's inside is " + std::to_string(client.right) + " x " + std::to_string(client.bottom));
  return window;
}

// The window's inside as the desktop shows it, read from the screen.
std::vector<Rgb> Shown(HWND window) {
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = graph::kWidth;
  info.bmiHeader.biHeight = -graph::kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) Fail("no bitmap for a picture of the window");
  const HGDIOBJ before = SelectObject(memory, bitmap);
  const bool copied = BitBlt(memory, 0, 0, graph::kWidth, graph::kHeight, screen, origin.x, origin.y, SRCCOPY);
  GdiFlush();
  std::vector<Rgb> pixels;
  const auto* bgrx = static_cast<const std::uint8_t*>(bits);
  for (int i = 0; i < graph::kWidth * graph::kHeight; ++i, bgrx += 4) pixels.push_back({bgrx[2], bgrx[1], bgrx[0]});
  SelectObject(memory, before);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  if (!copied) Fail("the screen cannot be read");
  return pixels;
}

std::vector<Rgb> TheScreen() {
  std::vector<Rgb> pixels;
  for (int y = 0; y < graph::kHeight; ++y)
    for (int x = 0; x < graph::kWidth; ++x) pixels.push_back(graph::kPalette[graph::PixelAt(x, y)]);
  return pixels;
}

long Differences(const std::vector<Rgb>& a, const std::vector<Rgb>& b) {
  if (a.size() != b.size()) return -1;
  long n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// The screenshot file as pixels, checked to have the 16-colour palette.
std::vector<Rgb> Screenshot(const std::string& path) {
  testsupport::Picture picture;
  std::string why;
  if (!graph::testing::ReadPngWithWic(path, picture, why)) Fail("cannot read the screenshot: " + why);
  if (picture.width != graph::kWidth || picture.height != graph::kHeight || !picture.indexed ||
      picture.palette_size != graph::kColours)
    Fail("the screenshot is not a 640 x 480 picture with the 16 colours");
  std::vector<Rgb> pixels;
  for (std::size_t i = 0; i < picture.rgb.size(); i += 3)
    pixels.push_back({picture.rgb[i], picture.rgb[i + 1], picture.rgb[i + 2]});
  return pixels;
}

// Standard error into a file for a while, to read the library's notes.
class ErrorsToFile {
 public:
  explicit ErrorsToFile(const std::string& path) : path_(path), saved_(_dup(2)) {
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0600);
    if (saved_ < 0 || fd < 0 || _dup2(fd, 2) != 0) Fail("cannot catch standard error");
    _close(fd);
  }
  // Standard error back as it was; what was written meanwhile.
  std::string Stop() {
    _dup2(saved_, 2);
    _close(saved_);
    return testsupport::ReadFile(path_);
  }

 private:
  std::string path_;
  int saved_;
};

int Check() {
  StartWatchdog();
  NoWindowManager();
  OwnDesktop();
  rt::console::Start();
  InputFromPipe();
  const testsupport::TempDir dir;
  const std::string png = dir / "screen.png", trace = dir / "trace.txt";

  // The picture on the display, in the screenshot and in the trace.
  setenv("GRAPH_DRIVER", "window", 1);
  setenv("GRAPH_SCREENSHOT", png.c_str(), 1);
  setenv("GRAPH_TRACE", trace.c_str(), 1);
  const HWND window = StartWindow();
  graph::testing::DrawSamplePicture();
  const std::vector<Rgb> expected = TheScreen();
  std::vector<Rgb> shown;
  long differences = -1;
  for (int attempt = 0; attempt < 100 && differences != 0; ++attempt) {
    ServiceOnce();
    shown = Shown(window);
    differences = Differences(shown, expected);
    if (differences != 0) Sleep(20);
  }
  if (differences != 0) Fail("the window differs from the screen in " + std::to_string(differences) + " pixels");

  // Enter in the window ends the wait, with nothing on standard input.
  PostMessageW(window, WM_KEYDOWN, VK_RETURN, 0);
  WaitEndedByTheWindow();
  graph::CloseGraph();
  if (IsWindow(window) || OurWindow() != nullptr) Fail("the window is still there after CloseGraph");
  if (Differences(Screenshot(png), shown) != 0) Fail("the screenshot differs from the window");
  unsetenv("GRAPH_TRACE");
  unsetenv("GRAPH_SCREENSHOT");
  setenv("GRAPH_DRIVER", "memory", 1);
  std::string why;
  if (!graph::testing::ReplayTrace(trace, why)) Fail(why);
  if (graph::testing::CountDifferences(shown) != 0) Fail("the trace draws another picture");

  // Automatic detection finds the desktop. Closing the window while the
  // program draws is handled by the drawing; the window stays until
  // CloseGraph, and the wait ends as soon as it begins.
  unsetenv("GRAPH_DRIVER");
  const HWND second = StartWindow();
  PostMessageW(second, WM_CLOSE, 0, 0);
  Sleep(kLongerThanARepaintMs);
  graph::LineTo(100, 100);
  MSG message;
  if (PeekMessageW(&message, second, WM_CLOSE, WM_CLOSE, PM_NOREMOVE)) Fail("drawing does not serve the window");
  if (!IsWindow(second)) Fail("closing the window destroyed it before CloseGraph");
  WaitEndedByTheWindow();
  graph::CloseGraph();
  if (IsWindow(second)) Fail("the second window is still there after CloseGraph");

  // A window destroyed under the library: the run goes on in memory, with
  // one note, the wait ends at once and the screenshot is written.
  setenv("GRAPH_SCREENSHOT", png.c_str(), 1);
  const HWND third = StartWindow();
  ErrorsToFile errors(dir / "errors.txt");
  DestroyWindow(third);
  graph::testing::DrawSamplePicture();
  WaitEndedByTheWindow();
  graph::CloseGraph();
  const std::string notes = errors.Stop();
  if (notes != kLostNote) Fail("standard error after the loss: \"" + notes + "\"");
  if (graph::testing::CountDifferences(Screenshot(png)) != 0)
    Fail("the screenshot after the loss differs from the screen");

  std::printf("window check passed\n");
  return 0;
}

}  // namespace

int main() { return Check(); }
