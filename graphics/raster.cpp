#include "graphics/raster.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "graphics/font.h"

namespace graph {

void Raster::Clear() { std::memset(pairs_, 0, sizeof pairs_); }

void Raster::CopyTo(std::uint8_t* out) const {
  for (int y = 0; y < kHeight; ++y) {
    for (int tile = 0; tile < kTileColumns; ++tile) {
      const std::uint8_t* pairs = &pairs_[PairIndex(tile * kTileWidth, y)];
      for (int i = 0; i < kPairsPerTileRow; ++i) {
        *out++ = pairs[i] & kColourMask;
        *out++ = static_cast<std::uint8_t>(pairs[i] >> 4);
      }
    }
  }
}

void Raster::PackTo(std::uint8_t* out) const {
  for (int y = 0; y < kHeight; ++y) {
    for (int tile = 0; tile < kTileColumns; ++tile) {
      std::memcpy(out, &pairs_[PairIndex(tile * kTileWidth, y)], kPairsPerTileRow);
      out += kPairsPerTileRow;
    }
  }
}

void Raster::Line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour) {
  // |b - a| <= 1, in 64 bits, where the difference of two coordinates fits.
  const auto within_one = [](std::int32_t a, std::int32_t b) {
    return static_cast<std::uint64_t>(std::int64_t{b} - a + 1) <= 2;
  };
  if (within_one(x0, x1) && within_one(y0, y1)) {
    // A step of at most one pixel each way, the most common line of a plot
    // with more points than columns: its ends are all its pixels.
    Plot(x0, y0, colour);
    if (x1 != x0 || y1 != y0) Plot(x1, y1, colour);
    return;
  }
  if (within_one(x0, x1)) {
    NarrowSteepLine(x0, y0, x1, y1, colour);
    return;
  }
  LongLine(x0, y0, x1, y1, colour);
}

void Raster::NarrowSteepLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour) {
  // From the end with the smaller row; LongLine's offset, floor((2 i m + n)
  // / 2n) with m <= 1, moves to the other column at step ceil(n / 2).
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const std::int64_t n = std::int64_t{y1} - y0;
  const std::int64_t turn = x0 == x1 ? n + 1 : (n + 1) / 2;
  ColumnRunClipped(x0, y0, y0 + turn - 1, colour);
  if (turn <= n) ColumnRunClipped(x1, y0 + turn, y1, colour);
}

namespace {
// The end of a stretch of a polyline along row `row`, from point `from` on
// (from >= 1): the first point from there that is not in the row or not a
// step of 0 or `way` (1 or -1) columns from the point before it, or
// `count`. The stretch's points go one way, so its ends are its first and
// last columns. Eight points at a time while eight are left, the steps as
// differences that saturate at 16 bits: only a true step of 0 or 1 matches.
int RowStretchEnd(const std::int16_t* xs, const std::int16_t* ys, int from, int count, std::int32_t row,
                  std::int32_t way) {
  int i = from;
  const __m128i row8 = _mm_set1_epi16(static_cast<std::int16_t>(row));
  const __m128i way8 = _mm_set1_epi16(static_cast<std::int16_t>(way));
  const __m128i none8 = _mm_setzero_si128();
  for (; count - i >= 8; i += 8) {
    const __m128i x8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + i));
    const __m128i before8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + i - 1));
    const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + i));
    const __m128i step8 = _mm_subs_epi16(x8, before8);
    const __m128i on8 = _mm_and_si128(_mm_cmpeq_epi16(y8, row8),
                                      _mm_or_si128(_mm_cmpeq_epi16(step8, none8), _mm_cmpeq_epi16(step8, way8)));
    const auto on = static_cast<unsigned>(_mm_movemask_epi8(on8));
    if (on != 0xFFFF) return i + std::countr_one(on) / 2;
  }
  for (; i < count; ++i) {
    if (ys[i] != row || static_cast<std::uint32_t>((xs[i] - xs[i - 1]) * way) > 1) break;
  }
  return i;
}
}  // namespace

