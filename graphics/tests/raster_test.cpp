#include "graphics/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/font.h"
#include "viewer/protocol.h"

namespace graph {
namespace {

using Point = std::pair<int, int>;
using Points = std::set<Point>;

constexpr std::uint8_t kInk = 12;

class RasterTest : public ::testing::Test {
 protected:
  RasterTest() : screen_(std::make_unique<Raster>()) { screen_->Clear(); }

  // Every pixel of a colour.
  Points Drawn(std::uint8_t colour = kInk) const {
    Points out;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (screen_->At(x, y) == colour) out.insert({x, y});
    return out;
  }

  Points LinePixels(int x0, int y0, int x1, int y1) {
    screen_->Clear();
    screen_->Line(x0, y0, x1, y1, kInk);
    return Drawn();
  }

  Points CirclePixels(int cx, int cy, unsigned r) {
    screen_->Clear();
    screen_->Circle(cx, cy, r, kInk);
    return Drawn();
  }

  static Points Shifted(const Points& points, int dx, int dy) {
    Points out;
    for (auto [x, y] : points)
      if (Raster::Inside(x + dx, y + dy)) out.insert({x + dx, y + dy});
    return out;
  }

  std::unique_ptr<Raster> screen_;
};

// --- Lines --------------------------------------------------------------

struct LineCase {
  int x0, y0, x1, y1;
  std::vector<Point> pixels;
};

// Small lines worked out by hand: one in each octant, the axes, a point.
// Where the exact line passes half-way between two pixels the one further
// from the end with the smaller major coordinate is taken.
const LineCase kHandLines[] = {
    {50, 50, 54, 51, {{50, 50}, {51, 50}, {52, 51}, {53, 51}, {54, 51}}},  // east, shallow down
    {50, 50, 54, 49, {{50, 50}, {51, 50}, {52, 49}, {53, 49}, {54, 49}}},  // east, shallow up
    {54, 51, 50, 50, {{50, 50}, {51, 50}, {52, 51}, {53, 51}, {54, 51}}},  // west, shallow
    {54, 49, 50, 50, {{50, 50}, {51, 50}, {52, 49}, {53, 49}, {54, 49}}},  // west, shallow
    {50, 50, 51, 54, {{50, 50}, {50, 51}, {51, 52}, {51, 53}, {51, 54}}},  // south, steep
    {50, 50, 49, 54, {{50, 50}, {50, 51}, {49, 52}, {49, 53}, {49, 54}}},  // south, steep
    {51, 54, 50, 50, {{50, 50}, {50, 51}, {51, 52}, {51, 53}, {51, 54}}},  // north, steep
    {49, 54, 50, 50, {{50, 50}, {50, 51}, {49, 52}, {49, 53}, {49, 54}}},  // north, steep
    {10, 10, 16, 13, {{10, 10}, {11, 11}, {12, 11}, {13, 12}, {14, 12}, {15, 13}, {16, 13}}},
    {10, 10, 13, 13, {{10, 10}, {11, 11}, {12, 12}, {13, 13}}},  // diagonal
    {13, 10, 10, 13, {{13, 10}, {12, 11}, {11, 12}, {10, 13}}},  // anti-diagonal
    {5, 7, 9, 7, {{5, 7}, {6, 7}, {7, 7}, {8, 7}, {9, 7}}},      // horizontal
    {9, 3, 9, 0, {{9, 0}, {9, 1}, {9, 2}, {9, 3}}},              // vertical, upwards
    {7, 7, 7, 7, {{7, 7}}},                                      // a single point
};

TEST_F(RasterTest, HandWorkedLinesInEveryDirection) {
  for (const LineCase& c : kHandLines) {
    SCOPED_TRACE(::testing::Message() << "(" << c.x0 << "," << c.y0 << ")-(" << c.x1 << "," << c.y1 << ")");
    EXPECT_EQ(LinePixels(c.x0, c.y0, c.x1, c.y1), Points(c.pixels.begin(), c.pixels.end()));
  }
}

// Every line, in all eight octants and both directions: one pixel on each
// step of the longer axis, both ends included, the shorter coordinate within
// half a pixel of the exact line, 8-connected, and the same pixels when drawn
// the other way round.
TEST_F(RasterTest, LinesAreTheNearestPixelsOfTheExactLine) {
  const int cx = 300, cy = 240;
  for (int dx = -37; dx <= 37; dx += 37)
    for (int dy = -37; dy <= 37; dy += 1) {
      for (const auto& [ex, ey] : {std::pair{dx, dy}, std::pair{dy, dx}}) {
        SCOPED_TRACE(::testing::Message() << "to offset " << ex << "," << ey);
        const Points got = LinePixels(cx, cy, cx + ex, cy + ey);
        const bool steep = std::abs(ey) > std::abs(ex);
        const int n = std::max(std::abs(ex), std::abs(ey));
        ASSERT_EQ(got.size(), static_cast<std::size_t>(n + 1));
        EXPECT_TRUE(got.count({cx, cy}) && got.count({cx + ex, cy + ey}));
        for (auto [x, y] : got) {
          // Distance along the shorter axis from the exact line, times 2n.
          const long major = steep ? y - cy : x - cx;
          const long minor = steep ? x - cx : y - cy;
          const long exact2n = 2 * major * (steep ? ex : ey);  // minor * 2n on the exact line
          const long sign = (steep ? ey : ex) >= 0 ? 1 : -1;
          EXPECT_LE(std::abs(2 * n * minor * sign - exact2n), n) << x << "," << y;
          bool neighbour = n == 0;
          for (int ny = -1; ny <= 1; ++ny)
            for (int nx = -1; nx <= 1; ++nx)
              if ((nx || ny) && got.count({x + nx, y + ny})) neighbour = true;
          EXPECT_TRUE(neighbour) << x << "," << y;
        }
        EXPECT_EQ(LinePixels(cx + ex, cy + ey, cx, cy), got);
      }
    }
}

// Clipping keeps exactly the pixels the unclipped line has on the screen:
// a line pushed over an edge shows the same pixels, shifted, minus those
// that left.
TEST_F(RasterTest, ClippedLinesKeepTheirPixelsAtEachEdge) {
  struct Shift {
    int dx, dy;
  };
  const Shift kShifts[] = {{-250, 0}, {-300, 7}, {400, 0},  {420, -3},    {0, -230},
                           {5, -251}, {0, 300},  {-2, 333}, {-260, -260}, {380, 290}};
  const LineCase kLines[] = {{200, 200, 439, 279, {}},
                             {200, 279, 439, 200, {}},
                             {300, 120, 331, 359, {}},
                             {331, 120, 300, 359, {}},
                             {220, 140, 420, 340, {}}};
  for (const LineCase& line : kLines)
    for (const Shift s : kShifts) {
      SCOPED_TRACE(::testing::Message() << "line (" << line.x0 << "," << line.y0 << ")-(" << line.x1 << "," << line.y1
                                        << ") shifted " << s.dx << "," << s.dy);
      const Points whole = LinePixels(line.x0, line.y0, line.x1, line.y1);
      EXPECT_EQ(LinePixels(line.x0 + s.dx, line.y0 + s.dy, line.x1 + s.dx, line.y1 + s.dy), Shifted(whole, s.dx, s.dy));
    }
}

Points Diagonal(int from, int to) {
  Points out;
  for (int k = from; k <= to; ++k) out.insert({k, k});
  return out;
}

Points Row(int y) {
  Points out;
  for (int x = 0; x < kWidth; ++x) out.insert({x, y});
  return out;
}

// The reference for far-reaching lines: the rounded exact line at every
// step, without any clipping work, kept where it lands on the screen. Its
// products need more than 32 bits, which a long has not on Windows.
constexpr std::int64_t Abs(std::int64_t v) { return v < 0 ? -v : v; }

Points Reference(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  const bool steep = Abs(y1 - y0) > Abs(x1 - x0);
  std::int64_t a0 = steep ? y0 : x0, b0 = steep ? x0 : y0, a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
  if (a0 > a1) {
    std::swap(a0, a1);
    std::swap(b0, b1);
  }
  Points out;
  const std::int64_t n = a1 - a0, m = Abs(b1 - b0), sign = b1 >= b0 ? 1 : -1;
  for (std::int64_t i = 0; i <= n; ++i) {
    const std::int64_t b = b0 + sign * (n == 0 ? 0 : (2 * i * m + n) / (2 * n));
    const std::int64_t x = steep ? b : a0 + i, y = steep ? a0 + i : b;
    if (Raster::Inside(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)))
      out.insert({static_cast<int>(x), static_cast<int>(y)});
  }
  return out;
}

TEST_F(RasterTest, LinesFromFarOutsideTheScreen) {
  EXPECT_EQ(LinePixels(-32768, -32768, 32767, 32767), Diagonal(0, 479));
  EXPECT_EQ(LinePixels(32767, 32767, -32768, -32768), Diagonal(0, 479));
  EXPECT_EQ(LinePixels(-32768, 0, 32767, 0), Row(0));
  EXPECT_EQ(LinePixels(32767, 479, -32768, 479), Row(479));
  EXPECT_TRUE(LinePixels(-32768, 32767, 32767, -32768).empty());    // passes left of the corner
  EXPECT_TRUE(LinePixels(-32768, -32768, -1, 32767).empty());       // wholly left of the screen
  EXPECT_TRUE(LinePixels(640, -5, 32767, 32767).empty());           // wholly right of it
  EXPECT_TRUE(LinePixels(-32768, 480, 32767, 480).empty());         // just below it
  EXPECT_TRUE(LinePixels(-32768, -32768, -32768, -32768).empty());  // a point outside
  const long kFar[][4] = {{-32768, 100, 32767, 300},
                          {-30000, -32768, 30000, 32767},
                          {500, -32768, 200, 32767},
                          {32767, -1000, -32768, 2000},
                          {-5, 700, 645, -200}};
  for (const auto& f : kFar) {
    SCOPED_TRACE(::testing::Message() << f[0] << "," << f[1] << " " << f[2] << "," << f[3]);
    const Points got =
        LinePixels(static_cast<int>(f[0]), static_cast<int>(f[1]), static_cast<int>(f[2]), static_cast<int>(f[3]));
    EXPECT_FALSE(got.empty());
    EXPECT_EQ(got, Reference(f[0], f[1], f[2], f[3]));
  }
}

// Single steps and lines whose shorter axis moves by at most one pixel, the
// lines of a plot with many points: every length and direction, in the
// middle of the screen and over each edge and corner.
TEST_F(RasterTest, NearlyStraightLinesAreTheRoundedExactLine) {
  const Point kStarts[] = {{300, 240}, {0, 0}, {639, 479}, {2, 477}, {637, 3}, {-3, 240}, {320, 482}, {-1, -1}};
  for (const auto& [x, y] : kStarts)
    for (int d = -40; d <= 40; ++d)
      for (int across = -1; across <= 1; ++across)
        for (const auto& [ex, ey] : {std::pair{d, across}, std::pair{across, d}}) {
          SCOPED_TRACE(::testing::Message() << "(" << x << "," << y << ") to offset " << ex << "," << ey);
          ASSERT_EQ(LinePixels(x, y, x + ex, y + ey), Reference(x, y, x + ex, y + ey));
        }
}

// Steep lines of every slope, drawn in runs of a column: the rounded exact
// line, in the middle of the screen, across its tiles' edges and from far
// outside.
TEST_F(RasterTest, SteepLinesAreTheRoundedExactLine) {
  std::mt19937 gen(640);
  std::uniform_int_distribution<int> near(-20, 660);
  std::uniform_int_distribution<int> far(-32768, 32767);
  for (int i = 0; i < 400; ++i) {
    const bool from_far = i % 5 == 0;
    const int x0 = from_far ? far(gen) : near(gen), y0 = from_far ? far(gen) : near(gen);
    const int x1 = near(gen) % 200 + x0 % 400, y1 = near(gen);
    SCOPED_TRACE(::testing::Message() << x0 << "," << y0 << " " << x1 << "," << y1);
    ASSERT_EQ(LinePixels(x0, y0, x1, y1), Reference(x0, y0, x1, y1));
  }
}

// A polyline is its lines one at a time, whatever the colours under it:
// the plot's small steps, long and clipped lines, points outside.
TEST_F(RasterTest, APolylineIsItsLinesOneAtATime) {
  std::mt19937 gen(1001);
  std::uniform_int_distribution<int> step(-1, 1);
  std::uniform_int_distribution<int> jump(-300, 300);
  std::uniform_int_distribution<int> colour(0, 15);
  std::vector<std::uint8_t> one_at_a_time(Raster::kBytes);
  std::vector<std::uint8_t> at_once(Raster::kBytes);
  const auto other_screen = std::make_unique<Raster>();
  Raster& other = *other_screen;
  for (int round = 0; round < 40; ++round) {
    std::vector<std::int16_t> xs, ys;
    int x = round * 7 - 30, y = 479 - round * 11;
    for (int i = 0; i < 400; ++i) {
      const bool far = gen() % 8 == 0;
      x += far ? jump(gen) : step(gen) + static_cast<int>(gen() % 2);
      y += far ? jump(gen) : step(gen) * static_cast<int>(gen() % 4);
      xs.push_back(static_cast<std::int16_t>(x));
      ys.push_back(static_cast<std::int16_t>(y));
    }
    // The same background on both screens.
    screen_->Clear();
    other.Clear();
    for (int k = 0; k < 200; ++k) {
      const int x0 = static_cast<int>(gen() % 640), y0 = static_cast<int>(gen() % 480);
      const int x1 = static_cast<int>(gen() % 640), y1 = static_cast<int>(gen() % 480);
      const auto c = static_cast<std::uint8_t>(colour(gen));
      screen_->Line(x0, y0, x1, y1, c);
      other.Line(x0, y0, x1, y1, c);
    }
    const auto ink = static_cast<std::uint8_t>(colour(gen));
    const int start_x = round * 3 - 10, start_y = round * 13;
    for (std::size_t i = 0; i < xs.size(); ++i)
      screen_->Line(i == 0 ? start_x : xs[i - 1], i == 0 ? start_y : ys[i - 1], xs[i], ys[i], ink);
    other.PolyLine(start_x, start_y, xs.data(), ys.data(), static_cast<int>(xs.size()), ink);
    screen_->CopyTo(one_at_a_time.data());
    other.CopyTo(at_once.data());
    ASSERT_TRUE(one_at_a_time == at_once) << "round " << round;
  }
}

struct PolyLineCase {
  std::string what;
  int start_x, start_y;
  std::vector<std::int16_t> xs, ys;
  void To(int x, int y) {
    xs.push_back(static_cast<std::int16_t>(x));
    ys.push_back(static_cast<std::int16_t>(y));
  }
};

// Polylines for the runs a polyline is drawn in: the plot's steps of less
// than a column, runs down and up one column and along one row (across the
// tiles' edges, of every length around the eight points looked at in one
// go, ending at the last point or before it), steps that go back, long
// lines, lines over every edge of the screen and far beyond it, lines of no
// length.
std::vector<PolyLineCase> PolyLineCases() {
  std::vector<PolyLineCase> cases;
  const auto add = [&](std::string what, int start_x, int start_y) -> PolyLineCase& {
    cases.push_back({std::move(what), start_x, start_y, {}, {}});
    return cases.back();
  };
  {
    // A peak over 1001 points across the width, as the spectrum is drawn.
    PolyLineCase& c = add("a peak of sub-column steps", 0, kHeight - 1);
    for (int i = 0; i <= 1000; ++i) {
      const double t = (i - 430) / 40.0;
      c.To(static_cast<int>(std::lrint(i * 639.0 / 1000)), 479 - static_cast<int>(std::lrint(420 / (1 + t * t))));
    }
  }
  for (const int way : {1, -1})
    for (int length = 1; length <= 18; ++length)
      for (const int first : {125, 126}) {
        // Along row 63, the last of a tile's, over the tiles' edge at 128,
        // then a step off the row, or the end.
        for (const bool to_the_end : {false, true}) {
          PolyLineCase& c = add("a row of " + std::to_string(length) + " steps of " + std::to_string(way) + " from " +
                                    std::to_string(first) + (to_the_end ? " to the end" : ""),
                                first, 70);
          int x = way > 0 ? first : first + 8;
          c.To(x, 63);
          for (int k = 0; k < length; ++k) {
            if (k % 3 == 1) c.To(x, 63);  // a step of no length
            x += way;
            c.To(x, 63);
          }
          if (!to_the_end) {
            c.To(x + way, 64);
            c.To(x + 2 * way, 64);
          }
        }
      }
  {
    PolyLineCase& c = add("rows that turn back and meet", 300, 200);
    for (const int x : {300, 301, 302, 301, 300, 299, 299, 300, 310, 311, 305, 304, 303, 302, 301}) c.To(x, 200);
    // Two pieces of row 200 a pixel apart, the column between them below,
    // drawn either way.
    for (const int way : {1, -1}) {
      PolyLineCase& apart = add("rows a pixel apart, steps of " + std::to_string(way), 400 - 2 * way, 200);
      for (const int k : {-1, 0, 1, 2, 3}) apart.To(400 + k * way, k == 1 ? 202 : 200);
    }
  }
  {
    // Down and up one column over the tiles' rows, then to the next column
    // by a step of each kind: within a pixel, a long way down, a long way up.
    PolyLineCase& c = add("runs of one column", 127, 60);
    for (const auto& [x, y] : {std::pair{127, 66},
                               {127, 61},
                               {127, 61},
                               {127, 130},
                               {128, 131},
                               {128, 128},
                               {129, 100},
                               {129, 101},
                               {130, 140},
                               {130, 139},
                               {131, 139},
                               {132, 139},
                               {133, 120},
                               {132, 170},
                               {131, 150},
                               {131, 150}})
      c.To(x, y);
  }
  {
    PolyLineCase& c = add("long lines", 10, 10);
    for (const auto& [x, y] :
         {std::pair{600, 10}, {600, 12}, {20, 12}, {21, 13}, {21, 400}, {300, 450}, {300, 30}, {302, 470}, {303, 470}})
      c.To(x, y);
  }
  for (const auto& [x, y] : {std::pair{0, 0}, {639, 479}, {-1, 240}, {640, 240}, {320, -1}, {320, 480}}) {
    PolyLineCase& c = add("at and over the edge at " + std::to_string(x) + "," + std::to_string(y), x, y);
    for (int d = -3; d <= 3; ++d) c.To(x + d, y);      // along the row
    for (int d = -3; d <= 3; ++d) c.To(x + 3, y + d);  // down the column
    for (int d = 3; d >= -3; --d) c.To(x + 4, y + d);  // the next column up
    for (int d = 0; d <= 20; ++d) c.To(x + 4 + d, y + d % 2 - 1);
    c.To(x - 30, y + 25);
    c.To(x - 30, y - 25);
  }
  {
    // The coordinates' extremes: a step from 32767 to -32768 is not one of
    // a single column.
    PolyLineCase& c = add("far outside", 32767, 100);
    for (const auto& [x, y] : {std::pair{-32768, 100},
                               {-32767, 100},
                               {-32767, 100},
                               {32767, 100},
                               {32767, -32768},
                               {32767, 32767},
                               {-32768, 32767},
                               {600, 400},
                               {600, -32768},
                               {-32768, -32768},
                               {5, 5}})
      c.To(x, y);
    // Along a row in steps of one through 32767 to -32768 (the low 16 bits
    // of a step of one) and on to -1: the line back over the whole row.
    PolyLineCase& wrap = add("a row through the coordinates' extremes", 0, 100);
    for (int x = 0; x <= 32767; ++x) wrap.To(x, 100);
    for (int x = -32768; x <= -1; ++x) wrap.To(x, 100);
    wrap.To(-1, 101);
    PolyLineCase& row = add("far outside along a row", 0, 240);
    for (int k = 0; k < 20; ++k) row.To(k % 2 ? 32767 : -32768, 240);
    row.To(-32767, 240);
  }
  {
    PolyLineCase& c = add("no length", 50, 60);
    for (int k = 0; k < 20; ++k) c.To(50, 60);
    add("one point", 7, 9).To(7, 9);
    add("no points", 7, 9);
  }
  return cases;
}

// The polyline's runs are its lines one at a time, pixel for pixel, over a
// background where every pixel differs from its neighbours.
TEST_F(RasterTest, APolylinesRunsAreItsLines) {
  const auto background_screen = std::make_unique<Raster>();
  Raster& background = *background_screen;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) background.Plot(x, y, static_cast<std::uint8_t>((x * 7 + y * 3) % 16));
  const auto other_screen = std::make_unique<Raster>();
  Raster& other = *other_screen;
  std::vector<std::uint8_t> one_at_a_time(Raster::kBytes), at_once(Raster::kBytes);
  for (const PolyLineCase& c : PolyLineCases()) {
    *screen_ = background;
    other = background;
    for (std::size_t i = 0; i < c.xs.size(); ++i)
      screen_->Line(i == 0 ? c.start_x : c.xs[i - 1], i == 0 ? c.start_y : c.ys[i - 1], c.xs[i], c.ys[i], kInk);
    other.PolyLine(c.start_x, c.start_y, c.xs.data(), c.ys.data(), static_cast<int>(c.xs.size()), kInk);
    screen_->CopyTo(one_at_a_time.data());
    other.CopyTo(at_once.data());
    EXPECT_TRUE(one_at_a_time == at_once) << c.what;
  }
}

