// The figure in real renderers, never by reading our own bytes back: the SVG
// is valid SVG 1.1 (xmllint), and rsvg-convert, headless Chromium, pdftoppm
// (of the PDF) and the PNG itself all show the frames, the ticks and the
// spectrum's highest point at the pixels the layout's mapping predicts, and
// each line in its colour where it runs. The PDF's rendering matches the
// SVG's, the PNG's matches the PDF's, and pdftotext finds the texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "figure/figure.h"
#include "figure/layout.h"
#include "figure/tests/sample.h"
#include "figure/text.h"
#include "testsupport/built_viewer.h"
#include "testsupport/png.h"
#include "testsupport/process.h"

namespace fig {
namespace {

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The sample with a fit far off the truth, so that every line has a stretch
// where it runs clear of the others, and with no measured point near the
// spectrum's highest point, so that only the spectrum's line is there.
FigureData GeometrySample() {
  constexpr double kOff = 0.5;
  FigureData d = testing::SampleFigure();
  for (double& v : d.fitted_spectrum) v *= kOff;
  for (FittedLine& f : d.fitted_lines) f.amplitude *= kOff;
  for (std::size_t i = 0; i < d.measured.size(); ++i)
    d.residuals[i] = d.measured[i].intensity - kOff * testing::FittedSpectrum(d.measured[i].position);
  const std::size_t top = static_cast<std::size_t>(std::max_element(d.true_spectrum.begin(), d.true_spectrum.end()) -
                                                   d.true_spectrum.begin());
  std::vector<MeasuredPoint> kept;
  std::vector<double> residuals;
  for (std::size_t i = 0; i < d.measured.size(); ++i) {
    if (std::fabs(d.measured[i].position - d.grid[top]) < 0.012) continue;
    kept.push_back(d.measured[i]);
    residuals.push_back(d.residuals[i]);
  }
  d.measured = kept;
  d.residuals = residuals;
  return d;
}

// The files of one figure and what the renderers made of them, in a
// folder of their own.
class Renderings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testsupport::kBuiltViewerNamed);
    data_ = GeometrySample();
    figure_ = LayOut(data_);
    for (const char* name : {"f.svg", "f.pdf", "f.png"}) {
      std::string note;
      ASSERT_TRUE(WriteFigure(data_, dir_ / name, note)) << note;
    }
  }

  // Runs a tool with a home of the folder's own; its exit code and output.
  testsupport::RunResult Tool(const std::string& program, std::vector<std::string> args) const {
    testsupport::RunOptions o;
    o.args = std::move(args);
    o.cwd = dir_.Path();
    o.env = {"HOME=" + dir_.Path(), "TMPDIR=" + dir_.Path(), "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
    return testsupport::Run(program, o);
  }

  testsupport::Picture Read(const std::string& name) const {
    testsupport::Picture p;
    std::string why;
    EXPECT_TRUE(testsupport::ReadPng(dir_ / name, p, why)) << name << ": " << why;
    return p;
  }

  int Width() const { return static_cast<int>(figure_.layout.width); }
  int Height() const { return static_cast<int>(figure_.layout.height); }

  testsupport::Picture Rsvg() const {
    const auto r = Tool(RSVG_CONVERT, {"-w", std::to_string(Width()), "f.svg", "-o", "rsvg.png"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Read("rsvg.png");
  }

  // Headless Chromium, as a user's browser shows the file: on a page that
  // holds it as an image. It says nothing of a file it cannot show, so the
  // screenshot must exist.
  testsupport::Picture Chromium() const {
    std::ofstream(dir_ / "page.html")
        << "<!DOCTYPE html><html><head><style>html,body{margin:0}img{display:block}</style></head>"
           "<body><img src=\"f.svg\"></body></html>";
    const auto r =
        Tool(CHROMIUM, {"--headless", "--no-sandbox", "--disable-gpu", "--user-data-dir=" + (dir_ / "profile"),
                        "--no-first-run", "--disable-background-networking", "--disable-component-update",
                        "--disable-sync", "--hide-scrollbars", "--force-device-scale-factor=1", "--log-level=3",
                        "--window-size=" + std::to_string(Width()) + "," + std::to_string(Height()),
                        "--screenshot=" + (dir_ / "chromium.png"), "file://" + (dir_ / "page.html")});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(testsupport::FileExists(dir_ / "chromium.png")) << r.err;
    return Read("chromium.png");
  }

  testsupport::Picture Pdftoppm(int dpi) const {
    const std::string out = "pdf" + std::to_string(dpi);
    const auto r = Tool(PDFTOPPM, {"-r", std::to_string(dpi), "-png", "-singlefile", "f.pdf", out});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return Read(out + ".png");
  }

  FigureData data_;
  Figure figure_;
  testsupport::TempDir dir_;
};

// --- Reading a rendering ------------------------------------------------------

struct Rgb {
  int r, g, b;
};

Rgb At(const testsupport::Picture& p, int x, int y) {
  const std::size_t i =
      3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x));
  return {p.rgb[i], p.rgb[i + 1], p.rgb[i + 2]};
}