void Raster::PolyLine(std::int32_t x, std::int32_t y, const std::int16_t* xs, const std::int16_t* ys, int count,
                      std::uint8_t colour) {
  if (count <= 0) return;
  Line(x, y, xs[0], ys[0], colour);
  // All lines are in one colour, so the polyline is the union of their
  // pixels, in whatever order they are set. They are gathered in runs: the
  // run of column `col` from `lo` to `hi` holds the point reached, (col,
  // at); each line that stays in that column or steps to the next one adds
  // to it and starts the next column's run. A finished run of one pixel, and
  // a line along a row, join the run of row `row` from `left` to `right`
  // where they touch it. A plot with more points than columns then sets its
  // pixels a run at a time, not a line at a time. (16-bit coordinates: their
  // differences and the runs' ends fit 32 bits.)
  std::int32_t col = xs[0], at = ys[0], lo = at, hi = at;
  constexpr std::int32_t kNoRow = INT32_MIN;  // no pixel lies in it
  std::int32_t row = kNoRow, left = 0, right = 0;
  // The pixels (a .. b, r), a <= b, into the row's run.
  const auto add_to_row = [&](std::int32_t r, std::int32_t a, std::int32_t b) __attribute__((always_inline)) {
    if (r == row && a <= right + 1 && b >= left - 1) {
      left = std::min(left, a);
      right = std::max(right, b);
      return;
    }
    RowRunClipped(row, left, right, colour);
    row = r, left = a, right = b;
  };
  const auto end_column = [&]() __attribute__((always_inline)) {
    if (lo == hi)
      add_to_row(lo, col, col);
    else
      ColumnRunClipped(col, lo, hi, colour);
  };
  int i = 1;
  while (i < count) {
    std::int32_t x1 = xs[i], y1 = ys[i];
    if (y1 == at && lo == hi && static_cast<std::uint32_t>(x1 - col + 1) <= 2) {
      // Along the row, or no step at all, for as long as the row and the
      // direction last (a first step of no length counts as one to the
      // right): (col, at) and the points reached are one row run.
      const std::int32_t start = col;
      const std::int32_t way = x1 == col ? 1 : x1 - col;
      i = RowStretchEnd(xs, ys, i + 1, count, at, way);
      col = xs[i - 1];
      add_to_row(at, std::min(start, col), std::max(start, col));
      continue;
    }
    const std::int32_t dx = x1 - col;
    if (dx == 0) {
      // Down or up the column, or no step at all.
      lo = std::min(lo, y1);
      hi = std::max(hi, y1);
    } else if (dx == 1 || dx == -1) {
      // NarrowSteepLine's two runs: from the end with the smaller row, its
      // column up to the turn, the other column from there on.
      if (y1 >= at) {
        const std::int32_t turn = (y1 - at + 1) / 2;
        hi = std::max(hi, at + turn - 1);
        end_column();
        lo = at + turn, hi = y1;
      } else {
        const std::int32_t turn = (at - y1 + 1) / 2;
        lo = std::min(lo, y1 + turn);
        end_column();
        lo = y1, hi = y1 + turn - 1;
      }
      col = x1;
    } else {
      end_column();
      if (y1 == at)
        add_to_row(at, std::min(col, x1), std::max(col, x1));  // a line along the row
      else
        LongLine(col, at, x1, y1, colour);
      col = x1, lo = hi = y1;
    }
    at = y1;
    ++i;
  }
  end_column();
  RowRunClipped(row, left, right, colour);
}

void Raster::ColumnRunClipped(std::int32_t x, std::int64_t y0, std::int64_t y1, std::uint8_t colour) {
  if (static_cast<std::uint32_t>(x) >= kWidth) return;
  y0 = std::max<std::int64_t>(y0, 0);
  y1 = std::min<std::int64_t>(y1, kHeight - 1);
  if (y0 <= y1) ColumnRun(x, static_cast<int>(y0), static_cast<int>(y1), colour);
}