// --- Circles ------------------------------------------------------------

Points Around(int cx, int cy, const std::vector<Point>& offsets) {
  Points out;
  for (auto [x, y] : offsets) out.insert({cx + x, cy + y});
  return out;
}

TEST_F(RasterTest, SmallCircles) {
  EXPECT_EQ(CirclePixels(100, 100, 0), Around(100, 100, {{0, 0}}));
  EXPECT_EQ(CirclePixels(100, 100, 1), Around(100, 100, {{1, 0}, {-1, 0}, {0, 1}, {0, -1}}));
  EXPECT_EQ(
      CirclePixels(100, 100, 2),
      Around(
          100, 100,
          {{2, 0}, {-2, 0}, {0, 2}, {0, -2}, {2, 1}, {2, -1}, {-2, 1}, {-2, -1}, {1, 2}, {-1, 2}, {1, -2}, {-1, -2}}));
}

// Every circle: symmetric in all eight ways, every pixel within half a pixel
// of the exact radius, and closed: a fill from the centre that may only step
// up, down, left and right never gets out.
TEST_F(RasterTest, CirclesAreSymmetricClosedRings) {
  const int cx = 320, cy = 240;
  for (const unsigned r : {1u, 2u, 3u, 4u, 5u, 7u, 10u, 17u, 50u, 99u, 150u, 239u}) {
    SCOPED_TRACE(::testing::Message() << "radius " << r);
    const Points ring = CirclePixels(cx, cy, r);
    for (auto [x, y] : ring) {
      const int dx = x - cx, dy = y - cy;
      for (const auto& [mx, my] : {Point{dx, -dy}, Point{-dx, dy}, Point{dy, dx}, Point{-dy, -dx}})
        EXPECT_TRUE(ring.count({cx + mx, cy + my})) << dx << "," << dy;
      const long off = static_cast<long>(dx) * dx + static_cast<long>(dy) * dy - static_cast<long>(r) * r;
      EXPECT_LE(std::labs(off), static_cast<long>(r)) << dx << "," << dy;  // |d^2 - r^2| <= r
    }
    std::vector<Point> todo{{cx, cy}};
    Points seen{{cx, cy}};
    bool escaped = false;
    while (!todo.empty() && !escaped) {
      const auto [x, y] = todo.back();
      todo.pop_back();
      for (const auto& [nx, ny] : {Point{x + 1, y}, Point{x - 1, y}, Point{x, y + 1}, Point{x, y - 1}}) {
        if (std::abs(nx - cx) > static_cast<int>(r) + 1 || std::abs(ny - cy) > static_cast<int>(r) + 1) escaped = true;
        if (!ring.count({nx, ny}) && seen.insert({nx, ny}).second) todo.push_back({nx, ny});
      }
    }
    EXPECT_FALSE(escaped);
  }
}

