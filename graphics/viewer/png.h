// The screenshot's encoding: the screen as a PNG file with a 16-entry
// palette of the standard colours, one palette index per pixel. libpng is
// loaded when it is first needed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/fault.h"

namespace graph::viewer {

// Loads libpng; false with `why` when it cannot be had.
bool LoadPng(Message& why);

// Encodes `screen` (640 x 480 colour numbers) into `out`; returns the file's
// size, or 0 with `why` when it cannot be made or does not fit in
// `capacity` bytes.
std::size_t EncodePng(const std::uint8_t* screen, char* out, std::size_t capacity, Message& why);

}  // namespace graph::viewer
