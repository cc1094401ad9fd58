#include "graphics/viewer/window.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstring>
#include <ctime>

#include "graphics/graph.h"
#include "runtime/environment.h"

namespace graph::viewer {
namespace {

constexpr std::int64_t kCheckIntervalNs = 1'000'000'000;  // a repaint a second, to notice a lost window

// The few SDL functions the window uses, looked up in the library at run
// time; the declarations of SDL's headers give their types.
struct Sdl {
  decltype(&SDL_SetHint) SetHint;
  decltype(&SDL_InitSubSystem) InitSubSystem;
  decltype(&SDL_Quit) Quit;
  decltype(&SDL_GetError) GetError;
  decltype(&SDL_GetCurrentVideoDriver) GetCurrentVideoDriver;
  decltype(&SDL_CreateWindow) CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow;
  decltype(&SDL_GetWindowSurface) GetWindowSurface;
  decltype(&SDL_UpdateWindowSurface) UpdateWindowSurface;
  decltype(&SDL_CreateRGBSurfaceWithFormatFrom) CreateRGBSurfaceWithFormatFrom;
  decltype(&SDL_SetPaletteColors) SetPaletteColors;
  decltype(&SDL_FreeSurface) FreeSurface;
  decltype(&SDL_UpperBlit) UpperBlit;
  decltype(&SDL_PollEvent) PollEvent;
};

Sdl g_sdl{};
bool g_sdl_loaded = false;

template <typename Fn>
bool Bind(void* lib, Fn& fn, const char* name, Message& why) {
  void* symbol = dlsym(lib, name);
  if (symbol == nullptr) {
    why.Append("libSDL2 has no ").Append(name);
    return false;
  }
  fn = reinterpret_cast<Fn>(symbol);
  return true;
}

bool LoadSdl(Message& why) {
  if (g_sdl_loaded) return true;
  void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char* error = dlerror();
    why.Append(error != nullptr ? error : "libSDL2-2.0.so.0 cannot be loaded");
    return false;
  }
  Sdl s{};
  const bool bound =
      Bind(lib, s.SetHint, "SDL_SetHint", why) && Bind(lib, s.InitSubSystem, "SDL_InitSubSystem", why) &&
      Bind(lib, s.Quit, "SDL_Quit", why) && Bind(lib, s.GetError, "SDL_GetError", why) &&
      Bind(lib, s.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver", why) &&
      Bind(lib, s.CreateWindow, "SDL_CreateWindow", why) &&
      Bind(lib, s.DestroyWindow, "SDL_DestroyWindow", why) &&
      Bind(lib, s.GetWindowSurface, "SDL_GetWindowSurface", why) &&
      Bind(lib, s.UpdateWindowSurface, "SDL_UpdateWindowSurface", why) &&
      Bind(lib, s.CreateRGBSurfaceWithFormatFrom, "SDL_CreateRGBSurfaceWithFormatFrom", why) &&
      Bind(lib, s.SetPaletteColors, "SDL_SetPaletteColors", why) &&
      Bind(lib, s.FreeSurface, "SDL_FreeSurface", why) && Bind(lib, s.UpperBlit, "SDL_UpperBlit", why) &&
      Bind(lib, s.PollEvent, "SDL_PollEvent", why);
  if (!bound) {
    dlclose(lib);
    return false;
  }
  // The library stays loaded: SDL and the display libraries it brings in
  // are not made to be unloaded.
  g_sdl = s;
  g_sdl_loaded = true;
  return true;
}

bool IsSet(const char* name) { return rt::EnvSetting(name) != nullptr; }

// Nanoseconds on a coarse monotonic clock, which is cheap to read.
std::int64_t Now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

// --- A lost display ------------------------------------------------------------

// Xlib's own answer to a broken connection, or to an error on a window
// that another client destroyed, is a message and exit(1) in the middle of
// whatever was going on. The viewer takes both as the loss of its display:
// the program is told why, and the viewer ends. Xlib's handlers are set
// through the library SDL loaded (its types need no X11 headers here).
Window::LostHandler g_lost = nullptr;

int OnXError(void* /*display*/, void* /*event*/) {
  g_lost("the display refused a request for the window, which is gone");
  return 0;
}

int OnXIoError(void* /*display*/) {
  g_lost("the connection to the display broke");
  return 0;
}

void HandleX11Errors() {
  void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (x11 == nullptr) return;
  using ErrorHandler = int (*)(void*, void*);
  using IoErrorHandler = int (*)(void*);
  const auto set_error = reinterpret_cast<ErrorHandler (*)(ErrorHandler)>(dlsym(x11, "XSetErrorHandler"));
  const auto set_io_error = reinterpret_cast<IoErrorHandler (*)(IoErrorHandler)>(dlsym(x11, "XSetIOErrorHandler"));
  if (set_error != nullptr) set_error(OnXError);
  if (set_io_error != nullptr) set_io_error(OnXIoError);
}

}  // namespace

void Window::OnDisplayLost(LostHandler handler) { g_lost = handler; }

bool Window::Open(const std::uint8_t* pixels, const char* title, Message& why) {
  const bool x11 = IsSet("DISPLAY"), wayland = IsSet("WAYLAND_DISPLAY");
  if (!x11 && !wayland) {
    why.Append("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return false;
  }
  if (!LoadSdl(why)) return false;
  const Sdl& sdl = g_sdl;
  // The screen saver keeps working, and the window gets a plain framebuffer
  // (no OpenGL). Ctrl+C in the terminal ends the program and the viewer
  // alike, without SDL's handlers in between.
  sdl.SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl.SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  sdl.SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Only a desktop will do: without a choice of the user's, SDL must not
  // fall back to taking over the console's display.
  if (!IsSet("SDL_VIDEODRIVER"))
    sdl.SetHint(SDL_HINT_VIDEODRIVER, x11 && wayland ? "x11,wayland" : x11 ? "x11" : "wayland");
  if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why.Append(sdl.GetError());
    sdl.Quit();
    return false;
  }
  const char* driver = sdl.GetCurrentVideoDriver();
  if (g_lost != nullptr && driver != nullptr && std::strcmp(driver, "x11") == 0) HandleX11Errors();
  window_ = sdl.CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight,
                             SDL_WINDOW_SHOWN);
  if (window_ != nullptr)
    source_ = sdl.CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(pixels), kWidth, kHeight, 8, kWidth,
                                                 SDL_PIXELFORMAT_INDEX8);
  if (source_ == nullptr) {
    why.Append(sdl.GetError());
    if (window_ != nullptr) sdl.DestroyWindow(window_);
    window_ = nullptr;
    sdl.Quit();
    return false;
  }
  SDL_Color colours[kColours];
  for (int i = 0; i < kColours; ++i) colours[i] = {kPalette[i].r, kPalette[i].g, kPalette[i].b, 255};
  sdl.SetPaletteColors(source_->format->palette, colours, 0, kColours);
  end_wait_ = false;
  dirty_ = true;
  Service();
  return true;
}