bool Black(Rgb c) { return std::max({c.r, c.g, c.b}) < 110; }

// A pixel showing `colour`, alone or over white, at least half covered.
bool Shows(Rgb p, Colour colour) {
  for (double t = 0.5; t <= 1.0001; t += 0.05) {
    const double r = t * colour.r + (1 - t) * 255, g = t * colour.g + (1 - t) * 255, b = t * colour.b + (1 - t) * 255;
    if (std::hypot(p.r - r, p.g - g, p.b - b) < 40) return true;
  }
  return false;
}

// A rendering with the page's pixels `scale` device pixels wide.
struct View {
  const testsupport::Picture& picture;
  int scale;
  const char* name;

  int Pixel(double page) const { return static_cast<int>(std::floor(page * scale)); }
  bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < picture.width && y < picture.height; }
  // The part of the pixels from (x, y0) to (x, y1) that are black.
  double BlackColumn(int x, int y0, int y1) const {
    int n = 0;
    for (int y = y0; y <= y1; ++y) n += Black(At(picture, x, y)) ? 1 : 0;
    return static_cast<double>(n) / (y1 - y0 + 1);
  }
  double BlackRow(int y, int x0, int x1) const {
    int n = 0;
    for (int x = x0; x <= x1; ++x) n += Black(At(picture, x, y)) ? 1 : 0;
    return static_cast<double>(n) / (x1 - x0 + 1);
  }
  bool ShowsNear(Point p, Colour c) const {
    const int x = Pixel(p.x), y = Pixel(p.y);
    for (int dy = -scale; dy <= scale; ++dy)
      for (int dx = -scale; dx <= scale; ++dx)
        if (Inside(x + dx, y + dy) && Shows(At(picture, x + dx, y + dy), c)) return true;
    return false;
  }
};

// Where a frame's edge shows: the column (or row) near `page` that is black
// all along from `from` to `to`.
void ExpectEdge(const View& v, bool vertical, double page, double from, double to) {
  const int predicted = v.Pixel(page);
  const int a = v.Pixel(from) + 10 * v.scale, b = v.Pixel(to) - 10 * v.scale;
  int best = -1;
  double most = 0;
  for (int at = predicted - 3 * v.scale; at <= predicted + 3 * v.scale; ++at) {
    const double part = vertical ? v.BlackColumn(at, a, b) : v.BlackRow(at, a, b);
    if (part > most) most = part, best = at;
  }
  EXPECT_GT(most, 0.9) << v.name << (vertical ? " at x " : " at y ") << page;
  EXPECT_LE(std::abs(best - predicted), v.scale) << v.name << (vertical ? " at x " : " at y ") << page;
}

// A tick: black pixels from the frame inward at its column.
void ExpectTick(const View& v, double page_x, double edge, double inward) {
  const int x = v.Pixel(std::floor(page_x) + 0.5);
  int black = 0;
  for (int k = 2; k <= 4; ++k) black += Black(At(v.picture, x, v.Pixel(edge + inward * k))) ? 1 : 0;
  EXPECT_EQ(black, 3) << v.name << " tick at x " << page_x;
}

