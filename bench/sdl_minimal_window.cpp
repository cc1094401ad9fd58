// SDL's minimal window program, the reference for the window's first frame
// (bench/figures.sh): a 640 x 480 window titled "lamspec", one frame of one
// colour on the window's surface (as the viewer shows the screen, without
// a renderer), then it waits until its standard input ends or the window is
// closed. It asks SDL for what the viewer asks (no accelerated renderer
// behind the window's surface, the X11 driver), so that the two differ only
// in what the viewer does beyond it. Built where the SDL2 development files
// are.
#include <SDL.h>
#include <poll.h>
#include <unistd.h>

int main(int, char**) {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("lamspec", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 640, 480, 0);
  if (window == nullptr) return 1;
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  if (surface == nullptr) return 1;
  SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 170));
  SDL_UpdateWindowSurface(window);
  for (bool open = true; open;) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) open &= event.type != SDL_QUIT;
    pollfd input{0, POLLIN, 0};
    if (poll(&input, 1, 10) > 0) {
      char c;
      if (read(0, &c, 1) <= 0) open = false;
    }
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
