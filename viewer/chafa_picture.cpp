#include "viewer/chafa_picture.h"

#include <chafa.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

#include "runtime/cp866.h"
#include "viewer/dynlib.h"
#include "viewer/png.h"

namespace viewer {
namespace {

// --- libchafa, loaded on demand ----------------------------------------------

// The functions the adapter uses, looked up in the library at run time; the
// declarations of its headers give their types. g_string_free comes from
// GLib, which libchafa brings in.
struct Chafa {
  decltype(&chafa_set_n_threads) set_n_threads;
  decltype(&chafa_symbol_map_new) symbol_map_new;
  decltype(&chafa_symbol_map_add_by_tags) symbol_map_add_by_tags;
  decltype(&chafa_symbol_map_unref) symbol_map_unref;
  decltype(&chafa_canvas_config_new) config_new;
  decltype(&chafa_canvas_config_set_geometry) config_set_geometry;
  decltype(&chafa_canvas_config_set_cell_geometry) config_set_cell_geometry;
  decltype(&chafa_canvas_config_set_canvas_mode) config_set_canvas_mode;
  decltype(&chafa_canvas_config_set_pixel_mode) config_set_pixel_mode;
  decltype(&chafa_canvas_config_set_symbol_map) config_set_symbol_map;
  decltype(&chafa_canvas_config_set_preprocessing_enabled) config_set_preprocessing_enabled;
  decltype(&chafa_canvas_config_set_dither_mode) config_set_dither_mode;
  decltype(&chafa_canvas_config_unref) config_unref;
  decltype(&chafa_canvas_new) canvas_new;
  decltype(&chafa_canvas_draw_all_pixels) canvas_draw_all_pixels;
  decltype(&chafa_canvas_set_char_at) canvas_set_char_at;
  decltype(&chafa_canvas_set_colors_at) canvas_set_colors_at;
  decltype(&chafa_canvas_print) canvas_print;
  decltype(&chafa_canvas_unref) canvas_unref;
  decltype(&chafa_term_db_get_default) term_db_get_default;
  decltype(&chafa_term_db_get_fallback_info) term_db_get_fallback_info;
  decltype(&chafa_term_info_unref) term_info_unref;
  decltype(&g_string_free) string_free;
};

constexpr const char* kChafaLibrary = "libchafa.so.0";

const Chafa* Library(rt::Message& why) {
  return LoadOnce<Chafa>(
      kChafaLibrary,
      [](DynamicLibrary& lib, Chafa& c) {
        lib.Find(c.set_n_threads, "chafa_set_n_threads");
        lib.Find(c.symbol_map_new, "chafa_symbol_map_new");
        lib.Find(c.symbol_map_add_by_tags, "chafa_symbol_map_add_by_tags");
        lib.Find(c.symbol_map_unref, "chafa_symbol_map_unref");
        lib.Find(c.config_new, "chafa_canvas_config_new");
        lib.Find(c.config_set_geometry, "chafa_canvas_config_set_geometry");
        lib.Find(c.config_set_cell_geometry, "chafa_canvas_config_set_cell_geometry");
        lib.Find(c.config_set_canvas_mode, "chafa_canvas_config_set_canvas_mode");
        lib.Find(c.config_set_pixel_mode, "chafa_canvas_config_set_pixel_mode");
        lib.Find(c.config_set_symbol_map, "chafa_canvas_config_set_symbol_map");
        lib.Find(c.config_set_preprocessing_enabled, "chafa_canvas_config_set_preprocessing_enabled");
        lib.Find(c.config_set_dither_mode, "chafa_canvas_config_set_dither_mode");
        lib.Find(c.config_unref, "chafa_canvas_config_unref");
        lib.Find(c.canvas_new, "chafa_canvas_new");
        lib.Find(c.canvas_draw_all_pixels, "chafa_canvas_draw_all_pixels");
        lib.Find(c.canvas_set_char_at, "chafa_canvas_set_char_at");
        lib.Find(c.canvas_set_colors_at, "chafa_canvas_set_colors_at");
        lib.Find(c.canvas_print, "chafa_canvas_print");
        lib.Find(c.canvas_unref, "chafa_canvas_unref");
        lib.Find(c.term_db_get_default, "chafa_term_db_get_default");
        lib.Find(c.term_db_get_fallback_info, "chafa_term_db_get_fallback_info");
        lib.Find(c.term_info_unref, "chafa_term_info_unref");
        lib.Find(c.string_free, "g_string_free");
        // A few threads draw a picture in symbols in about two thirds of
        // the time one takes; more gain little for its size.
        constexpr long kMostThreads = 4;
        if (c.set_n_threads != nullptr)
          c.set_n_threads(static_cast<gint>(std::clamp(sysconf(_SC_NPROCESSORS_ONLN), 1L, kMostThreads)));
      },
      why);
}

// --- What the terminal is to get --------------------------------------------

// The bytes for the terminal, collected in the caller's buffer; what does
// not fit is left out and marks the output as cut.
class Output {
 public:
  Output(char* buffer, std::size_t capacity) : buf_(buffer), capacity_(capacity) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Output& Add(std::string_view bytes) {
    if (bytes.size() > capacity_ - used_) {
      cut_ = true;
      return *this;
    }
    std::memcpy(buf_ + used_, bytes.data(), bytes.size());
    used_ += bytes.size();
    return *this;
  }
  Output& Add(long long number) {
    char text[24];
    return Add(
        std::string_view(text, static_cast<std::size_t>(std::to_chars(text, text + sizeof text, number).ptr - text)));
  }
  // Moves the cursor to a cell; rows and columns count from 1.
  Output& At(int row, int column) { return Add("\033[").Add(row).Add(";").Add(column).Add("H"); }
  // The bytes in base64 (RFC 4648, with padding).
  Output& AddBase64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    char quad[4];
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
      const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
      for (std::size_t k = 0; k < 4; ++k) quad[k] = k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
      Add(std::string_view(quad, 4));
    }
    return *this;
  }
  // The size of what was collected, or 0 when something did not fit.
  std::size_t Size() const { return cut_ ? 0 : used_; }

