// The figure's display list as a layout builds it, and its flat form. The
// SVG writer (svg.h) turns the list into elements; graph-viewer draws the
// flat form with cairo into a PDF or PNG file. The items' kinds and styles,
// and the flat form's layout, are the viewer's (viewer/display_list.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/display_list.h"

namespace fig {

using viewer::Anchor;
using viewer::Colour;
using viewer::FileFormat;
using viewer::Item;
using viewer::Point;
using viewer::Shape;
using viewer::Style;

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

  // The page's size in CSS pixels is the list's width and height times
  // `scale`; a page of a size chosen in mm is written so.
  void SetPage(double scale, bool millimetres) {
    scale_ = scale;
    millimetres_ = millimetres;
  }

  double Width() const { return width_; }
  double Height() const { return height_; }
  double Scale() const { return scale_; }
  bool InMillimetres() const { return millimetres_; }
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
  double scale_ = 1;
  bool millimetres_ = false;
  std::vector<Item> items_;
  std::vector<Point> points_;
  std::string text_;
};

// The flat form of `list`, to be made into a file of `format`, dated `date`
// and titled `title` (valid UTF-8).
inline std::string Flatten(const DisplayList& list, FileFormat format, std::string_view date, std::string_view title) {
  viewer::WireHeader header;
  header.format = format;
  header.width = list.Width();
  header.height = list.Height();
  header.scale = list.Scale();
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

}  // namespace fig
