// The terminal picture (its size, the shrinking that keeps thin lines, the
// picture in each form).
#include "viewer/chafa_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testsupport/png.h"
#include "testsupport/process.h"

namespace viewer {
namespace {

using Picture = TerminalPicture;
using Colours = TerminalColours;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TerminalForm, PictureFitsAboveTheHintWithTheScreensAspect) {
  struct Case {
    int columns, rows, cell_width, cell_height;
    CellArea area;
  };
  const Case kCases[] = {
      {80, 24, 0, 0, {61, 23}},                              // cells twice as high as wide: the height limits
      {80, 24, 10, 20, {61, 23}},                            // the same, told in pixels
      {80, 24, 9, 18, {61, 23}},  {80, 24, 8, 8, {31, 23}},  // square cells
      {80, 60, 0, 0, {80, 30}},                              // a tall terminal: the width limits
      {200, 50, 0, 0, {131, 49}}, {100, 30, 0, 0, {77, 29}}, {80, 24, 10, 0, {61, 23}},  // half a size is no size
      {1, 1, 0, 0, {1, 1}},                                                              // never less than a cell
      {0, 0, 0, 0, {1, 1}},       {2, 50, 0, 0, {2, 1}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FitPicture(c.columns, c.rows, c.cell_width, c.cell_height), c.area)
        << c.columns << " x " << c.rows << " cells of " << c.cell_width << " x " << c.cell_height;
  }
}

// A screen of colour numbers, drawn by hand.
struct Screen {
  std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(kWidth * kHeight, 0);
  void Set(int x, int y, std::uint8_t colour) { pixels[static_cast<std::size_t>(y * kWidth + x)] = colour; }
  // Clipped at the screen's edges.
  void Plot(int x, int y, std::uint8_t colour) {
    if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) Set(x, y, colour);
  }
  // A pixel for each step along the longer axis, both ends included.
  void Line(int x0, int y0, int x1, int y1, std::uint8_t colour) {
    const int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
      const int dx = steps > 0 ? (x1 - x0) * i / steps : 0, dy = steps > 0 ? (y1 - y0) * i / steps : 0;
      Plot(x0 + dx, y0 + dy, colour);
    }
  }
  // The outline, an octant of it mirrored seven times.
  void Circle(int cx, int cy, int radius, std::uint8_t colour) {
    for (int a = 0; 2 * a * a <= radius * radius; ++a) {
      const int b = static_cast<int>(std::lround(std::sqrt(radius * radius - a * a)));
      for (const auto& [dx, dy] : {std::array{a, b}, std::array{b, a}}) {
        Plot(cx + dx, cy + dy, colour), Plot(cx - dx, cy + dy, colour);
        Plot(cx + dx, cy - dy, colour), Plot(cx - dx, cy - dy, colour);
      }
    }
  }
};

// The dot of `dots` across `size` pixels that pixel `at` falls in.
int DotOf(int at, int dots, int size) { return ((at + 1) * dots + size - 1) / size - 1; }

TEST(TerminalPicture, ShrinkingKeepsEveryOnePixelLine) {
  constexpr int kDotsX = 122, kDotsY = 46;  // an 80 x 24 terminal's picture in dots
  for (int at : {0, 1, 7, 200, 479}) {
    Screen screen;
    for (int x = 0; x < kWidth; ++x) screen.Set(x, at, 14);   // a row
    for (int y = 0; y < kHeight; ++y) screen.Set(at, y, 15);  // a column
    std::vector<std::uint8_t> dots(kDotsX * kDotsY);
    ShrinkScreen(screen.pixels.data(), kDotsX, kDotsY, dots.data());
    const int row = DotOf(at, kDotsY, kHeight), column = DotOf(at, kDotsX, kWidth);
    for (int x = 0; x < kDotsX; ++x) {
      if (x == column) continue;
      EXPECT_EQ(dots[static_cast<std::size_t>(row * kDotsX + x)], 14) << "row " << at << " dot " << x;
    }
    for (int y = 0; y < kDotsY; ++y) {
      if (y == row) continue;
      EXPECT_EQ(dots[static_cast<std::size_t>(y * kDotsX + column)], 15) << "column " << at << " dot " << y;
    }
    int black = 0;
    for (const std::uint8_t d : dots) black += d == 0;
    EXPECT_EQ(black, (kDotsX - 1) * (kDotsY - 1)) << "at " << at;  // nothing else lights up
  }
}

