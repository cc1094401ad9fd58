/*
 * Turns a display list into one SVG string, appended from front to back: the root element with its
 * size and viewBox, the title if there is one, then the items in list order. SvgOf cuts the items
 * into runs that SameGroup accepts, puts what a run shares on its g element through
 * AppendGroupStyle, and leaves to AppendItem what differs from item to item. The Append functions
 * all add to the end of the string they are given, so the order of calls is the order of the
 * bytes.
 */
#include "figure/svg.h"

#include <utility>

#include "figure/text.h"

namespace fig {
namespace {

// Each channel gives two digits, the high four bits first: kFitColour, 0xd6 0x27 0x28, becomes
// "#d62728".
void AppendColour(std::string& out, Colour c) {
  constexpr char kHex[] = "0123456789abcdef";
  out.push_back('#');
  for (const std::uint8_t v : {c.r, c.g, c.b}) {
    out.push_back(kHex[v >> 4]);
    out.push_back(kHex[v & 0xF]);
  }
}

// Text for XML character data and attribute values alike.
void AppendEscaped(std::string& out, std::string_view text) {
  // Going byte by byte is enough for UTF-8: the bytes of a longer character are all 0x80 or above
  // and match none of these cases.
  for (const char c : text) {
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        out.append("&quot;");
        break;
      default:
        out.push_back(c);
    }
  }
}

void AppendAttribute(std::string& out, std::string_view name, double value) {
  out.append(" ").append(name).append("=\"");
  AppendCoordinate(out, value);
  out.push_back('"');
}

// The value is not escaped. Callers here pass fixed words or numbers already written out; other
// text would have to go through AppendEscaped first.
void AppendAttribute(std::string& out, std::string_view name, std::string_view value) {
  out.append(" ").append(name).append("=\"").append(value).append("\"");
}

void AppendColourAttribute(std::string& out, std::string_view name, bool used, Colour c) {
  out.append(" ").append(name).append("=\"");
  // An unused paint is written as "none", not left out: SVG fills shapes in black by default, even
  // an open polyline.
  if (used)
    AppendColour(out, c);
  else
    out.append("none");
  out.push_back('"');
}

// The attributes a group of items of `shape` and `style` shares.
void AppendGroupStyle(std::string& out, Shape shape, const Style& s) {
  // SVG paints letters with the fill, so the style's stroke colour goes there. Normal weight and
  // the start anchor are SVG's defaults and need no attribute.
  if (shape == Shape::kText) {
    AppendColourAttribute(out, "fill", true, s.stroke);
    AppendAttribute(out, "font-size", s.font_size);
    if (s.bold) AppendAttribute(out, "font-weight", "bold");
    if (s.anchor == Anchor::kMiddle) AppendAttribute(out, "text-anchor", "middle");
    if (s.anchor == Anchor::kEnd) AppendAttribute(out, "text-anchor", "end");
    return;
  }
  // The fill depends on the shape as well as the style, so a polyline must not share a group with
  // a closed shape; SameGroup sees to that.
  AppendColourAttribute(out, "fill", shape != Shape::kPolyline && s.filled, s.fill);
  AppendColourAttribute(out, "stroke", s.stroked, s.stroke);
  if (!s.stroked) return;
  AppendAttribute(out, "stroke-width", s.width);
  if (shape == Shape::kPolyline) AppendAttribute(out, "stroke-linejoin", "round");
  if (s.dash > 0) {
    std::string pattern;
    AppendCoordinate(pattern, s.dash);
    pattern.push_back(',');
    AppendCoordinate(pattern, s.gap);
    AppendAttribute(out, "stroke-dasharray", pattern);
  }
}

void AppendPoints(std::string& out, std::span<const Point> points) {
  out.append(" points=\"");
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i > 0) out.push_back(' ');
    AppendCoordinate(out, points[i].x);
    out.push_back(',');
    AppendCoordinate(out, points[i].y);
  }
  out.push_back('"');
}

void AppendItem(std::string& out, const DisplayList& list, const Item& item) {
  const std::span<const Point> points = list.PointsOf(item);
  switch (item.shape) {
    case Shape::kPolyline:
      out.append("<polyline");
      AppendPoints(out, points);
      out.append("/>\n");
      return;
    case Shape::kPolygon:
      out.append("<polygon");
      AppendPoints(out, points);
      out.append("/>\n");
      return;
    case Shape::kCircle:
      out.append("<circle");
      AppendAttribute(out, "cx", points[0].x);
      AppendAttribute(out, "cy", points[0].y);
      AppendAttribute(out, "r", item.radius);
      out.append("/>\n");
      return;
    case Shape::kText:
      out.append("<text");
      AppendAttribute(out, "x", points[0].x);
      AppendAttribute(out, "y", points[0].y);
      // The turn is about the text's own point. Without that centre it would be about the origin
      // and carry the text off its place.
      if (item.style.upward) {
        std::string turn = "rotate(-90 ";
        AppendCoordinate(turn, points[0].x);
        turn.push_back(' ');
        AppendCoordinate(turn, points[0].y);
        turn.push_back(')');
        AppendAttribute(out, "transform", turn);
      }
      out.push_back('>');
      AppendEscaped(out, list.TextOf(item));
      out.append("</text>\n");
      return;
  }
}

// Items that can share a group: the same style, drawn the same way.
bool SameGroup(const Item& a, const Item& b) {
  // Polygons and circles take the same attributes and may mix in one group.
  const auto kind = [](Shape s) { return s == Shape::kText ? 2 : s == Shape::kPolyline ? 1 : 0; };
  return kind(a.shape) == kind(b.shape) && a.style == b.style;
}

}  // namespace

std::string SvgOf(const DisplayList& list, std::string_view title) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\"";
  if (list.InMillimetres()) {
    // CSS pixels of 1/96 inch, in mm.
    constexpr double kMillimetresPerPixel = 25.4 / 96;
    // At scale 1 a width of 96 units is written as 25.4mm.
    for (const auto& [name, size] : {std::pair{"width", list.Width()}, std::pair{"height", list.Height()}}) {
      std::string mm;
      AppendCoordinate(mm, size * list.Scale() * kMillimetresPerPixel);
      AppendAttribute(out, name, mm + "mm");
    }
  } else {
    AppendAttribute(out, "width", list.Width() * list.Scale());
    AppendAttribute(out, "height", list.Height() * list.Scale());
  }
  // The viewBox stays in the list's units, so the coordinates below are written unscaled.
  std::string box = "0 0 ";
  AppendCoordinate(box, list.Width());
  box.push_back(' ');
  AppendCoordinate(box, list.Height());
  AppendAttribute(out, "viewBox", box);
  AppendAttribute(out, "font-family", "DejaVu Sans, sans-serif");
  out.append(">\n");
  if (!title.empty()) {
    out.append("<title>");
    AppendEscaped(out, title);
    out.append("</title>\n");
  }
  const std::span<const Item> items = list.Items();
  // Only neighbours are joined, since later items paint over earlier ones. Item i matches itself,
  // so each round moves on.
  for (std::size_t i = 0; i < items.size();) {
    out.append("<g");
    AppendGroupStyle(out, items[i].shape, items[i].style);
    out.append(">\n");
    std::size_t j = i;
    for (; j < items.size() && SameGroup(items[i], items[j]); ++j) AppendItem(out, list, items[j]);
    out.append("</g>\n");
    i = j;
  }
  out.append("</svg>\n");
  return out;
}

}  // namespace fig