TEST_F(RasterTest, ClippedCirclesKeepTheirPixels) {
  const Points whole = CirclePixels(320, 240, 10);
  const int kCentres[][2] = {{0, 240}, {639, 240}, {320, 0}, {320, 479}, {0, 0}, {645, 485}, {-9, 100}};
  for (const auto& c : kCentres) {
    SCOPED_TRACE(::testing::Message() << "centre " << c[0] << "," << c[1]);
    EXPECT_EQ(CirclePixels(c[0], c[1], 10), Shifted(whole, c[0] - 320, c[1] - 240));
  }
  EXPECT_TRUE(CirclePixels(-32768, -32768, 100).empty());
  EXPECT_TRUE(CirclePixels(320, 240, 65535).empty());  // far round the whole screen
  // A huge circle from far off crosses the screen as an almost straight arc.
  const Points arc = CirclePixels(-32768, 240, 32900);
  EXPECT_TRUE(arc.count({132, 240}));
  EXPECT_GT(arc.size(), 400u);
  for (auto [x, y] : arc) {
    const long dx = x + 32768L, dy = y - 240L;
    EXPECT_LE(std::labs(dx * dx + dy * dy - 32900L * 32900L), 32900L) << x << "," << y;
  }
}

// --- Text ---------------------------------------------------------------