void Raster::RowRunClipped(std::int32_t y, std::int32_t x0, std::int32_t x1, std::uint8_t colour) {
  if (static_cast<std::uint32_t>(y) >= kHeight) return;
  x0 = std::max(x0, 0);
  x1 = std::min(x1, kWidth - 1);
  if (x0 == x1)
    Set(x0, y, colour);  // a pixel on its own: the steep parts of a plot
  else if (x0 < x1)
    RowRun(y, x0, x1, colour);
}

void Raster::ColumnRun(int x, int y0, int y1, std::uint8_t colour) {
  const int shift = NibbleShift(x);
  const auto keep = static_cast<std::uint8_t>(~(kColourMask << shift));
  const auto put = static_cast<std::uint8_t>(colour << shift);
  int y = y0;
  while (y <= y1) {
    // The rows of this tile: pairs kPairsPerTileRow apart.
    const int tile_end = std::min(y1, (y | (kTileHeight - 1)));
    std::uint8_t* pair = &PairAt(x, y);
    for (; y <= tile_end; ++y, pair += kPairsPerTileRow) SetIn(*pair, keep, put);
  }
}

void Raster::RowRun(int y, int x0, int x1, std::uint8_t colour) {
  const auto both = static_cast<std::uint8_t>(colour * 0x11);
  int x = x0;
  while (x <= x1) {
    // The columns of this tile: its pairs one after another.
    const int tile_end = std::min(x1, (x | (kTileWidth - 1)));
    std::uint8_t* pair = &PairAt(x, y);
    if (x & 1) {
      SetIn(*pair++, kColourMask, static_cast<std::uint8_t>(colour << 4));
      ++x;
    }
    // Whole pairs by a plain store, a write as SetIn's is.
    for (; x < tile_end; x += 2) *pair++ = both;
    if (x == tile_end) {
      SetIn(*pair, static_cast<std::uint8_t>(~kColourMask), colour);
      ++x;
    }
  }
}

namespace {
// The longest steep line drawn in runs of one column: far beyond the
// screen's coordinates, and (2 q + 1) n, q <= m <= n, stays far inside 64
// bits.
constexpr std::int64_t kMostRunSteps = std::int64_t{1} << 24;
}  // namespace

void Raster::LongLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint8_t colour) {
  // Work along the major axis `a` (the longer one) with the minor axis `b`,
  // from the end with the smaller major coordinate.
  const bool steep = std::abs(std::int64_t{y1} - y0) > std::abs(std::int64_t{x1} - x0);
  std::int64_t a0 = steep ? y0 : x0, b0 = steep ? x0 : y0;
  std::int64_t a1 = steep ? y1 : x1, b1 = steep ? x1 : y1;
  if (a0 > a1) {
    std::swap(a0, a1);
    std::swap(b0, b1);
  }
  const std::int64_t a_limit = steep ? kHeight : kWidth;
  const std::int64_t b_limit = steep ? kWidth : kHeight;
  const std::int64_t n = a1 - a0;  // 2 or more here
  const std::int64_t m = b1 >= b0 ? b1 - b0 : b0 - b1;
  const std::int64_t step = b1 >= b0 ? 1 : -1;
  // Only the steps whose major coordinate is on the screen can give pixels.
  const std::int64_t first = std::max<std::int64_t>(0, -a0);
  const std::int64_t last = std::min<std::int64_t>(n, a_limit - 1 - a0);
  if (first > last) return;

  // The minor offset at step i is floor((2 i m + n) / 2n): i m / n rounded,
  // a half upwards. Start at `first` exactly and go on incrementally; a line
  // that starts on the screen starts at offset 0 with n left over, without
  // a division.
  const std::int64_t den = 2 * n;
  std::int64_t q = 0;
  std::int64_t r = n;
  if (first > 0) {
    const std::int64_t num = 2 * first * m + n;
    q = num / den;
    r = num % den;
  }
  if (steep && n <= kMostRunSteps) {
    // Runs of one column, each down its tiles' rows: the same pixels as one
    // at a time. The offset reaches q + 1 at the least step i with
    // 2 i m + n >= 2 (q + 1) n, which is ceil((2 q + 1) n / 2m).
    bool entered = false;
    for (std::int64_t i = first; i <= last; ++q) {
      const std::int64_t next = m == 0 ? last + 1 : ((2 * q + 1) * n + 2 * m - 1) / (2 * m);
      const std::int64_t end = std::min(last, next - 1);
      const std::int64_t b = b0 + step * q;
      if (b >= 0 && b < b_limit) {
        entered = true;
        ColumnRun(static_cast<int>(b), static_cast<int>(a0 + i), static_cast<int>(a0 + end), colour);
      } else if (entered) {
        return;  // the minor coordinate only moves one way: the line has left
      }
      i = end + 1;
    }
    return;
  }
  bool entered = false;
  for (std::int64_t i = first; i <= last; ++i) {
    const std::int64_t a = a0 + i;
    const std::int64_t b = b0 + step * q;
    if (b >= 0 && b < b_limit) {
      entered = true;
      if (steep)
        Set(static_cast<int>(b), static_cast<int>(a), colour);
      else
        Set(static_cast<int>(a), static_cast<int>(b), colour);
    } else if (entered) {
      break;  // the minor coordinate only moves one way: the line has left
    }
    r += 2 * m;
    if (r >= den) {
      r -= den;
      ++q;
    }
  }
}

