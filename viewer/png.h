// The screenshot's encoding: the screen as a PNG file with a 16-entry
// palette of the standard colours, one palette index per pixel; the same
// for the pictures of the kitty and iTerm2 terminals. libpng is loaded when
// it is first needed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/message.h"

namespace viewer {

// Loads libpng; false with `why` when it cannot be had.
[[nodiscard]] bool LoadPng(rt::Message& why);

// Encodes `pixels` (width x height colour numbers, rows top to bottom: the
// screen is 640 x 480) into `out`; returns the file's size, or 0 with `why`
// when it cannot be made or does not fit in `capacity` bytes.
[[nodiscard]] std::size_t EncodePng(const std::uint8_t* pixels, int width, int height, char* out, std::size_t capacity,
                                    rt::Message& why);

}  // namespace viewer