// The pixels a glyph of the font table puts at (x, y).
Points GlyphPixels(unsigned char c, int x, int y) {
  Points out;
  for (int row = 0; row < font::kGlyphHeight; ++row)
    for (int col = 0; col < font::kGlyphWidth; ++col)
      if (font::kGlyphs[c][row] & (0x80 >> col)) out.insert({x + col, y + row});
  return out;
}

TEST_F(RasterTest, TextDrawsTheFontsGlyphsOverTheBackground) {
  // A background of another colour shows which pixels the text left alone.
  for (int y = 0; y < kHeight; ++y) screen_->Line(0, y, kWidth - 1, y, 3);
  screen_->Text(100, 50, "A\x86", kInk);  // Latin A, Cyrillic Zhe
  Points expected = GlyphPixels('A', 100, 50);
  const Points zhe = GlyphPixels(0x86, 108, 50);
  expected.insert(zhe.begin(), zhe.end());
  EXPECT_EQ(Drawn(), expected);
  EXPECT_EQ(Drawn(3).size() + expected.size(), std::size_t{kWidth} * kHeight);
}

TEST_F(RasterTest, TextIsClippedAtEachEdge) {
  struct Case {
    int x, y;
  };
  for (const Case c : {Case{-4, 100}, Case{-20, 100}, Case{636, 100}, Case{300, -5}, Case{300, 476}, Case{-3, -3},
                       Case{-32768, 0}, Case{32767, 0}, Case{0, 480}}) {
    SCOPED_TRACE(::testing::Message() << "at " << c.x << "," << c.y);
    screen_->Clear();
    screen_->Text(c.x, c.y, "W\x9F#", kInk);
    Points expected;
    for (int k = 0; k < 3; ++k) {
      const unsigned char ch = static_cast<unsigned char>("W\x9F#"[k]);
      for (auto [x, y] : GlyphPixels(ch, c.x + 8 * k, c.y))
        if (Raster::Inside(x, y)) expected.insert({x, y});
    }
    EXPECT_EQ(Drawn(), expected);
  }
}

