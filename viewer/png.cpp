/*
 * Encodes palette pixels as a PNG held in memory through libpng's simplified API, whose two
 * functions are fetched once, by LoadPng or by the first EncodePng.
 */
#include "viewer/png.h"

#include <png.h>

#include "viewer/dynlib.h"
#include "viewer/screen.h"

namespace viewer {
namespace {

static_assert(PNG_LIBPNG_VER_SONUM == 16, "the library name below follows the headers' version");
constexpr const char* kLibrary = "libpng16.so.16";

struct Png {
  decltype(&png_image_write_to_memory) WriteToMemory;
  decltype(&png_image_free) Free;
};

// libpng's functions, looked up once; null when the library cannot be had.
const Png* Library(rt::Message& why) {
  return LoadOnce<Png>(
      kLibrary,
      [](DynamicLibrary& lib, Png& png) {
        lib.Find(png.WriteToMemory, "png_image_write_to_memory");
        lib.Find(png.Free, "png_image_free");
      },
      why);
}

// The picture as libpng is to write it: one palette index per pixel.
constexpr png_image ImageOf(int width, int height) {
  // Zeroing leaves `opaque` null, as libpng requires, and `message` empty, which EncodePng tests
  // after a failure.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = kColours;
  return image;
}

}  // namespace

bool LoadPng(rt::Message& why) { return Library(why) != nullptr; }

std::size_t EncodePng(const std::uint8_t* pixels, int width, int height, char* out, std::size_t capacity,
                      rt::Message& why) {
  const Png* png = Library(why);
  if (png == nullptr) return 0;
  png_byte colormap[kColours * 3];
  // Three bytes per entry in the order PNG_FORMAT_RGB_COLORMAP expects: colour 6 fills bytes 18 to
  // 20 with 170, 85, 0.
  for (int i = 0; i < kColours; ++i) {
    colormap[3 * i] = kPalette[i].r;
    colormap[3 * i + 1] = kPalette[i].g;
    colormap[3 * i + 2] = kPalette[i].b;
  }
  png_image image = ImageOf(width, height);
  // Goes in as the room in `out` and comes back as the file's length.
  png_alloc_size_t size = capacity;
  // The positive stride `width` means rows run top to bottom without padding.
  const int ok = png->WriteToMemory(&image, out, &size, 0, pixels, width, colormap);
  if (ok == 0) why.Append(image.message[0] != '\0' ? image.message : "encoding failed");
  png->Free(&image);
  // When `out` is too small, `size` holds the length needed, so a failure must not return it.
  return ok != 0 ? size : 0;
}

}  // namespace viewer
