#include "graphics/screenshot.h"

#include <dlfcn.h>
#include <png.h>

#include "graphics/graph.h"

namespace graph {
namespace {

static_assert(PNG_LIBPNG_VER_SONUM == 16, "the library name below follows the headers' version");
constexpr const char* kLibrary = "libpng16.so.16";

struct Png {
  decltype(&png_image_write_to_file) WriteToFile;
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
      png.WriteToFile = reinterpret_cast<decltype(png.WriteToFile)>(dlsym(lib, "png_image_write_to_file"));
      png.Free = reinterpret_cast<decltype(png.Free)>(dlsym(lib, "png_image_free"));
      if (png.WriteToFile == nullptr || png.Free == nullptr) failure.Append(kLibrary).Append(" lacks the simplified writing functions");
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

}  // namespace

bool WriteScreenshot(const Raster& screen, const char* path, Message& why) {
  const Png* png = LoadPng(why);
  if (png == nullptr) return false;
  png_byte colormap[kColours * 3];
  for (int i = 0; i < kColours; ++i) {
    colormap[3 * i] = kPalette[i].r;
    colormap[3 * i + 1] = kPalette[i].g;
    colormap[3 * i + 2] = kPalette[i].b;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = Raster::kWidth;
  image.height = Raster::kHeight;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = kColours;
  // On a failure libpng removes what it had begun to write.
  const int ok = png->WriteToFile(&image, path, 0, screen.Row(0), Raster::kWidth, colormap);
  if (ok == 0) why.Append(image.message[0] != '\0' ? image.message : "write failed");
  png->Free(&image);
  return ok != 0;
}

}  // namespace graph
