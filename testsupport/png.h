// Reading a PNG back as pixels, so that pictures are compared by what they
// show and not by how an encoder happened to compress them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Picture {
  int width = 0;
  int height = 0;
  bool indexed = false;           // stored with a palette
  int palette_size = 0;           // entries of that palette
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, rows top to bottom
};

// Reads the PNG at `path`; false with `why` when it cannot be read.
[[nodiscard]] bool ReadPng(const std::string& path, Picture& out, std::string& why);

}  // namespace testsupport