 private:
  char* buf_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  bool cut_ = false;
};

// --- The picture -------------------------------------------------------------

constexpr int kDotsPerCell = 2;  // symbols resolve two by two dots in a cell
constexpr int kCellPixels = 8;   // libchafa matches symbols on 8 x 8 pixels
constexpr int kDotPixels = kCellPixels / kDotsPerCell;
// More cells than these show no more of the screen; the picture stays this
// large in a larger terminal.
constexpr int kMostSymbolColumns = 256;
constexpr int kMostSymbolRows = 128;
// Cells of a terminal that does not give their size in pixels, for images.
constexpr int kGuessedCellWidth = 10, kGuessedCellHeight = 20;
// Sixels are drawn pixel for pixel: at most the screen four times over
// each way, where a screen pixel is already a block of 4 x 4.
constexpr int kMostSixelScale = 4;

// What a terminal can truly report: more cells, or larger ones, are a
// fault of the report. The terminal is then taken to be of the size the
// program takes when it gets no report at all.
constexpr int kMostColumns = 2048, kMostRows = 1024;
constexpr int kMostCellWidth = 256, kMostCellHeight = 512;
constexpr int kUnknownColumns = 80, kUnknownRows = 24;

constexpr std::string_view kKittyDelete = "\033_Ga=d,q=2\033\\";
// The kitty protocol takes an image's base64 in pieces of at most 4096
// characters: this many bytes of the file each.
constexpr std::size_t kKittyPiece = 4096 / 4 * 3;

constexpr std::size_t kMostImagePixels = std::size_t{kMostSymbolColumns} * kCellPixels * kMostSymbolRows * kCellPixels;
static_assert(kMostImagePixels >= std::size_t{kWidth} * kHeight);
// A PNG file of at most the screen's pixels, one palette index a pixel.
constexpr std::size_t kMostPngBytes = std::size_t{1} << 20;

// Program-wide storage for the dots, the image handed to libchafa and the
// PNG file for kitty and iTerm2; nothing is allocated for them, and pages
// never touched cost nothing.
std::uint8_t g_dots[kWidth * kHeight];
std::uint8_t g_image[kMostImagePixels * 4];
char g_png[kMostPngBytes];

std::uint32_t PackedRgb(std::uint8_t colour) {
  const Rgb c = kPalette[colour & 15];
  return std::uint32_t{c.r} << 16 | std::uint32_t{c.g} << 8 | c.b;
}

// a / b rounded down, for a negative a too (b > 0).
int FloorDiv(long long a, long long b) { return static_cast<int>(a >= 0 ? a / b : -((-a + b - 1) / b)); }

