// The terminal picture is not there on Windows yet: asked for, start-up
// fails with the reason; automatic detection goes on to the screen in memory.
#include "graphics/terminal.h"

namespace graph {

bool Terminal::Open(const Raster& /*screen*/, Message& why) {
  why.Append("not available on Windows yet");
  return false;
}

void Terminal::Close() {}

void Terminal::Text(std::int16_t /*x*/, std::int16_t /*y*/, std::string_view /*text*/, std::uint8_t /*colour*/) {}

bool Terminal::Service() { return false; }

}  // namespace graph
