// What a figure is drawn from: a page of items (polylines, polygons, circles
// and texts, each with its style) in page coordinates, CSS pixels of 1/96
// inch with y growing downwards. The SVG writer turns the list into
// elements; graph-viewer draws it with cairo into a PDF or PNG file.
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
#include <string>
#include <string_view>
#include <vector>

namespace fig {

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
  bool bold = false;     // text
  bool upward = false;   // text turned a quarter to the left, read from bottom to top
  Anchor anchor = Anchor::kStart;
  double width = 1;      // of the stroke
  double dash = 0;       // a dashed stroke: dashes this long,
  double gap = 0;        // with gaps this long between them
  double font_size = 12; // text: the em size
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

// The list a layout builds.
class DisplayList {
 public:
  DisplayList(double width, double height) : width_(width), height_(height) {}

  void Polyline(std::span<const Point> points, const Style& style) { Add(Shape::kPolyline, points, style); }
  void Polygon(std::span<const Point> points, const Style& style) { Add(Shape::kPolygon, points, style); }
  void Line(Point from, Point to, const Style& style) {
    const Point ends[] = {from, to};
    Polyline(ends, style);
  }
  void Rectangle(double left, double top, double right, double bottom, const Style& style) {
    const Point corners[] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    Polygon(corners, style);
  }
  void Circle(Point centre, double radius, const Style& style) {
    Add(Shape::kCircle, std::span<const Point>(&centre, 1), style).radius = radius;
  }
  // `utf8` must be valid UTF-8 without control characters (CleanText).
  void Text(Point at, std::string_view utf8, const Style& style) {
    Item& item = Add(Shape::kText, std::span<const Point>(&at, 1), style);
    item.first_byte = static_cast<std::uint32_t>(text_.size());
    item.byte_count = static_cast<std::uint32_t>(utf8.size());
    text_.append(utf8);
  }

  double Width() const { return width_; }
  double Height() const { return height_; }
  std::span<const Item> Items() const { return items_; }
  std::span<const Point> PointsOf(const Item& item) const {
    return std::span<const Point>(points_).subspan(item.first_point, item.point_count);
  }
  std::string_view TextOf(const Item& item) const {
    return std::string_view(text_).substr(item.first_byte, item.byte_count);
  }
  const std::vector<Point>& AllPoints() const { return points_; }
  const std::string& AllText() const { return text_; }

 private:
  Item& Add(Shape shape, std::span<const Point> points, const Style& style) {
    Item item;
    item.shape = shape;
    item.style = style;
    item.first_point = static_cast<std::uint32_t>(points_.size());
    item.point_count = static_cast<std::uint32_t>(points.size());
    points_.insert(points_.end(), points.begin(), points.end());
    items_.push_back(item);
    return items_.back();
  }

  double width_;
  double height_;
  std::vector<Item> items_;
  std::vector<Point> points_;
  std::string text_;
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
  std::uint64_t items = 0, points = 0, text_bytes = 0;
  // The PDF's creation and modification date, "YYYY-MM-DDThh:mm:ssZ".
  char date[32] = {};
  // The PDF's title: these bytes of the text, after the items' own.
  std::uint64_t title_first = 0, title_count = 0;
};

// The flat form of `list`, to be made into a file of `format`, dated `date`
// and titled `title` (valid UTF-8).
inline std::string Flatten(const DisplayList& list, FileFormat format, std::string_view date, std::string_view title) {
  WireHeader header;
  header.format = format;
  header.width = list.Width();
  header.height = list.Height();
  header.items = list.Items().size();
  header.points = list.AllPoints().size();
  header.title_first = list.AllText().size();
  header.title_count = title.size();
  header.text_bytes = header.title_first + header.title_count;
  date.copy(header.date, sizeof header.date - 1);
  std::string out;
  const auto put = [&out](const void* bytes, std::size_t n) { out.append(static_cast<const char*>(bytes), n); };
  put(&header, sizeof header);
  put(list.Items().data(), list.Items().size_bytes());
  put(list.AllPoints().data(), list.AllPoints().size() * sizeof(Point));
  out.append(list.AllText()).append(title);
  return out;
}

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
  if (h.date[sizeof h.date - 1] != '\0') return false;
  std::size_t rest = bytes.size() - sizeof(WireHeader);
  if (h.items > rest / sizeof(Item)) return false;
  rest -= h.items * sizeof(Item);
  if (h.points > rest / sizeof(Point)) return false;
  rest -= h.points * sizeof(Point);
  if (h.text_bytes != rest || h.title_first > h.text_bytes || h.title_count > h.text_bytes - h.title_first) return false;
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

}  // namespace fig