ChafaCanvasMode CanvasMode(const TerminalForm& form) {
  if (form.picture != TerminalPicture::kSymbols) return CHAFA_CANVAS_MODE_TRUECOLOR;
  switch (form.colours) {
    case TerminalColours::kDirect:
      return CHAFA_CANVAS_MODE_TRUECOLOR;
    case TerminalColours::k256:
      return CHAFA_CANVAS_MODE_INDEXED_240;  // the 16 below are the user's theme
    case TerminalColours::k16:
      break;
  }
  return CHAFA_CANVAS_MODE_INDEXED_16;
}

ChafaPixelMode PixelMode(TerminalPicture picture) {
  switch (picture) {
    case TerminalPicture::kKitty:
      return CHAFA_PIXEL_MODE_KITTY;
    case TerminalPicture::kIterm2:
      return CHAFA_PIXEL_MODE_ITERM2;
    case TerminalPicture::kSixels:
      return CHAFA_PIXEL_MODE_SIXELS;
    case TerminalPicture::kSymbols:
      break;
  }
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

// Text in the terminal's characters over the symbols: the cells its glyphs
// would cover are cleared to black, then its characters go in from the cell
// of its first one, in its colour.
void OverlayCaption(const Chafa& c, ChafaCanvas* canvas, const CellArea& area, const Caption& caption) {
  int first = 0, last = caption.length - 1;
  while (first <= last && caption.text[first] == ' ') ++first;
  while (last >= first && caption.text[last] == ' ') --last;
  if (first > last) return;
  const auto column_of = [&area](long long x) { return FloorDiv(x * area.columns, kWidth); };
  const auto row_of = [&area](long long y) { return FloorDiv(y * area.rows, kHeight); };
  const auto inside = [&area](int column, int row) {
    return column >= 0 && column < area.columns && row >= 0 && row < area.rows;
  };
  const long long left = caption.x + 8LL * first, right = caption.x + 8LL * (last + 1);
  const int end_column = FloorDiv(right * area.columns + kWidth - 1, kWidth);  // past the last glyph's cell
  for (int row = row_of(caption.y); row <= row_of(caption.y + 7LL); ++row) {
    for (int column = column_of(left); column < end_column; ++column) {
      if (!inside(column, row)) continue;
      c.canvas_set_char_at(canvas, column, row, ' ');
      c.canvas_set_colors_at(canvas, column, row, 0, 0);
    }
  }
  const int row = row_of(caption.y + 4LL);
  const int start = column_of(caption.x);
  for (int i = first; i <= last; ++i) {
    if (!inside(start + i, row)) continue;
    const auto byte = static_cast<unsigned char>(caption.text[i]);
    // Control characters show as their pictures (U+2400..), as in the trace.
    const gunichar u = byte < 0x20 ? 0x2400 + byte : byte == 0x7F ? 0x2421 : rt::cp866::ToUnicode(byte);
    c.canvas_set_char_at(canvas, start + i, row, u);
    c.canvas_set_colors_at(canvas, start + i, row, static_cast<gint>(PackedRgb(caption.colour)), 0);
  }
}

}  // namespace

bool LoadChafa(rt::Message& why) { return Library(why) != nullptr; }

CellArea FitPicture(int columns, int rows, int cell_width, int cell_height) {
  if (cell_width <= 0 || cell_height <= 0) cell_width = 1, cell_height = 2;
  const long long width = columns > 1 ? columns : 1;
  const long long height = rows > 1 ? rows - 1 : 1;  // the last row is the hint's
  // The screen is 4 wide by 3 high; in cells that is 4 * cell_height by
  // 3 * cell_width. Rounded to the nearest cell, at least one.
  const auto nearest = [](long long num, long long den) { return static_cast<int>((2 * num + den) / (2 * den)); };
  const long long full_width_rows = nearest(width * 3 * cell_width, 4LL * cell_height);
  if (full_width_rows <= height)
    return {static_cast<int>(width), full_width_rows > 0 ? static_cast<int>(full_width_rows) : 1};
  const int fitted_columns = nearest(height * 4 * cell_height, 3LL * cell_width);
  return {fitted_columns > 0 ? fitted_columns : 1, static_cast<int>(height)};
}

