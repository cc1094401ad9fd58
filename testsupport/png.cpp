/*
 * Decodes a PNG to 8-bit RGB with libpng's simplified API: the header gives the size first, then
 * the buffer is sized and filled.
 */
#include "testsupport/png.h"

#include <png.h>

namespace testsupport {

bool ReadPng(const std::string& path, Picture& out, std::string& why) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
    why = image.message;
    return false;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  // Must be read before the format is overwritten below, which from then on describes the output.
  out.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
  out.palette_size = static_cast<int>(image.colormap_entries);
  image.format = PNG_FORMAT_RGB;
  out.rgb.assign(PNG_IMAGE_SIZE(image), 0);
  if (png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) == 0) {
    why = image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace testsupport