TEST(TerminalPicture, TheRarestColourOfADotsPixelsWins) {
  Screen screen;
  for (int x = 0; x < kWidth; ++x) screen.Set(x, 200, 15);   // a white line, 640 pixels
  for (int y = 0; y < kHeight; ++y) screen.Set(320, y, 14);  // across it a yellow one, 480
  std::uint8_t dots[4 * 3];
  ShrinkScreen(screen.pixels.data(), 4, 3, dots);
  const std::uint8_t kCrossing[4 * 3] = {
      0, 0, 14, 0, 15, 15, 14, 15,  // where both meet, the yellow: the rarer
      0, 0, 14, 0,
  };
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dots[i], kCrossing[i]) << "dot " << i;
  screen.Set(330, 200, 9);  // one marker pixel there
  ShrinkScreen(screen.pixels.data(), 4, 3, dots);
  EXPECT_EQ(dots[6], 9);
  EXPECT_EQ(dots[5], 15);
}

// A sample screen that uses every colour, with lines of every direction
// (some running off the screen) and circles, clipped ones too: the same on
// every run.
const std::vector<std::uint8_t>& SampleScreen() {
  static const std::vector<std::uint8_t> screen = [] {
    // A linear congruential generator with the C standard's sample
    // constants.
    constexpr std::uint32_t kMultiplier = 1103515245u, kIncrement = 12345u;
    std::uint32_t seed = 12345;
    auto next = [&seed](int lo, int hi) {
      seed = seed * kMultiplier + kIncrement;
      return lo + static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(hi - lo + 1));
    };
    Screen drawn;
    int x = 0, y = kHeight - 1;
    for (int i = 0; i < 200; ++i) {
      const int to_x = next(-100, 740), to_y = next(-100, 580);
      drawn.Line(x, y, to_x, to_y, static_cast<std::uint8_t>(i % 16));
      x = to_x, y = to_y;
    }
    for (int i = 0; i < 40; ++i) {
      const int cx = next(-20, 660), cy = next(-20, 500), radius = next(0, 60);
      drawn.Circle(cx, cy, radius, static_cast<std::uint8_t>(15 - i % 16));
    }
    drawn.Circle(320, 240, 100, 9);
    return drawn.pixels;
  }();
  return screen;
}

// The picture of the sample screen, as the terminal would receive it.
std::string Drawn(const TerminalForm& form, int columns, int rows, int cell_width = 0, int cell_height = 0) {
  Caption caption{10, 10, 14, 0, {}};
  const std::string text = "12.345%";
  caption.length = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), caption.text);
  static std::vector<char> out(kPictureRoom);
  rt::Message why;
  const std::size_t size = DrawPicture(out.data(), out.size(), SampleScreen().data(), &caption, 1, form, columns, rows,
                                       cell_width, cell_height, why);
  EXPECT_GT(size, 0u) << why.View();
  return std::string(out.data(), size);
}

TEST(TerminalPicture, EachFormSpeaksItsOwnProtocol) {
  struct Case {
    TerminalForm form;
    const char* introducer;  // what starts the picture
    const char* colour;      // how its colours are written
  };
  const Case kCases[] = {
      {{Picture::kSymbols, Colours::kDirect}, "\033[", "\033[38;2;"},
      {{Picture::kSymbols, Colours::k256}, "\033[", "\033[38;5;"},
      {{Picture::kSymbols, Colours::k16}, "\033[", "\033[9"},
      {{Picture::kKitty, Colours::k16}, "\033_Ga=T", ""},
      {{Picture::kIterm2, Colours::k16}, "\033]1337;File=", ""},
      {{Picture::kSixels, Colours::k16}, "\033P", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.form.picture) * 10 + static_cast<int>(c.form.colours));
    const std::string out = Drawn(c.form, 80, 24, 10, 20);
    EXPECT_EQ(out.rfind("\033[0m\033[H\033[2J", 0), 0u) << "the screen is cleared first";
    EXPECT_TRUE(Has(out, c.introducer));
    EXPECT_TRUE(Has(out, c.colour));
    // The hint on the last row, under the picture of 61 x 23 cells centred.
    EXPECT_TRUE(Has(out, "\033[24;10H" + std::string(kTerminalHint))) << out.substr(out.size() - 80);
    const bool symbols = c.form.picture == Picture::kSymbols;
    // Symbols are written row by row, each from the picture's first column.
    EXPECT_EQ(Has(out, "\033[23;10H"), symbols);
    // In symbols the caption is text of the terminal's own.
    EXPECT_EQ(Has(out, "12.345%"), symbols);
    EXPECT_EQ(Has(out, "\xE2\x96\x80") || Has(out, "\xE2\x96\x84"), symbols) << "half blocks";
  }
}