// --- The screen as bytes -------------------------------------------------

TEST_F(RasterTest, EveryPixelKeepsItsOwnColourAndCopiesOutAsOneByteOrPackedForTheViewer) {
  // Each pixel a colour of its own from its position, so that neighbours in
  // a byte, tiles side by side and rows across a tile's edge all differ.
  const auto colour = [](int x, int y) { return static_cast<std::uint8_t>((x * 7 + y * 3 + x / 128 + y / 64) % 16); };
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) screen_->Plot(x, y, colour(x, y));
  std::vector<std::uint8_t> bytes(Raster::kBytes, 0xFF);
  screen_->CopyTo(bytes.data());
  // Packed two pixels a byte, as the viewer gets it, and unpacked there.
  std::vector<std::uint8_t> packed(viewer::kScreenBytes, 0xFF), unpacked(Raster::kBytes, 0xFF);
  screen_->PackTo(packed.data());
  viewer::UnpackScreen(packed.data(), unpacked.data());
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      wrong += screen_->At(x, y) != colour(x, y);
      wrong += bytes[static_cast<std::size_t>(y * kWidth + x)] != colour(x, y);
      wrong += unpacked[static_cast<std::size_t>(y * kWidth + x)] != colour(x, y);
    }
  }
  EXPECT_EQ(wrong, 0);
  // Painting one pixel over leaves its neighbour in the same byte alone.
  screen_->Plot(10, 20, 0);
  EXPECT_EQ(screen_->At(10, 20), 0);
  EXPECT_EQ(screen_->At(11, 20), colour(11, 20));
}

}  // namespace
}  // namespace graph