void ShrinkScreen(const std::uint8_t* screen, int width, int height, std::uint8_t* dots) {
  long used[kColours] = {};
  for (int i = 0; i < kWidth * kHeight; ++i) ++used[screen[i] & 15];
  // The drawn colours, rarest first (a tie goes to the higher number).
  std::uint8_t order[kColours - 1];
  for (int i = 0; i < kColours - 1; ++i) order[i] = static_cast<std::uint8_t>(kColours - 1 - i);
  for (int i = 1; i < kColours - 1; ++i) {
    for (int j = i; j > 0 && used[order[j]] < used[order[j - 1]]; --j) {
      const std::uint8_t t = order[j];
      order[j] = order[j - 1];
      order[j - 1] = t;
    }
  }
  for (int dy = 0; dy < height; ++dy) {
    const int y0 = dy * kHeight / height, y1 = (dy + 1) * kHeight / height;
    for (int dx = 0; dx < width; ++dx) {
      const int x0 = dx * kWidth / width, x1 = (dx + 1) * kWidth / width;
      unsigned present = 0;
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) present |= 1u << (screen[y * kWidth + x] & 15);
      std::uint8_t colour = 0;
      for (const std::uint8_t c : order) {
        if (present & (1u << c)) {
          colour = c;
          break;
        }
      }
      dots[dy * width + dx] = colour;
    }
  }
}

TerminalReport SaneReport(int columns, int rows, int cell_width, int cell_height) {
  TerminalReport report{columns, rows, cell_width, cell_height, false};
  if (columns < 1 || rows < 1 || columns > kMostColumns || rows > kMostRows)
    report = {kUnknownColumns, kUnknownRows, 0, 0, true};
  if (report.cell_width <= 0 || report.cell_height <= 0) {
    report.cell_width = report.cell_height = 0;
  } else if (report.cell_width > kMostCellWidth || report.cell_height > kMostCellHeight) {
    report.cell_width = report.cell_height = 0;
    report.absurd = true;
  }
  return report;
}

namespace {

// Symbols and sixels, drawn by libchafa from the dots: for symbols two by
// two in a cell, each then filling a quarter of the cell's 8 x 8 pixels, so
// that libchafa finds block symbols that show them exactly; for sixels the
// terminal's pixels, up to the screen's.
void DrawWithChafa(const Chafa& c, Output& out, const std::uint8_t* pixels, const Caption* captions, int caption_count,
                   const TerminalForm& form, const CellArea& area, int left, int cell_w, int cell_h) {
  const bool symbols = form.picture == TerminalPicture::kSymbols;
  int dots_w = area.columns * kDotsPerCell, dots_h = area.rows * kDotsPerCell;
  if (!symbols) {
    dots_w = std::min(area.columns * cell_w, kWidth);
    dots_h = std::min(area.rows * cell_h, kHeight);
  }
  ShrinkScreen(pixels, dots_w, dots_h, g_dots);
  const int scale = symbols ? kDotPixels : 1;
  const int image_w = dots_w * scale, image_h = dots_h * scale;
  for (int y = 0; y < image_h; ++y) {
    for (int x = 0; x < image_w; ++x) {
      const Rgb rgb = kPalette[g_dots[(y / scale) * dots_w + x / scale]];
      std::uint8_t* p =
          g_image +
          (std::size_t{static_cast<unsigned>(y)} * static_cast<unsigned>(image_w) + static_cast<unsigned>(x)) * 4;
      p[0] = rgb.r, p[1] = rgb.g, p[2] = rgb.b, p[3] = 255;
    }
  }

  ChafaSymbolMap* map = c.symbol_map_new();
  c.symbol_map_add_by_tags(map, static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID |
                                                             CHAFA_SYMBOL_TAG_HALF | CHAFA_SYMBOL_TAG_QUAD));
  ChafaCanvasConfig* config = c.config_new();
  c.config_set_geometry(config, area.columns, area.rows);
  c.config_set_cell_geometry(config, cell_w, cell_h);
  c.config_set_canvas_mode(config, CanvasMode(form));
  c.config_set_pixel_mode(config, PixelMode(form.picture));
  c.config_set_symbol_map(config, map);
  c.config_set_preprocessing_enabled(config, FALSE);
  c.config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  ChafaCanvas* canvas = c.canvas_new(config);
  c.canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, g_image, image_w, image_h, image_w * 4);
  if (symbols) {
    for (int i = 0; i < caption_count; ++i) OverlayCaption(c, canvas, area, captions[i]);
  }
  // The fallback description has every sequence; which are used follows
  // from the form chosen.
  ChafaTermInfo* info = c.term_db_get_fallback_info(c.term_db_get_default());
  GString* printed = c.canvas_print(canvas, info);

  const std::string_view text(printed->str, printed->len);
  if (symbols) {
    std::size_t from = 0;
    for (int row = 1; from <= text.size(); ++row) {
      std::size_t end = text.find('\n', from);
      if (end == std::string_view::npos) end = text.size();
      out.At(row, left).Add(text.substr(from, end - from));
      from = end + 1;
    }
  } else {
    out.At(1, left).Add(text);
  }
  c.string_free(printed, TRUE);
  c.term_info_unref(info);
  c.canvas_unref(canvas);
  c.config_unref(config);
  c.symbol_map_unref(map);
}