void Window::Close() {
  if (window_ == nullptr) return;
  g_sdl.FreeSurface(source_);
  g_sdl.DestroyWindow(window_);
  g_sdl.Quit();  // closes the connection to the display: the window is gone
  source_ = nullptr;
  window_ = nullptr;
}

bool Window::Service() {
  if (window_ == nullptr) return false;
  HandleEvents();
  const std::int64_t now = Now();
  if (now >= next_check_) {
    dirty_ = true;
    next_check_ = now + kCheckIntervalNs;
  }
  if (dirty_) Present();
  const bool end = end_wait_;
  end_wait_ = false;
  return end;
}

void Window::HandleEvents() {
  SDL_Event event;
  while (g_sdl.PollEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        end_wait_ = true;
        break;
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_CLOSE:
            end_wait_ = true;
            break;
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_MOVED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESTORED:
            dirty_ = true;
            break;
          default:
            break;
        }
        break;
      case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER)
          end_wait_ = true;
        break;
      default:
        break;
    }
  }
}

void Window::Present() {
  SDL_Surface* target = g_sdl.GetWindowSurface(window_);
  if (target == nullptr) return;  // not ready yet; the next exposure repaints
  g_sdl.UpperBlit(source_, nullptr, target, nullptr);
  g_sdl.UpdateWindowSurface(window_);
  dirty_ = false;
}

}  // namespace graph::viewer
