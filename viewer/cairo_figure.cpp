/*
 * Turns a figure's flat display list into a PDF or PNG file in the very buffer the list came in.
 * DrawFigure copies the list aside, has ReadFlat check it, sets up a surface and a scaled context,
 * and lets DrawItems walk the items; shapes go through Paint and Stroke, words through DrawText.
 * The finished bytes come back from cairo through Put, which appends them to a Sink over the
 * caller's buffer. The drawing helpers reach cairo through the function table that Library yields,
 * so a null table has to stop the work before any of them runs.
 */
#include "viewer/cairo_figure.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>

#include "viewer/display_list.h"
#include "viewer/dynlib.h"

namespace viewer {
namespace {

// --- cairo, loaded on demand ------------------------------------------------

// The functions the figure uses, looked up in the library at run time; the
// declarations of its headers give their types.
struct Cairo {
  // decltype does not evaluate its operand, so these lines take the exact signatures from the
  // headers without making the program link against cairo.
  decltype(&cairo_pdf_surface_create_for_stream) pdf_surface_create_for_stream;
  decltype(&cairo_pdf_surface_set_metadata) pdf_surface_set_metadata;
  decltype(&cairo_image_surface_create) image_surface_create;
  decltype(&cairo_surface_write_to_png_stream) surface_write_to_png_stream;
  decltype(&cairo_surface_finish) surface_finish;
  decltype(&cairo_surface_flush) surface_flush;
  decltype(&cairo_surface_status) surface_status;
  decltype(&cairo_surface_destroy) surface_destroy;
  decltype(&cairo_create) create;
  decltype(&cairo_destroy) destroy;
  decltype(&cairo_status) status;
  decltype(&cairo_status_to_string) status_to_string;
  decltype(&cairo_scale) scale;
  decltype(&cairo_save) save;
  decltype(&cairo_restore) restore;
  decltype(&cairo_translate) translate;
  decltype(&cairo_rotate) rotate;
  decltype(&cairo_set_source_rgb) set_source_rgb;
  decltype(&cairo_set_line_width) set_line_width;
  decltype(&cairo_set_line_join) set_line_join;
  decltype(&cairo_set_dash) set_dash;
  decltype(&cairo_new_path) new_path;
  decltype(&cairo_move_to) move_to;
  decltype(&cairo_line_to) line_to;
  decltype(&cairo_close_path) close_path;
  decltype(&cairo_arc) arc;
  decltype(&cairo_stroke) stroke;
  decltype(&cairo_fill_preserve) fill_preserve;
  decltype(&cairo_fill) fill;
  decltype(&cairo_paint) paint;
  decltype(&cairo_select_font_face) select_font_face;
  decltype(&cairo_set_font_size) set_font_size;
  decltype(&cairo_font_options_create) font_options_create;
  decltype(&cairo_font_options_destroy) font_options_destroy;
  decltype(&cairo_font_options_set_hint_metrics) font_options_set_hint_metrics;
  decltype(&cairo_set_font_options) set_font_options;
  decltype(&cairo_text_extents) text_extents;
  decltype(&cairo_show_text) show_text;
};

constexpr const char* kCairoLibrary = "libcairo.so.2";

// A null result means cairo cannot be used; a caller has to test for it before calling through the
// table.
const Cairo* Library(rt::Message& why) {
  return LoadOnce<Cairo>(
      kCairoLibrary,
      [](DynamicLibrary& lib, Cairo& c) {
        // The compiler checks neither that the string matches the field nor that each field has a
        // line here: a new function needs both, and a mismatched pair would be called with the
        // wrong signature.
        lib.Find(c.pdf_surface_create_for_stream, "cairo_pdf_surface_create_for_stream");
        lib.Find(c.pdf_surface_set_metadata, "cairo_pdf_surface_set_metadata");
        lib.Find(c.image_surface_create, "cairo_image_surface_create");
        lib.Find(c.surface_write_to_png_stream, "cairo_surface_write_to_png_stream");
        lib.Find(c.surface_finish, "cairo_surface_finish");
        lib.Find(c.surface_flush, "cairo_surface_flush");
        lib.Find(c.surface_status, "cairo_surface_status");
        lib.Find(c.surface_destroy, "cairo_surface_destroy");
        lib.Find(c.create, "cairo_create");
        lib.Find(c.destroy, "cairo_destroy");
        lib.Find(c.status, "cairo_status");
        lib.Find(c.status_to_string, "cairo_status_to_string");
        lib.Find(c.scale, "cairo_scale");
        lib.Find(c.save, "cairo_save");
        lib.Find(c.restore, "cairo_restore");
        lib.Find(c.translate, "cairo_translate");
        lib.Find(c.rotate, "cairo_rotate");
        lib.Find(c.set_source_rgb, "cairo_set_source_rgb");
        lib.Find(c.set_line_width, "cairo_set_line_width");
        lib.Find(c.set_line_join, "cairo_set_line_join");
        lib.Find(c.set_dash, "cairo_set_dash");
        lib.Find(c.new_path, "cairo_new_path");
        lib.Find(c.move_to, "cairo_move_to");
        lib.Find(c.line_to, "cairo_line_to");
        lib.Find(c.close_path, "cairo_close_path");
        lib.Find(c.arc, "cairo_arc");
        lib.Find(c.stroke, "cairo_stroke");
        lib.Find(c.fill_preserve, "cairo_fill_preserve");
        lib.Find(c.fill, "cairo_fill");
        lib.Find(c.paint, "cairo_paint");
        lib.Find(c.select_font_face, "cairo_select_font_face");
        lib.Find(c.set_font_size, "cairo_set_font_size");
        lib.Find(c.font_options_create, "cairo_font_options_create");
        lib.Find(c.font_options_destroy, "cairo_font_options_destroy");
        lib.Find(c.font_options_set_hint_metrics, "cairo_font_options_set_hint_metrics");
        lib.Find(c.set_font_options, "cairo_set_font_options");
        lib.Find(c.text_extents, "cairo_text_extents");
        lib.Find(c.show_text, "cairo_show_text");
      },
      why);
}

// --- Drawing ------------------------------------------------------------------

// PDF pages are measured in points, 72 to the inch; the list in CSS pixels,
// 96 to the inch.
constexpr double kPointsPerPixel = 0.75;
// Half of pi: cairo takes its angles in radians.
constexpr double kQuarterTurn = 1.5707963267948966;

// The file's bytes as cairo hands them out, into the caller's buffer.
struct Sink {
  char* at;
  std::size_t capacity;
  // Never above capacity, so that capacity - size cannot wrap around.
  std::size_t size = 0;
  // Kept apart from cairo's own status, so that DrawFigure can tell a full buffer from other
  // failures.
  bool overflowed = false;
};

// Cairo's write callback, which may run many times for one file. A piece goes in whole or not at
// all: with a capacity of 100 and 90 bytes used, 10 more fit and 11 are refused.
cairo_status_t Put(void* closure, const unsigned char* data, unsigned int length) {
  Sink& sink = *static_cast<Sink*>(closure);
  if (length > sink.capacity - sink.size) {
    sink.overflowed = true;
    return CAIRO_STATUS_WRITE_ERROR;
  }
  std::memcpy(sink.at + sink.size, data, length);
  sink.size += length;
  return CAIRO_STATUS_SUCCESS;
}

void SetColour(const Cairo& c, cairo_t* cr, Colour colour) {
  c.set_source_rgb(cr, colour.r / 255.0, colour.g / 255.0, colour.b / 255.0);
}

// Width, join and dashes are set for each stroke because the context keeps them from one item to
// the next. cairo's stroke also clears the path.
void Stroke(const Cairo& c, cairo_t* cr, const Style& s, bool round_joins) {
  SetColour(c, cr, s.stroke);
  c.set_line_width(cr, s.width);
  c.set_line_join(cr, round_joins ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
  const double pattern[] = {s.dash, s.gap};
  // A count of 0 turns dashing off; without it a solid line would inherit the dashes of the item
  // before.
  c.set_dash(cr, pattern, s.dash > 0 ? 2 : 0, 0);
  c.stroke(cr);
}

// Fills and strokes the current path as `s` says, and clears it.
void Paint(const Cairo& c, cairo_t* cr, const Style& s) {
  // The fill comes first so that it does not cover the inner half of the outline, and it keeps the
  // path when a stroke is still to follow.
  if (s.filled) {
    SetColour(c, cr, s.fill);
    if (s.stroked)
      c.fill_preserve(cr);
    else
      c.fill(cr);
  }
  if (s.stroked) Stroke(c, cr, s, false);
  // With neither fill nor stroke the path would still be there and run into the next item's.
  c.new_path(cr);
}

// A text NUL-terminated, as cairo takes it, on the C library's heap: the
// viewer keeps clear of the C++ runtime's throwing allocations, which would
// bring in the unwinder and its loader at every start.
class CString {
 public:
  explicit CString(std::string_view text) : text_(static_cast<char*>(std::malloc(text.size() + 1))) {
    if (text_ == nullptr) return;
    std::memcpy(text_, text.data(), text.size());
    text_[text.size()] = '\0';
  }
  ~CString() { std::free(text_); }
  CString(const CString&) = delete;
  CString& operator=(const CString&) = delete;
  // When memory ran out the text is empty, so the figure lacks a label but is still drawn.
  const char* c_str() const { return text_ != nullptr ? text_ : ""; }

 private:
  char* text_;
};

// Draws the text with its baseline through `at`, in the style's stroke colour.
void DrawText(const Cairo& c, cairo_t* cr, const Item& item, Point at, std::string_view utf8) {
  const Style& s = item.style;
  const CString text(utf8);
  c.select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                     s.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  c.set_font_size(cr, s.font_size);
  cairo_text_extents_t extents;
  c.text_extents(cr, text.c_str(), &extents);
  // The width is measured in the font just selected. An advance of 40 gives a shift of -20 for a
  // middle anchor and -40 for an end anchor.
  const double shift = s.anchor == Anchor::kMiddle ? -extents.x_advance / 2
                       : s.anchor == Anchor::kEnd  ? -extents.x_advance
                                                   : 0;
  c.save(cr);
  // With the origin moved to the anchor point, the shift below runs along the baseline even when
  // the text is turned.
  c.translate(cr, at.x, at.y);
  // The y axis points down, so a negative angle turns the text to read upwards.
  if (s.upward) c.rotate(cr, -kQuarterTurn);
  c.move_to(cr, shift, 0);
  SetColour(c, cr, s.stroke);
  c.show_text(cr, text.c_str());
  // Showing text leaves a current point behind, and restore does not bring back the earlier path.
  c.new_path(cr);
  c.restore(cr);
}

// Items are drawn in list order, so later ones cover earlier ones.
void DrawItems(const Cairo& c, cairo_t* cr, const WireView& view) {
  for (const Item& item : view.items) {
    const std::span<const Point> points = view.PointsOf(item);
    switch (item.shape) {
      case Shape::kPolyline:
      case Shape::kPolygon:
        // Both points[0] and subspan(1) need at least one point.
        if (points.empty()) break;
        c.move_to(cr, points[0].x, points[0].y);
        for (const Point& p : points.subspan(1)) c.line_to(cr, p.x, p.y);
        if (item.shape == Shape::kPolygon) {
          c.close_path(cr);
          Paint(c, cr, item.style);
        } else {
          Stroke(c, cr, item.style, true);
        }
        break;
      case Shape::kCircle:
        // An arc is joined by a line to any current point, so the path has to be empty first.
        c.new_path(cr);
        c.arc(cr, points[0].x, points[0].y, item.radius, 0, 4 * kQuarterTurn);
        c.close_path(cr);
        Paint(c, cr, item.style);
        break;
      case Shape::kText:
        DrawText(c, cr, item, points[0], view.TextOf(item));
        break;
    }
  }
}

}  // namespace

bool LoadCairo(rt::Message& why) { return Library(why) != nullptr; }

// `why` is only appended to. A failure before drawing leaves the buffer as it was; after one
// during drawing the list may be partly overwritten.
std::size_t DrawFigure(char* buffer, std::size_t size, std::size_t capacity, rt::Message& why) {
  const Cairo* cairo = Library(why);
  if (cairo == nullptr) return 0;
  const Cairo& c = *cairo;
  // The list is read from a copy of its own, aligned for its numbers (as
  // malloc aligns), since the file is written where it was.
  struct Copy {
    // At least one byte is asked for, since malloc(0) may return null, which would pass for a lack
    // of memory.
    void* bytes;
    ~Copy() { std::free(bytes); }
  } copy{std::malloc(size > 0 ? size : 1)};
  if (copy.bytes == nullptr) {
    why.Append("no memory for the figure");
    return 0;
  }
  std::memcpy(copy.bytes, buffer, size);
  WireView view;
  if (!ReadFlat(std::span<const std::byte>(static_cast<const std::byte*>(copy.bytes), size), view)) {
    why.Append("the figure's display list is damaged");
    return 0;
  }
  const WireHeader& h = view.header;
  Sink sink{buffer, capacity};
  const bool pdf = h.format == FileFormat::kPdf;
  // The page in CSS pixels; a PNG has whole pixels, the last one
  // covering what is left of the page (rounded up without the maths
  // library, which the viewer does not load).
  const double page_width = h.width * h.scale, page_height = h.height * h.scale;
  const auto png_pixels = [](double page) {
    // Excess up to a millionth of a pixel counts as rounding error: 1200.0000001 gives 1200, while
    // 1200.25 gives 1201.
    const double exact = page * kPngScale;
    const int whole = static_cast<int>(exact);
    return whole + (exact - whole > 1e-6 ? 1 : 0);
  };
  // On failure cairo returns a surface in an error state, not null. Calls on it do nothing, and
  // the status checks after the drawing report it.
  cairo_surface_t* surface =
      pdf ? c.pdf_surface_create_for_stream(Put, &sink, page_width * kPointsPerPixel, page_height * kPointsPerPixel)
          : c.image_surface_create(CAIRO_FORMAT_RGB24, png_pixels(page_width), png_pixels(page_height));
  if (pdf) {
    // Dated by the program, so that the same figure is the same file.
    c.pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATE_DATE, h.date);
    c.pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_MOD_DATE, h.date);
    const CString title(view.Title());
    if (!view.Title().empty()) c.pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
  }
  cairo_t* cr = c.create(surface);
  if (!pdf) {
    // On white, to the PNG's last pixel, which the page may only partly
    // cover.
    c.set_source_rgb(cr, 1, 1, 1);
    // A new RGB24 image is black.
    c.paint(cr);
  }
  // From the list's units straight to the surface's. With h.scale 2, a PDF 400 units wide has a
  // page of 400 * 2 * 0.75 = 600 points, and x = 400 lands at 400 * 1.5 = 600, its right edge.
  const double scale = h.scale * (pdf ? kPointsPerPixel : kPngScale);
  c.scale(cr, scale, scale);
  // Text is placed as the list's widths assume, unhinted.
  cairo_font_options_t* options = c.font_options_create();
  c.font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  c.set_font_options(cr, options);
  // The context has its own copy of the options by now.
  c.font_options_destroy(options);
  DrawItems(c, cr, view);
  // An error stays with the context, so one look covers all the drawing calls; it has to be read
  // before the context goes.
  cairo_status_t status = c.status(cr);
  c.destroy(cr);
  if (status == CAIRO_STATUS_SUCCESS) {
    if (pdf) {
      // Finishing writes the rest of the PDF through Put, so sink.size is not final before it.
      c.surface_finish(surface);
    } else {
      c.surface_flush(surface);
      status = c.surface_write_to_png_stream(surface, Put, &sink);
    }
  }
  // surface_finish returns nothing; a failed write of the PDF shows only in the surface's status.
  if (status == CAIRO_STATUS_SUCCESS) status = c.surface_status(surface);
  // Released ahead of the checks so that no return leaks it. A PDF not yet finished is finished
  // here, which may call Put again, so the sink must still be alive.
  c.surface_destroy(surface);
  // Tested before the status, because a refusal by Put also reaches cairo as a write error and
  // would give the vaguer message.
  if (sink.overflowed) {
    why.Append("the figure's file is larger than the viewer can hand back");
    return 0;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    why.Append("cairo failed: ").Append(c.status_to_string(status));
    return 0;
  }
  return sink.size;
}

}  // namespace viewer