struct CurveOnPage {
  const char* name;
  std::vector<Point> points;
  Colour colour;
  bool dashed;
};

// What the figure draws, on the page: its curves in drawing order, and the
// centres of its markers.
std::vector<CurveOnPage> Curves(const FigureData& d, const Layout& l) {
  const auto on_page = [&](const std::vector<double>& values) {
    std::vector<Point> out;
    for (std::size_t i = 0; i < values.size(); ++i)
      out.push_back({l.position.scale(d.grid[i]), l.intensity.scale(values[i])});
    return out;
  };
  std::vector<CurveOnPage> out;
  for (std::size_t i = 0; i < d.true_components.size(); ++i) {
    out.push_back({"K-beta", on_page(d.true_components[i].beta), ElementColour(i), true});
    out.push_back({"K-alpha", on_page(d.true_components[i].alpha), ElementColour(i), false});
  }
  out.push_back({"spectrum", on_page(d.true_spectrum), kSpectrumColour, false});
  out.push_back({"fit", on_page(d.fitted_spectrum), kFitColour, false});
  return out;
}

std::vector<Point> Markers(const FigureData& d, const Layout& l) {
  std::vector<Point> out;
  for (const MeasuredPoint& p : d.measured)
    out.push_back({l.position.scale(p.position), l.intensity.scale(p.intensity)});
  for (const FittedLine& f : d.fitted_lines) {
    out.push_back({l.position.scale(f.position), l.intensity.scale(f.amplitude)});
    if (f.standard_error) {
      out.push_back({l.position.scale(f.position), l.intensity.scale(f.amplitude + *f.standard_error)});
      out.push_back({l.position.scale(f.position), l.intensity.scale(f.amplitude - *f.standard_error)});
    }
  }
  return out;
}

double Distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The first run of `length` points of curve `c` that nothing drawn later
// comes near and no marker covers; empty when there is none.
std::vector<Point> OpenStretch(const std::vector<CurveOnPage>& curves, std::size_t c, const std::vector<Point>& markers,
                               const Frame& frame, std::size_t length) {
  std::vector<Point> run;
  for (const Point& p : curves[c].points) {
    bool open = p.y > frame.top + 4 && p.y < frame.bottom - 4;
    for (std::size_t later = c + 1; open && later < curves.size(); ++later)
      for (const Point& q : curves[later].points)
        if (std::fabs(q.x - p.x) < 6 && Distance(p, q) < 4) open = false;
    for (const Point& m : markers)
      if (Distance(p, m) < 9) open = false;
    if (!open) {
      run.clear();
      continue;
    }
    run.push_back(p);
    if (run.size() == length) return run;
  }
  return {};
}

