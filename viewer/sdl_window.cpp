#include "viewer/sdl_window.h"

#include <SDL.h>

#include <cstring>

#include "runtime/clock.h"
#include "runtime/environment.h"
#include "viewer/dynlib.h"
#include "viewer/screen.h"

namespace viewer {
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

// The library, once it is loaded.
const Sdl* g_sdl = nullptr;

const Sdl* SdlLibrary(rt::Message& why) {
  return LoadOnce<Sdl>(
      "libSDL2-2.0.so.0",
      [](DynamicLibrary& lib, Sdl& s) {
        lib.Find(s.SetHint, "SDL_SetHint");
        lib.Find(s.InitSubSystem, "SDL_InitSubSystem");
        lib.Find(s.Quit, "SDL_Quit");
        lib.Find(s.GetError, "SDL_GetError");
        lib.Find(s.GetCurrentVideoDriver, "SDL_GetCurrentVideoDriver");
        lib.Find(s.CreateWindow, "SDL_CreateWindow");
        lib.Find(s.DestroyWindow, "SDL_DestroyWindow");
        lib.Find(s.GetWindowSurface, "SDL_GetWindowSurface");
        lib.Find(s.UpdateWindowSurface, "SDL_UpdateWindowSurface");
        lib.Find(s.CreateRGBSurfaceWithFormatFrom, "SDL_CreateRGBSurfaceWithFormatFrom");
        lib.Find(s.SetPaletteColors, "SDL_SetPaletteColors");
        lib.Find(s.FreeSurface, "SDL_FreeSurface");
        lib.Find(s.UpperBlit, "SDL_UpperBlit");
        lib.Find(s.PollEvent, "SDL_PollEvent");
      },
      why);
}

bool IsSet(const char* name) { return rt::EnvSetting(name) != nullptr; }

// The displays tried, after the reason they gave no window:
// " (DISPLAY=:1)", " (WAYLAND_DISPLAY=wayland-0)" or both.
void AppendDisplays(rt::Message& why) {
  const char* separator = " (";
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = rt::EnvSetting(name);
    if (value == nullptr) continue;
    why.Append(separator).Append(name).Append("=");
    rt::AppendShown(why, value);
    separator = ", ";
  }
  why.Append(")");
}

// --- A lost display ------------------------------------------------------------

// Xlib's own answer to a broken connection, or to an error on a window
// that another client destroyed, is a message and exit(1) in the middle of
// whatever was going on. The viewer takes both as the loss of its display:
// the program is told why, and the viewer ends. Xlib's handlers are set
// through the library SDL loaded (its types need no X11 headers here).
SdlWindow::LostHandler g_lost = nullptr;

int OnXError(void* /*display*/, void* /*event*/) {
  g_lost("the display refused a request for the window, which is gone");
  return 0;
}

int OnXIoError(void* /*display*/) {
  g_lost("the connection to the display broke");
  return 0;
}

void HandleX11Errors() {
  DynamicLibrary x11;
  if (!x11.OpenIfLoaded("libX11.so.6")) return;
  using ErrorHandler = int (*)(void*, void*);
  using IoErrorHandler = int (*)(void*);
  ErrorHandler (*set_error)(ErrorHandler) = nullptr;
  IoErrorHandler (*set_io_error)(IoErrorHandler) = nullptr;
  x11.Find(set_error, "XSetErrorHandler");
  x11.Find(set_io_error, "XSetIOErrorHandler");
  if (set_error != nullptr) set_error(OnXError);
  if (set_io_error != nullptr) set_io_error(OnXIoError);
}

}  // namespace

void SdlWindow::OnDisplayLost(LostHandler handler) { g_lost = handler; }

bool SdlWindow::Open(const std::uint8_t* pixels, const char* title, rt::Message& why) {
  const bool x11 = IsSet("DISPLAY"), wayland = IsSet("WAYLAND_DISPLAY");
  if (!x11 && !wayland) {
    why.Append("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    return false;
  }
  g_sdl = SdlLibrary(why);
  if (g_sdl == nullptr) return false;
  const Sdl& sdl = *g_sdl;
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
    AppendDisplays(why);
    sdl.Quit();
    return false;
  }
  const char* driver = sdl.GetCurrentVideoDriver();
  if (g_lost != nullptr && driver != nullptr && std::strcmp(driver, "x11") == 0) HandleX11Errors();
  window_ = sdl.CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth, kHeight, SDL_WINDOW_SHOWN);
  if (window_ != nullptr)
    source_ = sdl.CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(pixels), kWidth, kHeight, 8, kWidth,
                                                 SDL_PIXELFORMAT_INDEX8);
  if (source_ == nullptr) {
    why.Append(sdl.GetError());
    AppendDisplays(why);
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

void SdlWindow::Close() {
  if (window_ == nullptr) return;
  g_sdl->FreeSurface(source_);
  g_sdl->DestroyWindow(window_);
  g_sdl->Quit();  // closes the connection to the display: the window is gone
  source_ = nullptr;
  window_ = nullptr;
}

bool SdlWindow::Service() {
  if (window_ == nullptr) return false;
  HandleEvents();
  const std::int64_t now = rt::CoarseNow();
  if (now >= next_check_) {
    dirty_ = true;
    next_check_ = now + kCheckIntervalNs;
  }
  if (dirty_) Present();
  const bool end = end_wait_;
  end_wait_ = false;
  return end;
}

void SdlWindow::HandleEvents() {
  SDL_Event event;
  while (g_sdl->PollEvent(&event) != 0) {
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
        if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) end_wait_ = true;
        break;
      default:
        break;
    }
  }
}

void SdlWindow::Present() {
  SDL_Surface* target = g_sdl->GetWindowSurface(window_);
  if (target == nullptr) return;  // not ready yet; the next exposure repaints
  g_sdl->UpperBlit(source_, nullptr, target, nullptr);
  g_sdl->UpdateWindowSurface(window_);
  dirty_ = false;
}

}  // namespace viewer