TEST(TerminalPicture, IsCentredAndKeepsToTheTerminal) {
  const TerminalForm form{Picture::kSymbols, Colours::kDirect};
  // 100 x 30 cells: a picture of 77 x 29, from column 12, hint on row 30.
  const std::string out = Drawn(form, 100, 30);
  EXPECT_TRUE(Has(out, "\033[29;12H"));
  EXPECT_FALSE(Has(out, "\033[30;12H\033["));
  EXPECT_TRUE(Has(out, "\033[30;12H" + std::string(kTerminalHint)));
  // A terminal narrower than the hint gets as much of it as fits.
  // A picture of 20 x 8 cells; the hint right under it.
  const std::string narrow = Drawn(form, 20, 10);
  EXPECT_TRUE(Has(narrow, "\033[9;1H" + std::string(kTerminalHint.substr(0, 20))));
  EXPECT_FALSE(Has(narrow, std::string(kTerminalHint.substr(0, 21))));
}

std::string FromBase64(const std::string& text) {
  static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t digit = kDigits.find(c);
    if (digit == std::string::npos) break;  // '=' or anything after
    bits = bits << 6 | static_cast<std::uint32_t>(digit);
    if ((count += 6) >= 8) bytes += static_cast<char>((bits >> (count -= 8)) & 0xFF);
  }
  return bytes;
}

// The PNG file an image picture carries, and the words before its data:
// kitty's keys of its first piece, iTerm2's arguments.
struct CarriedPng {
  std::string keys;
  std::string png;
};

CarriedPng PngOf(const std::string& out, Picture form) {
  CarriedPng carried;
  std::string data;
  if (form == Picture::kKitty) {
    // \e_G<keys>;<base64>\e\\, piece after piece; the first has the keys.
    for (std::size_t at = out.find("\033_G"); at != std::string::npos; at = out.find("\033_G", at + 1)) {
      const std::size_t semicolon = out.find(';', at), end = out.find("\033\\", at);
      if (semicolon == std::string::npos || semicolon > end) continue;  // no data: the deletion
      if (carried.keys.empty()) carried.keys = out.substr(at + 3, semicolon - at - 3);
      data += out.substr(semicolon + 1, end - semicolon - 1);
    }
  } else {
    const std::size_t at = out.find("\033]1337;File="), colon = out.find(':', at), end = out.find('\a', at);
    if (at == std::string::npos || colon == std::string::npos || end == std::string::npos) return carried;
    carried.keys = out.substr(at + 12, colon - at - 12);
    data = out.substr(colon + 1, end - colon - 1);
  }
  carried.png = FromBase64(data);
  return carried;
}

