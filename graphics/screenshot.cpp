#include "graphics/screenshot.h"

#include <dlfcn.h>
#include <png.h>

#include <cstring>

#include "graphics/graph.h"
#include "runtime/writeall.h"

namespace graph {
namespace {

static_assert(PNG_LIBPNG_VER_SONUM == 16, "the library name below follows the headers' version");
constexpr const char* kLibrary = "libpng16.so.16";

struct Png {
  decltype(&png_image_write_to_memory) WriteToMemory;
  decltype(&png_image_free) Free;
};

// libpng's functions, looked up once; null when the library cannot be had.
const Png* LoadPng(Message& why) {
  static Png png{};
  static bool tried = false;
  static Message failure;
  if (!tried) {
    tried = true;
    if (void* lib = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL)) {
      png.WriteToMemory = reinterpret_cast<decltype(png.WriteToMemory)>(dlsym(lib, "png_image_write_to_memory"));
      png.Free = reinterpret_cast<decltype(png.Free)>(dlsym(lib, "png_image_free"));
      if (png.WriteToMemory == nullptr || png.Free == nullptr) failure.Append(kLibrary).Append(" lacks the simplified writing functions");
    } else {
      failure.Append(dlerror());
    }
  }
  if (!failure.IsEmpty()) {
    why.Append(failure.View());
    return nullptr;
  }
  return &png;
}

// The picture as libpng is to write it: one palette index per pixel.
constexpr png_image ImageOfTheScreen() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = Raster::kWidth;
  image.height = Raster::kHeight;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = kColours;
  return image;
}

// The encoded picture is made here, in program-wide storage: libpng's own
// bound on the size of any PNG of the screen, whatever it shows.
constexpr std::size_t kEncodedCapacity = PNG_IMAGE_PNG_SIZE_MAX(ImageOfTheScreen());
png_byte g_encoded[kEncodedCapacity];

// Encodes the screen into g_encoded; returns its size, or 0 with `why`.
std::size_t Encode(const Png& png, const Raster& screen, Message& why) {
  png_byte colormap[kColours * 3];
  for (int i = 0; i < kColours; ++i) {
    colormap[3 * i] = kPalette[i].r;
    colormap[3 * i + 1] = kPalette[i].g;
    colormap[3 * i + 2] = kPalette[i].b;
  }
  png_image image = ImageOfTheScreen();
  png_alloc_size_t size = sizeof g_encoded;
  const int ok = png.WriteToMemory(&image, g_encoded, &size, 0, screen.Row(0), Raster::kWidth, colormap);
  if (ok == 0) why.Append(image.message[0] != '\0' ? image.message : "encoding failed");
  png.Free(&image);
  return ok != 0 ? size : 0;
}

}  // namespace

bool WriteScreenshot(const Raster& screen, const char* path, Message& why) {
  const Png* png = LoadPng(why);
  if (png == nullptr) return false;
  const std::size_t size = Encode(*png, screen, why);
  if (size == 0) return false;
  // The file is opened, written and closed here rather than by libpng, which
  // would remove whatever it had failed to write, a device node included.
  rt::OutputFile file;
  int error = rt::OpenOutputFile(path, file);
  if (error == 0) {
    error = rt::WriteAll(file.fd, std::string_view(reinterpret_cast<const char*>(g_encoded), size));
    const int closed = rt::CloseDescriptor(file.fd);
    if (error == 0) error = closed;
    if (error != 0) rt::RemoveIfCreated(path, file);
  }
  if (error != 0) why.Append(std::strerror(error));
  return error == 0;
}

}  // namespace graph
