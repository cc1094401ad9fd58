// Helpers shared by the graphics tests: a sample picture, reading a PNG back,
// and replaying a drawing trace.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/graph.h"
#include "runtime/cp866.h"
#include "runtime/shortstr.h"
#include "runtime/utf8.h"
#include "testsupport/built_viewer.h"
#include "testsupport/png.h"

namespace graph::testing {

// A picture that uses every colour, lines of every direction (some running
// off the screen), circles, clipped ones too, and Latin and Cyrillic text.
inline void DrawSamplePicture() {
  // A linear congruential generator with the C standard's sample constants:
  // the same picture on every run.
  constexpr std::uint32_t kMultiplier = 1103515245u, kIncrement = 12345u;
  std::uint32_t seed = 12345;
  auto next = [&seed](int lo, int hi) {
    seed = seed * kMultiplier + kIncrement;
    return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
  };
  MoveTo(0, GetMaxY());
  for (int i = 0; i < 200; ++i) {
    SetColor(static_cast<std::int16_t>(i % 16));
    LineTo(static_cast<std::int16_t>(next(-100, 740)), static_cast<std::int16_t>(next(-100, 580)));
  }
  for (int i = 0; i < 40; ++i) {
    SetColor(static_cast<std::int16_t>(15 - i % 16));
    Circle(static_cast<std::int16_t>(next(-20, 660)), static_cast<std::int16_t>(next(-20, 500)),
           static_cast<std::uint16_t>(next(0, 60)));
  }
  SetColor(14);
  OutTextXY(10, 10, rt::Cp866("12.345%  за  40  итераций"));
  SetColor(10);
  OutTextXY(-3, 470, rt::Cp866("Latin, Кириллица: ЁёЖж №"));
  SetColor(9);
  Circle(320, 240, 100);
}

struct PngPicture {
  int width = 0, height = 0;
  bool indexed = false;  // stored with a palette
  int palette_size = 0;
  std::vector<Rgb> pixels;  // rows top to bottom
};

// Reads a PNG file as RGB; false with `why` when it cannot be read.
inline bool ReadPng(const std::string& path, PngPicture& out, std::string& why) {
  testsupport::Picture picture;
  if (!testsupport::ReadPng(path, picture, why)) return false;
  out.width = picture.width;
  out.height = picture.height;
  out.indexed = picture.indexed;
  out.palette_size = picture.palette_size;
  out.pixels.resize(picture.rgb.size() / 3);
  for (std::size_t i = 0; i < out.pixels.size(); ++i)
    out.pixels[i] = {picture.rgb[3 * i], picture.rgb[3 * i + 1], picture.rgb[3 * i + 2]};
  return true;
}

// The number of pixels where a picture differs from the screen.
inline long CountDifferences(const std::vector<Rgb>& picture) {
  long differences = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      if (picture[static_cast<std::size_t>(y * kWidth + x)] != kPalette[PixelAt(x, y)]) ++differences;
  return differences;
}

// Code page 866 text from the trace's UTF-8 (control characters appear as
// their Unicode pictures); a byte that is no character becomes '?'.
inline rt::ShortStr TextFromUtf8(const std::string& utf8) {
  rt::ShortStr out;
  for (std::size_t i = 0; i < utf8.size();) {
    const rt::utf8::Decoded d = rt::utf8::Decode(utf8, i);
    if (d.length == 0) {
      out.Append('?');
      ++i;
      continue;
    }
    i += d.length;
    char32_t u = d.code_point;
    if (u >= 0x2400 && u < 0x2420) u -= 0x2400;
    if (u == 0x2421) u = 0x7F;
    out.Append(static_cast<char>(rt::cp866::FromUnicode(u)));
  }
  return out;
}

// Draws again what a trace file records, in a session on the screen in
// memory (GRAPH_TRACE and GRAPH_SCREENSHOT should be unset). False with `why`
// on a line it does not know.
inline bool ReplayTrace(const std::string& path, std::string& why) {
  std::ifstream in(path);
  if (!in) {
    why = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    int a = 0, b = 0, c = 0, used = 0;
    auto i16 = [](int v) { return static_cast<std::int16_t>(v); };
    if (line == "InitGraph ok 639 479") {
      std::int16_t driver = kMemory, mode = kMode640x480;
      InitGraph(driver, mode, "");
    } else if (line == "CloseGraph") {
      CloseGraph();
    } else if (std::sscanf(line.c_str(), "SetColor %d%n", &a, &used) == 1 && used == static_cast<int>(line.size())) {
      SetColor(i16(a));
    } else if (std::sscanf(line.c_str(), "MoveTo %d %d%n", &a, &b, &used) == 2 &&
               used == static_cast<int>(line.size())) {
      MoveTo(i16(a), i16(b));
    } else if (std::sscanf(line.c_str(), "LineTo %d %d%n", &a, &b, &used) == 2 &&
               used == static_cast<int>(line.size())) {
      LineTo(i16(a), i16(b));
    } else if (std::sscanf(line.c_str(), "Circle %d %d %d%n", &a, &b, &c, &used) == 3 &&
               used == static_cast<int>(line.size())) {
      Circle(i16(a), i16(b), static_cast<std::uint16_t>(c));
    } else if (std::sscanf(line.c_str(), "OutTextXY %d %d%n", &a, &b, &used) == 2 &&
               static_cast<std::size_t>(used) < line.size() && line[static_cast<std::size_t>(used)] == ' ') {
      OutTextXY(i16(a), i16(b), TextFromUtf8(line.substr(static_cast<std::size_t>(used) + 1)));
    } else {
      why = "unknown trace line: " + line;
      return false;
    }
  }
  return true;
}

}  // namespace graph::testing
