// What a figure is drawn from: a page of items (polylines, polygons, circles
// and texts, each with its style) in page coordinates, CSS pixels of 1/96
// inch with y growing downwards, or units of the page that a scale makes
// CSS pixels. The figure builds the list
// (figure/display_list.h) and writes SVG from it; graph-viewer draws it with
// cairo into a PDF or PNG file (cairo_figure.h).
//
// The list travels to the viewer in a flat form: a WireHeader, the items,
// the points, then the texts' UTF-8 bytes, each part as it lies in memory.
// Program and viewer are built together for one machine, so no part needs
// converting; the viewer checks every count and index before it draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace viewer {

// An item's colour, any of 24 bits (the screen's colours are the palette's,
// screen.h).
struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
  friend constexpr bool operator==(const Colour&, const Colour&) = default;
};

struct Point {
  double x = 0, y = 0;
};

enum class Shape : std::uint8_t { kPolyline, kPolygon, kCircle, kText };
// Where a text's position lies along its line: at its start, its middle or
// its end.
enum class Anchor : std::uint8_t { kStart, kMiddle, kEnd };

// How an item is drawn. A polyline is stroked; a polygon or a circle is
// filled, stroked or both; a text is filled with the stroke colour.
struct Style {
  Colour stroke{};
  Colour fill{};
  bool stroked = true;
  bool filled = false;
  bool bold = false;    // text
  bool upward = false;  // text turned a quarter to the left, read from bottom to top
  Anchor anchor = Anchor::kStart;
  double width = 1;       // of the stroke
  double dash = 0;        // a dashed stroke: dashes this long,
  double gap = 0;         // with gaps this long between them
  double font_size = 12;  // text: the em size
  friend constexpr bool operator==(const Style&, const Style&) = default;
};

struct Item {
  Shape shape = Shape::kPolyline;
  Style style{};
  // The item's points: the vertices of a polyline or polygon, the centre of
  // a circle, the position of a text (on its baseline).
  std::uint32_t first_point = 0;
  std::uint32_t point_count = 0;
  double radius = 0;  // circle
  // A text's UTF-8 bytes.
  std::uint32_t first_byte = 0;
  std::uint32_t byte_count = 0;
};

// --- The flat form, for the viewer -------------------------------------------

enum class FileFormat : std::uint8_t { kPdf, kPng };

inline constexpr std::uint32_t kWireMagic = 0x31474946;  // "FIG1" in memory
// A PNG has this many pixels for each CSS pixel of the page (192 dpi).
inline constexpr int kPngScale = 2;

struct WireHeader {
  std::uint32_t magic = kWireMagic;
  FileFormat format = FileFormat::kPdf;
  double width = 0, height = 0;
  // CSS pixels of the page to each unit of the list: the page is
  // width × scale by height × scale pixels.
  double scale = 1;
  std::uint64_t items = 0, points = 0, text_bytes = 0;
  // The PDF's creation and modification date, "YYYY-MM-DDThh:mm:ssZ".
  char date[32] = {};
  // The PDF's title: these bytes of the text, after the items' own.
  std::uint64_t title_first = 0, title_count = 0;
};

// A flat form read back in place: `bytes` must stay, aligned for a double.
// ReadFlat has checked every index, so nothing here checks again (nor
// throws: the viewer keeps clear of the C++ runtime's exceptions).
struct WireView {
  WireHeader header;
  std::span<const Item> items;
  std::span<const Point> points;
  std::string_view text;

  std::span<const Point> PointsOf(const Item& item) const { return points.subspan(item.first_point, item.point_count); }
  std::string_view TextOf(const Item& item) const { return {text.data() + item.first_byte, item.byte_count}; }
  std::string_view Title() const { return {text.data() + header.title_first, header.title_count}; }
};

// Reads the flat form in `bytes`; false when it is not one, or when a count
// or an index leads outside it.
inline bool ReadFlat(std::span<const std::byte> bytes, WireView& view) {
  if (bytes.size() < sizeof(WireHeader)) return false;
  std::memcpy(&view.header, bytes.data(), sizeof(WireHeader));
  const WireHeader& h = view.header;
  if (h.magic != kWireMagic || (h.format != FileFormat::kPdf && h.format != FileFormat::kPng)) return false;
  if (!(h.width >= 1 && h.width <= 20000 && h.height >= 1 && h.height <= 20000)) return false;
  if (!(h.scale >= 0.01 && h.scale <= 100 && h.width * h.scale <= 20000 && h.height * h.scale <= 20000)) return false;
  if (h.date[sizeof h.date - 1] != '\0') return false;
  std::size_t rest = bytes.size() - sizeof(WireHeader);
  if (h.items > rest / sizeof(Item)) return false;
  rest -= h.items * sizeof(Item);
  if (h.points > rest / sizeof(Point)) return false;
  rest -= h.points * sizeof(Point);
  if (h.text_bytes != rest || h.title_first > h.text_bytes || h.title_count > h.text_bytes - h.title_first)
    return false;
  const std::byte* at = bytes.data() + sizeof(WireHeader);
  view.items = {reinterpret_cast<const Item*>(at), h.items};
  at += h.items * sizeof(Item);
  view.points = {reinterpret_cast<const Point*>(at), h.points};
  at += h.points * sizeof(Point);
  view.text = {reinterpret_cast<const char*>(at), h.text_bytes};
  for (const Item& item : view.items) {
    if (item.first_point > h.points || item.point_count > h.points - item.first_point) return false;
    if (item.first_byte > h.text_bytes || item.byte_count > h.text_bytes - item.first_byte) return false;
    const bool one_point = item.shape == Shape::kCircle || item.shape == Shape::kText;
    if (item.shape > Shape::kText || (one_point && item.point_count != 1)) return false;
  }
  return true;
}

}  // namespace viewer