void Raster::Circle(std::int32_t cx, std::int32_t cy, std::uint32_t radius, std::uint8_t colour) {
  const std::int64_t r = radius;
  if (r == 0) {
    Plot(cx, cy, colour);
    return;
  }
  // Whole circle off the screen: nothing to do.
  if (std::int64_t{cx} + r < 0 || std::int64_t{cx} - r >= kWidth || std::int64_t{cy} + r < 0 ||
      std::int64_t{cy} - r >= kHeight)
    return;
  const std::int64_t r2x4 = 4 * r * r;
  std::int64_t x = r;
  for (std::int64_t y = 0;; ++y) {
    // x = round(sqrt(r^2 - y^2)): the largest x with (2x - 1)^2 <= 4 (r^2 - y^2).
    // There are no halves: the left side is odd, the right a multiple of 4.
    const std::int64_t v4 = r2x4 - 4 * y * y;
    while (x >= y && (2 * x - 1) * (2 * x - 1) > v4) --x;
    if (x < y) break;  // past the octant's end
    const auto px = static_cast<std::int32_t>(x), py = static_cast<std::int32_t>(y);
    Plot(cx + px, cy + py, colour);
    Plot(cx - px, cy + py, colour);
    Plot(cx + px, cy - py, colour);
    Plot(cx - px, cy - py, colour);
    Plot(cx + py, cy + px, colour);
    Plot(cx - py, cy + px, colour);
    Plot(cx + py, cy - px, colour);
    Plot(cx - py, cy - px, colour);
  }
}

void Raster::Text(std::int32_t x, std::int32_t y, std::string_view text, std::uint8_t colour) {
  if (y >= kHeight || y + font::kGlyphHeight <= 0) return;
  std::int32_t gx = x;
  for (const char ch : text) {
    if (gx >= kWidth) return;
    if (gx + font::kGlyphWidth > 0) {
      const std::uint8_t* glyph = font::kGlyphs[static_cast<unsigned char>(ch)];
      for (int row = 0; row < font::kGlyphHeight; ++row) {
        const std::uint32_t bits = glyph[row];
        if (bits == 0) continue;
        for (int col = 0; col < font::kGlyphWidth; ++col)
          if (bits & (0x80u >> col)) Plot(gx + col, y + row, colour);
      }
    }
    gx += font::kGlyphWidth;
  }
}

}  // namespace graph