// The checks of geometry and colour, the same for every rendering.
void ExpectTheFigure(const View& v, const FigureData& d, const Layout& l) {
  ASSERT_EQ(v.picture.width, static_cast<int>(l.width) * v.scale) << v.name;
  ASSERT_EQ(v.picture.height, static_cast<int>(l.height) * v.scale) << v.name;
  // The axes' ends: the frames' edges where the mappings put the ends of
  // the wavelength, intensity and residual ranges.
  const Axis& w = l.position;
  for (const Frame* f : {&l.main, &l.residual}) {
    ExpectEdge(v, true, w.scale(w.scale.lo), f->top, f->bottom);
    ExpectEdge(v, true, w.scale(w.scale.hi), f->top, f->bottom);
  }
  for (const auto& [axis, f] : {std::pair{&l.intensity, &l.main}, std::pair{&l.residual_axis, &l.residual}}) {
    ExpectEdge(v, false, axis->scale(axis->scale.lo), f->left, f->right);
    ExpectEdge(v, false, axis->scale(axis->scale.hi), f->left, f->right);
  }
  // Ticks: 1.6 Å along the bottom, 8 and 10 keV along the top.
  ExpectTick(v, w.scale(1.6), l.residual.bottom, -1);
  ExpectTick(v, l.ReciprocalX(8), l.main.top, 1);
  ExpectTick(v, l.ReciprocalX(10), l.main.top, 1);

  // The spectrum's highest point: the topmost black pixel of the columns
  // around it is the line's upper edge there, half its width above.
  const std::size_t top = static_cast<std::size_t>(std::max_element(d.true_spectrum.begin(), d.true_spectrum.end()) -
                                                   d.true_spectrum.begin());
  const Point peak{w.scale(d.grid[top]), l.intensity.scale(d.true_spectrum[top])};
  int best_x = -1, best_y = v.picture.height;
  for (int x = v.Pixel(peak.x) - 8 * v.scale; x <= v.Pixel(peak.x) + 8 * v.scale; ++x) {
    for (int y = v.Pixel(l.main.top + 8); y < best_y; ++y) {  // below the ticks
      if (Black(At(v.picture, x, y))) {
        best_y = y, best_x = x;
        break;
      }
    }
  }
  EXPECT_LE(std::abs(best_x - v.Pixel(peak.x)), 2 * v.scale) << v.name << " peak column";
  EXPECT_LE(std::abs(best_y - v.Pixel(peak.y - 0.75)), 2 * v.scale) << v.name << " peak row";

  // Each line in its colour along an open stretch of it: solid lines at
  // every point, dashed ones at some points and not at others.
  const std::vector<CurveOnPage> curves = Curves(d, l);
  const std::vector<Point> markers = Markers(d, l);
  for (std::size_t c = 0; c < curves.size(); ++c) {
    SCOPED_TRACE(std::string(v.name) + ": " + curves[c].name);
    const std::vector<Point> stretch = OpenStretch(curves, c, markers, l.main, 24);
    ASSERT_FALSE(stretch.empty()) << "no open stretch of the line to look at";
    std::size_t shown = 0;
    for (const Point& p : stretch) shown += v.ShowsNear(p, curves[c].colour) ? 1 : 0;
    if (curves[c].dashed) {
      EXPECT_GT(shown, 0u);
      EXPECT_LT(shown, stretch.size()) << "no gap in a dashed line";
    } else {
      EXPECT_EQ(shown, stretch.size());
    }
  }
}

// How far two renderings of one size differ: the part of the pixels of `a`
// that no pixel of `b` within `shift` pixels matches to `threshold` in
// every channel. The shift forgives edges that one renderer's antialiasing
// puts a pixel over; text set with another font machinery's spacing stays a
// difference.
double DifferentPart(const testsupport::Picture& a, const testsupport::Picture& b, int shift) {
  constexpr int kThreshold = 96;
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  if (a.width != b.width || a.height != b.height) return 1;
  const auto matches = [&](int x, int y, int bx, int by) {
    if (bx < 0 || by < 0 || bx >= b.width || by >= b.height) return false;
    const Rgb p = At(a, x, y), q = At(b, bx, by);
    return std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)}) <= kThreshold;
  };
  std::size_t differing = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      bool matched = false;
      for (int dy = -shift; dy <= shift && !matched; ++dy)
        for (int dx = -shift; dx <= shift && !matched; ++dx) matched = matches(x, y, x + dx, y + dy);
      differing += matched ? 0 : 1;
    }
  }
  return static_cast<double>(differing) / (static_cast<double>(a.width) * a.height);
}

// Measured: about 0.01 % of the pixels, in text; one line of the figure
// drawn in another colour or place would be 0.2 %.
constexpr double kMostDifferentPart = 0.001;