// kitty and iTerm2 get a PNG file of the dots, as many as the terminal's
// pixels up to the screen's own, each dot the colour the shrinking gives it,
// for the terminal to scale to the cells: the picture is about as small as
// the screenshot, where the raw pixels took megabytes, and at any size.
TEST(TerminalPicture, KittyAndIterm2GetAPngFileOfTheDots) {
  struct Case {
    Picture form;
    int columns, rows, cell_width, cell_height;
    std::string keys;
    int width, height;  // of the PNG file
  };
  const Case kCases[] = {
      {Picture::kKitty, 80, 24, 10, 20, "a=T,f=100,q=2,c=61,r=23,m=", 610, 460},
      {Picture::kKitty, 384, 102, 10, 21, "a=T,f=100,q=2,c=283,r=101,m=", 640, 480},
      {Picture::kKitty, 250, 80, 0, 0, "a=T,f=100,q=2,c=211,r=79,m=", 640, 480},
      {Picture::kIterm2, 80, 24, 10, 20, "inline=1;size=*;width=61;height=23", 610, 460},
      {Picture::kIterm2, 384, 102, 10, 21, "inline=1;size=*;width=283;height=101", 640, 480},
  };
  const testsupport::TempDir dir;
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << (c.form == Picture::kKitty ? "kitty " : "iTerm2 ") << c.columns << " x "
                                      << c.rows << " cells of " << c.cell_width << " x " << c.cell_height);
    const std::string out = Drawn({c.form, Colours::kDirect}, c.columns, c.rows, c.cell_width, c.cell_height);
    const CarriedPng carried = PngOf(out, c.form);
    std::string keys = c.keys;
    if (const std::size_t star = keys.find('*'); star != std::string::npos)
      keys.replace(star, 1, std::to_string(carried.png.size()));
    EXPECT_EQ(carried.keys.substr(0, keys.size()), keys);
    // The base64 of the file and a few hundred bytes of sequences.
    EXPECT_LE(out.size(), carried.png.size() * 4 / 3 + 400)
        << out.size() << " bytes for a PNG of " << carried.png.size();
    std::ofstream(dir / "picture.png", std::ios::binary) << carried.png;
    testsupport::Picture picture;
    std::string why;
    ASSERT_TRUE(testsupport::ReadPng(dir / "picture.png", picture, why)) << why;
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.height);
    std::vector<std::uint8_t> dots(static_cast<std::size_t>(c.width * c.height));
    ShrinkScreen(SampleScreen().data(), c.width, c.height, dots.data());
    long wrong = 0;
    for (std::size_t i = 0; i < dots.size(); ++i) {
      const Rgb rgb = kPalette[dots[i]];
      wrong += picture.rgb[3 * i] != rgb.r || picture.rgb[3 * i + 1] != rgb.g || picture.rgb[3 * i + 2] != rgb.b;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A size report no terminal can give is bounded before anything is drawn
// or allocated, and the picture comes in symbols for 80 x 24 cells; sixels
// of a terminal that is truly large stay within four times the screen.
TEST(TerminalPicture, AbsurdSizeReportsGetSymbols) {
  struct Case {
    int columns, rows, cell_width, cell_height;
    TerminalReport report;
  };
  const Case kCases[] = {
      {384, 102, 10, 21, {384, 102, 10, 21, false}}, {2048, 1024, 256, 512, {2048, 1024, 256, 512, false}},
      {80, 24, 10, 0, {80, 24, 0, 0, false}},     // a size in pixels in part is unknown
      {80, 24, 819, 2730, {80, 24, 0, 0, true}},  // 65535 x 65535 pixels
      {80, 24, 257, 20, {80, 24, 0, 0, true}},       {65535, 65535, 0, 0, {80, 24, 0, 0, true}},
      {2049, 24, 10, 20, {80, 24, 0, 0, true}},      {80, 1025, 10, 20, {80, 24, 0, 0, true}},
      {0, 24, 10, 20, {80, 24, 0, 0, true}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(SaneReport(c.columns, c.rows, c.cell_width, c.cell_height), c.report)
        << c.columns << " x " << c.rows << " cells of " << c.cell_width << " x " << c.cell_height;
  }
  for (const Picture form : {Picture::kSixels, Picture::kKitty, Picture::kIterm2}) {
    SCOPED_TRACE(static_cast<int>(form));
    for (const auto& [columns, rows, cell_width, cell_height] :
         {std::array{80, 24, 819, 2730}, std::array{65535, 65535, 0, 0}, std::array{65535, 65535, 65535, 65535}}) {
      const std::string out = Drawn({form, Colours::kDirect}, columns, rows, cell_width, cell_height);
      EXPECT_FALSE(Has(out, "\033P") || Has(out, "\033_Ga=T") || Has(out, "\033]1337")) << "an image";
      EXPECT_TRUE(Has(out, "\xE2\x96\x80") || Has(out, "\xE2\x96\x84")) << "half blocks";
      EXPECT_TRUE(Has(out, "\033[24;10H" + std::string(kTerminalHint)));
    }
  }
  // Sixels for 2048 x 1024 cells of 256 x 512 pixels: at most 2560 x 1920
  // pixels, as the sixels' raster attributes ("Pan;Pad;Ph;Pv) tell.
  const std::string sixels = Drawn({Picture::kSixels, Colours::kDirect}, 2048, 1024, 256, 512);
  const std::size_t raster = sixels.find('"', sixels.find("\033P"));
  ASSERT_NE(raster, std::string::npos);
  int pan = 0, pad = 0, width = 0, height = 0;
  ASSERT_EQ(std::sscanf(sixels.c_str() + raster, "\"%d;%d;%d;%d", &pan, &pad, &width, &height), 4);
  EXPECT_LE(width, 2560);
  EXPECT_LE(height, 1920);
  EXPECT_GT(width, 0);
}

}  // namespace
}  // namespace viewer
