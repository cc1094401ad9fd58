// The window on Windows: made with the system's GDI and served from the
// drawing calls and from the console's wait for input, which pump its
// messages. The console reads a pipe at once and a console as soon as it has
// any event, so during that wait the window waits here, serving its
// messages, until standard input holds something to read (a pipe has bytes
// or is closed, a console has Enter among its keys; any other kind at once).
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "graphics/raster.h"
#include "graphics/window.h"

namespace graph {
namespace {

constexpr wchar_t kClassName[] = L"graph-screen";
// A window of fixed size: a caption with the system menu and minimising.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr std::int64_t kRepaintIntervalMs = 33;  // about 30 repaints a second
// While the final wait has nothing to read, the window looks at standard
// input this often (a message wakes it at once).
constexpr DWORD kInputPollMs = 15;
// The console's input events looked at in one go for an Enter.
constexpr DWORD kConsoleEventsPeeked = 128;

// The screen as GDI reads it: one byte a pixel, rows top to bottom (a
// negative height), colour numbers into the standard palette.
struct ScreenBitmap {
  BITMAPINFOHEADER header;
  RGBQUAD colours[kColours];
};

constexpr ScreenBitmap MakeScreenBitmap() {
  ScreenBitmap b{};
  b.header.biSize = sizeof b.header;
  b.header.biWidth = kWidth;
  b.header.biHeight = -kHeight;
  b.header.biPlanes = 1;
  b.header.biBitCount = 8;
  b.header.biCompression = BI_RGB;
  b.header.biClrUsed = kColours;
  for (int i = 0; i < kColours; ++i) b.colours[i] = {kPalette[i].b, kPalette[i].g, kPalette[i].r, 0};
  return b;
}

constexpr ScreenBitmap kBitmap = MakeScreenBitmap();

// The window's own state, which its window procedure keeps up to date.
struct {
  HWND hwnd = nullptr;             // null once the window is gone
  const Raster* screen = nullptr;  // what it shows
  bool closing = false;            // Close is destroying it
  bool lost = false;               // destroyed by anything but Close, not yet reported
  bool end_wait = false;           // Enter was pressed in it, or it was asked to close
  std::int64_t interval = 0;       // between two repaints during drawing, in counter ticks
} g_window;

// The program's file name without its folder and without ".exe".
const wchar_t* ProgramName() {
  static wchar_t path[32768];  // the longest path Windows has
  const DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
  if (n == 0 || n >= sizeof path / sizeof path[0]) return L"graph";
  wchar_t* name = path;
  for (wchar_t* p = path; *p != L'\0'; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  const std::size_t length = std::wcslen(name);
  if (length > 4 && _wcsicmp(name + length - 4, L".exe") == 0) name[length - 4] = L'\0';
  return name;
}

void AppendWindowsError(Message& why, const char* what, DWORD error) {
  char text[96];
  std::snprintf(text, sizeof text, "%s (Windows error %lu)", what, static_cast<unsigned long>(error));
  why.Append(text);
}

// Whether the console's pending input holds an Enter. Events other than
// keys (focus, mouse, size), which a line read skips anyway, are taken out
// while they come first, so that they do not make the console look ready.
bool ConsoleHasEnter(HANDLE in) {
  INPUT_RECORD events[kConsoleEventsPeeked];
  DWORD n = 0;
  for (;;) {
    if (!PeekConsoleInputW(in, events, kConsoleEventsPeeked, &n)) return true;
    if (n == 0 || events[0].EventType == KEY_EVENT) break;
    ReadConsoleInputW(in, events, 1, &n);
  }
  if (n == kConsoleEventsPeeked) return true;  // a long line: let the console read it
  for (DWORD i = 0; i < n; ++i) {
    const KEY_EVENT_RECORD& key = events[i].Event.KeyEvent;
    if (events[i].EventType == KEY_EVENT && key.bKeyDown && key.wVirtualKeyCode == VK_RETURN) return true;
  }
  return false;
}

// Whether a read of standard input would return without waiting: a pipe
// that has bytes or whose writer has gone, a console with a line typed, and
// anything else (a file, NUL, no standard input at all).
bool InputReady() {
  const auto in = reinterpret_cast<HANDLE>(_get_osfhandle(0));
  if (reinterpret_cast<intptr_t>(in) <= 0) return true;
  DWORD mode = 0;
  if (GetConsoleMode(in, &mode)) return ConsoleHasEnter(in);
  if (GetFileType(in) != FILE_TYPE_PIPE) return true;
  DWORD available = 0;
  return !PeekNamedPipe(in, nullptr, 0, nullptr, &available, nullptr) || available > 0;
}

// The screen in the window, with one byte a pixel, which GDI reads: the
// screen is unpacked into it for each paint.
void Paint(HWND hwnd) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(hwnd, &paint);
  static std::uint8_t shown[Raster::kBytes];
  g_window.screen->CopyTo(shown);
  StretchDIBits(dc, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, shown, reinterpret_cast<const BITMAPINFO*>(&kBitmap),
                DIB_RGB_COLORS, SRCCOPY);
  EndPaint(hwnd, &paint);
}

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (hwnd != g_window.hwnd) return DefWindowProcW(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_PAINT:
      Paint(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the picture covers all of the window
    case WM_KEYDOWN:
      if (wparam == VK_RETURN) g_window.end_wait = true;  // the main Enter and the keypad's
      break;
    case WM_CLOSE:
      g_window.end_wait = true;  // the window stays until CloseGraph
      return 0;
    case WM_DESTROY:
      g_window.hwnd = nullptr;
      if (!g_window.closing) {
        g_window.lost = true;
        g_window.end_wait = true;
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

bool Window::Stalled() const { return false; }  // the window is the program's own: no viewer to wait for
bool Window::WithoutViewer() const { return false; }
bool Window::Shows() const { return open_ && g_window.hwnd != nullptr; }

bool Window::OpenOwn(Message& why) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = WindowProcedure;
    c.hInstance = instance;
    c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    c.lpszClassName = kClassName;
    if (RegisterClassExW(&c) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
      AppendWindowsError(why, "its window class was refused", GetLastError());
      return false;
    }
    registered = true;
  }
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  g_window.interval = frequency.QuadPart * kRepaintIntervalMs / 1000;

  RECT frame{0, 0, kWidth, kHeight};  // the client area, grown by the frame
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  g_window.screen = screen_;
  g_window.closing = g_window.lost = g_window.end_wait = false;
  // The window procedure knows its window once CreateWindowExW has
  // returned; the messages it gets before that take their default handling.
  const HWND hwnd =
      CreateWindowExW(0, kClassName, ProgramName(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                      frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
  if (hwnd == nullptr) {
    AppendWindowsError(why, "the system did not create it", GetLastError());
    return false;
  }
  g_window.hwnd = hwnd;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  return true;
}

void Window::CloseOwn() {
  if (g_window.hwnd != nullptr) {
    g_window.closing = true;
    DestroyWindow(g_window.hwnd);
    g_window.closing = false;
  }
  g_window.hwnd = nullptr;
}

bool Window::Service() {
  for (;;) {
    Refresh(Now());
    if (end_wait_) return true;
    if (InputReady()) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, kInputPollMs, QS_ALLINPUT);
  }
}

std::int64_t Window::Now() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

void Window::Refresh(std::int64_t now) {
  next_ = now + g_window.interval;
  if (dirty_ && g_window.hwnd != nullptr) {
    InvalidateRect(g_window.hwnd, nullptr, FALSE);
    dirty_ = false;
  }
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      g_window.end_wait = true;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (g_window.end_wait) end_wait_ = true;
  if (g_window.lost) {
    g_window.lost = false;
    ReportNotice("the window was lost (it was destroyed); the run goes on with the screen in memory");
  }
}

}  // namespace graph