TEST_F(Renderings, TheSvgIsValidSvg11) {
  const auto r = Tool(XMLLINT, {"--nonet", "--noout", "--dtdvalid", SVG11_DTD, "f.svg"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(Renderings, RsvgShowsTheAxesAndLinesWhereTheMappingPutsThem) {
  const testsupport::Picture p = Rsvg();
  ExpectTheFigure({p, 1, "rsvg-convert"}, data_, figure_.layout);
}

TEST_F(Renderings, ChromiumShowsTheAxesAndLinesWhereTheMappingPutsThem) {
  const testsupport::Picture p = Chromium();
  ExpectTheFigure({p, 1, "Chromium"}, data_, figure_.layout);
  EXPECT_LT(DifferentPart(p, Rsvg(), 1), kMostDifferentPart);
}

TEST_F(Renderings, ThePdfShowsWhatTheSvgShows) {
  const testsupport::Picture p = Pdftoppm(96);
  ExpectTheFigure({p, 1, "pdftoppm"}, data_, figure_.layout);
  EXPECT_LT(DifferentPart(p, Rsvg(), 1), kMostDifferentPart);
}

TEST_F(Renderings, ThePngIsTwiceThePageAndShowsWhatThePdfShows) {
  const testsupport::Picture p = Read("f.png");
  ASSERT_EQ(p.width, 2 * Width());
  ASSERT_EQ(p.height, 2 * Height());
  EXPECT_FALSE(p.indexed);
  ExpectTheFigure({p, 2, "PNG"}, data_, figure_.layout);
  EXPECT_LT(DifferentPart(p, Pdftoppm(192), 2), kMostDifferentPart);
}

TEST_F(Renderings, ThePdfsTextIsText) {
  const auto r = Tool(PDFTOTEXT, {"-enc", "UTF-8", "f.pdf", "-"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* t : {"Wavelength \u03bb (\u00c5)", "Photon energy E (keV)", "Intensity (arb. units)", "Residual",
                        "Synthetic spectrum", "Cu K\u03b1", "Cu K\u03b2", "Ni K\u03b1", "Ni K\u03b2", "Measured points",
                        "Fit", "Fitted amplitude \u00b1 s.e.", "relative error 0.514 %, 566 evaluations",
                        "Cu 1000, Ni 1000 \u00b7 seed 1 \u00b7 replica 1", "1.6", "1200"})
    EXPECT_TRUE(Has(r.out, t)) << t << "\n" << r.out;
  const Axis& residual = figure_.layout.residual_axis;
  const std::string lowest = Label(residual.scale.lo, residual.step.Decimals());
  EXPECT_TRUE(lowest.starts_with("\u2212"));
  EXPECT_TRUE(Has(r.out, lowest)) << lowest;
}

// A page of a chosen size is that size in every format: the PDF's page in
// points, the PNG twice its CSS pixels (the last one partly page), white
// to its edges.
TEST(ChosenSize, IsThePagesSizeInThePdfAndThePng) {
  ASSERT_TRUE(testsupport::kBuiltViewerNamed);
  const testsupport::TempDir dir;
  FigureData d = testing::SampleFigure();
  d.width_mm = 85;
  d.height_mm = 120;
  for (const char* name : {"f.pdf", "f.png"}) {
    std::string note;
    ASSERT_TRUE(WriteFigure(d, dir / name, note)) << note;
    EXPECT_EQ(note, "");
  }
  testsupport::RunOptions o;
  o.args = {"-r", "72", "-png", "-singlefile", "f.pdf", "pdf"};
  o.cwd = dir.Path();
  o.env = {"HOME=" + dir.Path(), "PATH=/usr/bin:/bin"};
  const auto r = testsupport::Run(PDFTOPPM, o);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string why;
  testsupport::Picture pdf, png;
  ASSERT_TRUE(testsupport::ReadPng(dir / "pdf.png", pdf, why)) << why;
  ASSERT_TRUE(testsupport::ReadPng(dir / "f.png", png, why)) << why;
  // 85 × 120 mm: 240.9 × 340.2 pt, 642.5 × 907.1 pixels at 192 dpi.
  EXPECT_EQ(pdf.width, 241);
  EXPECT_EQ(pdf.height, 341);
  EXPECT_EQ(png.width, 643);
  EXPECT_EQ(png.height, 908);
  for (int y = 0; y < png.height; ++y) {
    const Rgb edge = At(png, png.width - 1, y);
    ASSERT_EQ(std::min({edge.r, edge.g, edge.b}), 255) << "row " << y;
  }
}

}  // namespace
}  // namespace fig
