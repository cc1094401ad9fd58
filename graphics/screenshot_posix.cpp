#include <cstring>

#include "graphics/screenshot.h"
#include "runtime/writeall.h"
#include "viewer/client.h"

namespace graph {

bool WriteScreenshot(const Raster& screen, const char* path, Message& why) {
  // A viewer of its own encodes the picture (whatever became of a window's
  // viewer), into the memory shared with it.
  viewer::Client encoder;
  if (!encoder.Start(viewer::Client::Mode::kForPng, why)) return false;
  viewer::Shared& shared = encoder.Shared();
  screen.PackTo(shared.screen);
  viewer::Packet request{};
  request.kind = viewer::Kind::kEncode;
  const std::size_t size = encoder.Request(request, why);
  if (size == 0) {
    encoder.Stop();
    return false;
  }
  // The file is opened, written and closed here rather than by libpng, which
  // would remove whatever it had failed to write, a device node included.
  const rt::SystemError error = rt::WriteOutputFile(path, encoder.Reply(size));
  encoder.Stop();
  if (error) why.Append(std::strerror(error.number));
  return !error;
}

}  // namespace graph
