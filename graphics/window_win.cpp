#include "graphics/window_win.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "graphics/graph.h"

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

}  // namespace

// The window procedure, which hands the window's messages to its Window.
class WindowMessages {
 public:
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
      case WM_PAINT:
        window->Paint(hwnd);
        return 0;
      case WM_ERASEBKGND:
        return 1;  // the picture covers all of the window
      case WM_KEYDOWN:
        if (wparam == VK_RETURN) window->end_wait_ = true;  // the main Enter and the keypad's
        break;
      case WM_CLOSE:
        window->end_wait_ = true;  // the window stays until CloseGraph
        return 0;
      case WM_DESTROY:
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        window->window_ = nullptr;
        if (!window->closing_) {
          window->lost_ = true;
          window->end_wait_ = true;
        }
        return 0;
      default:
        break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
};

bool Window::Open(const Raster& screen, Message& why) {
  Close();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  static bool registered = false;
  if (!registered) {
    WNDCLASSEXW c{};
    c.cbSize = sizeof c;
    c.lpfnWndProc = WindowMessages::Procedure;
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
  interval_ = frequency.QuadPart * kRepaintIntervalMs / 1000;

  RECT frame{0, 0, kWidth, kHeight};  // the client area, grown by the frame
  AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  screen_ = &screen;
  closing_ = lost_ = end_wait_ = dirty_ = false;
  const HWND hwnd = CreateWindowExW(0, kClassName, ProgramName(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                    frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                    instance, this);
  if (hwnd == nullptr) {
    AppendWindowsError(why, "the system did not create it", GetLastError());
    return false;
  }
  window_ = hwnd;
  open_ = true;
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  rt::console::SetInputWaitHook(this);
  Refresh(Now());
  return true;
}

void Window::Close() {
  if (!open_) return;
  rt::console::SetInputWaitHook(nullptr);
  if (window_ != nullptr) {
    closing_ = true;
    DestroyWindow(static_cast<HWND>(window_));
    closing_ = false;
  }
  window_ = nullptr;
  open_ = false;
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
  next_ = now + interval_;
  if (dirty_ && window_ != nullptr) {
    InvalidateRect(static_cast<HWND>(window_), nullptr, FALSE);
    dirty_ = false;
  }
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      end_wait_ = true;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (lost_) {
    lost_ = false;
    ReportNotice("the window was lost (it was destroyed); the run goes on with the screen in memory");
  }
}

void Window::Paint(void* window) {
  const auto hwnd = static_cast<HWND>(window);
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(hwnd, &paint);
  // The bitmap takes one byte a pixel: the screen is unpacked into it for
  // each paint.
  static std::uint8_t shown[Raster::kBytes];
  screen_->CopyTo(shown);
  StretchDIBits(dc, 0, 0, kWidth, kHeight, 0, 0, kWidth, kHeight, shown,
                reinterpret_cast<const BITMAPINFO*>(&kBitmap), DIB_RGB_COLORS, SRCCOPY);
  EndPaint(hwnd, &paint);
}

}  // namespace graph
