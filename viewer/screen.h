// The screen the viewer shows and the program draws: 640 x 480 pixels, each
// one of the 16 colours of the standard palette, given by its colour number.
#pragma once

#include <cstdint>

namespace viewer {

inline constexpr int kWidth = 640;
inline constexpr int kHeight = 480;
inline constexpr int kColours = 16;

struct Rgb {
  std::uint8_t r, g, b;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// The standard 16-colour palette, by colour number.
inline constexpr Rgb kPalette[kColours] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},   {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},   {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255},
};

}  // namespace viewer