// kitty and iTerm2: a PNG file of the dots, as many as the terminal has
// pixels up to the screen's own, which the terminal scales to the cells.
bool DrawAsPng(Output& out, const std::uint8_t* pixels, TerminalPicture picture, const CellArea& area, int left,
               int cell_w, int cell_h, rt::Message& why) {
  const int dots_w = std::min(area.columns * cell_w, kWidth), dots_h = std::min(area.rows * cell_h, kHeight);
  ShrinkScreen(pixels, dots_w, dots_h, g_dots);
  const std::size_t size = EncodePng(g_dots, dots_w, dots_h, g_png, sizeof g_png, why);
  if (size == 0) return false;
  const std::string_view png(g_png, size);
  out.At(1, left);
  if (picture == TerminalPicture::kKitty) {
    // Shown at once (a=T) over the cells, as PNG (f=100), with no answer
    // from the terminal (q=2), which would land in the program's input.
    for (std::size_t from = 0; from < png.size(); from += kKittyPiece) {
      out.Add("\033_G");
      if (from == 0) out.Add("a=T,f=100,q=2,c=").Add(area.columns).Add(",r=").Add(area.rows).Add(",");
      out.Add(from + kKittyPiece < png.size() ? "m=1;" : "m=0;").AddBase64(png.substr(from, kKittyPiece)).Add("\033\\");
    }
  } else {
    out.Add("\033]1337;File=inline=1;size=").Add(static_cast<long long>(size)).Add(";width=").Add(area.columns);
    out.Add(";height=").Add(area.rows).Add(":").AddBase64(png).Add("\a");
  }
  return true;
}

}  // namespace

std::size_t DrawPicture(char* out_buffer, std::size_t capacity, const std::uint8_t* pixels, const Caption* captions,
                        int caption_count, const TerminalForm& form, int columns, int rows, int cell_width,
                        int cell_height, rt::Message& why) {
  const Chafa* loaded = Library(why);
  if (loaded == nullptr) return 0;
  // Every size is bounded here, before anything is drawn or allocated. An
  // image needs the cells' size; a report that is no terminal's gets symbols.
  const TerminalReport report = SaneReport(columns, rows, cell_width, cell_height);
  TerminalForm drawn = form;
  if (report.absurd) drawn.picture = TerminalPicture::kSymbols;
  columns = report.columns, rows = report.rows;
  const bool cells_known = report.cell_width > 0;
  const int cell_w = cells_known ? report.cell_width : kGuessedCellWidth;
  const int cell_h = cells_known ? report.cell_height : kGuessedCellHeight;
  CellArea area{1, 1};
  switch (drawn.picture) {
    case TerminalPicture::kSymbols:
      area = FitPicture(std::min(columns, kMostSymbolColumns), std::min(rows, kMostSymbolRows + 1), report.cell_width,
                        report.cell_height);
      break;
    case TerminalPicture::kSixels:
      area =
          FitPicture(std::min(columns, kMostSixelScale * kWidth / cell_w),
                     std::min(rows - 1, kMostSixelScale * kHeight / cell_h) + 1, report.cell_width, report.cell_height);
      break;
    case TerminalPicture::kKitty:
    case TerminalPicture::kIterm2:
      area = FitPicture(columns, rows, report.cell_width, report.cell_height);
      break;
  }

  const int left = (columns - area.columns) / 2 + 1;
  Output out(out_buffer, capacity);
  out.Add("\033[0m\033[H\033[2J");
  if (drawn.picture == TerminalPicture::kKitty) out.Add(kKittyDelete);  // earlier pictures go
  if (drawn.picture == TerminalPicture::kKitty || drawn.picture == TerminalPicture::kIterm2) {
    if (!DrawAsPng(out, pixels, drawn.picture, area, left, cell_w, cell_h, why)) return 0;
  } else {
    DrawWithChafa(*loaded, out, pixels, captions, caption_count, drawn, area, left, cell_w, cell_h);
  }
  const std::size_t room = static_cast<std::size_t>(columns - left + 1);
  out.Add("\033[0m").At(area.rows + 1, left).Add(kTerminalHint.substr(0, room));
  if (out.Size() == 0) why.Append("the picture is larger than the room for it");
  return out.Size();
}

}  // namespace viewer
