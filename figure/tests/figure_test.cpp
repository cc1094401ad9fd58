// The figure on its own: the names it takes, its numbers and texts, the
// axes and ranges its layout chooses, the SVG's bytes (the same on Linux
// and Windows: the golden sample.svg), the list's flat form, and the faults
// of writing a figure. The renderings are checked in renderers_test.cpp.
#include "figure/figure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "figure/display_list.h"
#include "figure/layout.h"
#include "figure/svg.h"
#include "figure/tests/sample.h"
#include "figure/text.h"
#include "testsupport/built_viewer.h"
#include "testsupport/process.h"
#include "viewer/display_list.h"

#ifdef _WIN32
#include "testsupport/windows_paths.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fig {
namespace {

using testing::SampleFigure;
using viewer::ReadFlat;
using viewer::WireHeader;
using viewer::WireView;

// FIGURE_TESTDATA must be defined when this is compiled; it names the folder that holds the golden
// file.
std::string TestData(const std::string& name) {
#ifdef _WIN32
  return testsupport::WindowsPath(FIGURE_TESTDATA) + "\\" + name;
#else
  return std::string(FIGURE_TESTDATA) + "/" + name;
#endif
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Only what follows the last dot of the last path component counts, and a name must stand before
// that dot: "dir.svg/f.pdf" is a PDF, while ".svg" and "dir/.png" have no format. IsFigureName has
// to agree with FormatOf on each path.
TEST(FigureName, FormatComesFromTheExtensionInAnyCase) {
  struct Case {
    const char* path;
    std::optional<Format> format;
  };
  const Case kCases[] = {
      {"fig.svg", Format::kSvg}, {"FIG.SVG", Format::kSvg},  {"a/b.Pdf", Format::kPdf},
      {"x.png", Format::kPng},   {"x.pNg", Format::kPng},    {"dir.svg/f.pdf", Format::kPdf},
      {"fig.jpg", std::nullopt}, {"fig.svgz", std::nullopt}, {"fig.svg.txt", std::nullopt},
      {"svg", std::nullopt},     {".svg", std::nullopt},     {"dir/.png", std::nullopt},
      {"fig.", std::nullopt},    {"", std::nullopt},         {"f.svg/", std::nullopt},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(FormatOf(c.path), c.format) << c.path;
    EXPECT_EQ(IsFigureName(c.path), c.format.has_value()) << c.path;
  }
}

TEST(FigureText, NumbersAreWrittenAlikeEverywhere) {
  // Labels carry the typographic minus U+2212. The coordinates below keep the ASCII hyphen, the
  // only minus that SVG reads in a number.
  EXPECT_EQ(Label(-12.5, 1), "\u221212.5");
  EXPECT_EQ(Label(-0.04, 1), "0.0");  // no negative zero
  EXPECT_EQ(Label(1.25, 1), "1.2");   // to_chars rounds the double's exact value, ties to even
  EXPECT_EQ(Label(1200, 0), "1200");
  EXPECT_EQ(Label(0.30000000000000004, 1), "0.3");
  struct Case {
    double value;
    const char* text;
  };
  // Coordinates have at most two decimals and no trailing zeros. 0.125 is exact in binary, so it
  // is a true tie and goes to the even digit, 0.12; -0.001 rounds to zero and must lose its sign
  // too.
  const Case kCoordinates[] = {{12.5, "12.5"},  {3, "3"},      {-3, "-3"},          {0.25, "0.25"},
                               {0.125, "0.12"}, {-0.001, "0"}, {452.236, "452.24"}, {1e6, "1000000"}};
  for (const Case& c : kCoordinates) {
    std::string out;
    AppendCoordinate(out, c.value);
    EXPECT_EQ(out, c.text) << c.value;
  }
}

// Each control character becomes one space, so the words around a tab or a newline stay apart.
// Bytes that are not valid UTF-8 become one U+FFFD apiece: two for the overlong form, three for
// the surrogate.
TEST(FigureText, CleanTextKeepsValidUtf8AndDropsControls) {
  EXPECT_EQ(CleanText("Cu K\u03b1 \u2212 \u00c5"), "Cu K\u03b1 \u2212 \u00c5");
  EXPECT_EQ(CleanText("a\tb\nc\x7f"), "a b c ");
  EXPECT_EQ(CleanText("\xff"), "\uFFFD");
  EXPECT_EQ(CleanText("\xc3"), "\uFFFD");                      // cut short
  EXPECT_EQ(CleanText("\xc0\xaf"), "\uFFFD\uFFFD");            // an overlong form
  EXPECT_EQ(CleanText("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate
  EXPECT_EQ(CleanText("\xc2\x85"), " ");                       // a C1 control
}

// DejaVu Sans has 2048 units to the em, so at a size of 2048 the widths are the font's own whole
// advances. A character without an entry counts as a full em, which errs towards leaving too much
// room.
TEST(FigureText, WidthsAreDejaVuSansAdvances) {
  EXPECT_DOUBLE_EQ(TextWidth("0", 2048), 1303);
  EXPECT_DOUBLE_EQ(TextWidth("\u00c5", 2048), 1401);
  EXPECT_DOUBLE_EQ(TextWidth("0", 2048, true), 1425);
  EXPECT_DOUBLE_EQ(TextWidth("\u4e2d", 2048), 2048);  // not in the table: counted wide
}

TEST(FigureLayout, RoundStepsDivideTheSpan) {
  struct Case {
    double span;
    int most;
    double step;
    int decimals;
  };
  // For a span of 90 in at most 4 intervals, a step of 20 would need 4.5, so 25 is the next
  // choice. Spans that fit exactly count as fitting: 1200 by 200 is 6 intervals of the 6 allowed,
  // and rounding must not push the step up to 250.
  const Case kCases[] = {{1.2, 8, 0.2, 1},     {6.76, 8, 1, 0}, {1200, 6, 200, 0},    {1.0, 4, 0.25, 2},
                         {0.003, 5, 0.001, 3}, {90, 4, 25, 0},  {1e-9, 5, 2e-10, 10}, {10, 10, 1, 0}};
  for (const Case& c : kCases) {
    const Step s = RoundStep(c.span, c.most);
    EXPECT_DOUBLE_EQ(s.Value(), c.step) << c.span;
    EXPECT_EQ(s.Decimals(), c.decimals) << c.span;
  }
}

// Every line's points and every marker's centre left of the legend (or
// above it, under the panels) lie inside a frame: nothing is clipped.
void ExpectNothingClipped(const Figure& f) {
  // The bottom of the lower panel. On a page with the legend underneath, whatever lies below this
  // belongs to the legend.
  const Layout& l = f.layout;
  const double lowest = l.has_residual ? l.residual.bottom : l.main.bottom;
  const auto inside = [&l](Point p) {
    const auto in = [p](const Frame& fr) {
      // The slack of 1e-9 takes up rounding in the scales, so that a point exactly on the edge of
      // a frame counts as inside.
      return p.x >= fr.left - 1e-9 && p.x <= fr.right + 1e-9 && p.y >= fr.top - 1e-9 && p.y <= fr.bottom + 1e-9;
    };
    return in(l.main) || (l.has_residual && in(l.residual));
  };
  std::size_t checked = 0;
  for (const Item& item : f.list.Items()) {
    if (item.shape == Shape::kText) continue;
    const std::span<const Point> points = f.list.PointsOf(item);
    std::vector<Point> checks(points.begin(), points.end());
    if (item.shape == Shape::kPolygon) {  // a marker, a frame, the page: by its centre
      // The mean of the corners stands for the whole shape. A marker centred on a frame's edge has
      // corners outside it and still passes.
      Point centre;
      for (const Point& p : points)
        centre.x += p.x / static_cast<double>(points.size()), centre.y += p.y / static_cast<double>(points.size());
      checks = {centre};
    }
    for (const Point& p : checks) {
      // The one unit of room keeps points on the right edge among those checked, while the
      // legend's samples beside the panels are passed over.
      if (!(p.x > 0 && p.x < l.main.right + 1)) continue;  // the legend
      if (l.legend_below && p.y > lowest + 1) continue;
      ++checked;
      EXPECT_TRUE(inside(p)) << p.x << ", " << p.y;
    }
  }
  // Without this the check would pass for a figure whose points were all skipped.
  EXPECT_GT(checked, 0u);
}

// The strings are copies in list order, so they may outlive the figure: one test below passes a
// temporary.
std::vector<std::string> TextsOf(const Figure& f) {
  std::vector<std::string> texts;
  for (const Item& item : f.list.Items())
    if (item.shape == Shape::kText) texts.emplace_back(f.list.TextOf(item));
  return texts;
}

// The sample as a fit of one's own points draws it: no true spectrum, each
// fitted component's lines, a fitted background of 30, the points with
// their standard deviations and the residuals over them.
FigureData OwnPointsSample() {
  FigureData d = SampleFigure();
  d.true_spectrum.clear();
  d.true_components.clear();
  // The curve and the points are raised by the same 30, so their differences, the residuals, stay
  // as they were until they are divided below.
  for (double& v : d.fitted_spectrum) v += 30;
  d.fitted_background.assign(d.grid.size(), 30);
  for (const testing::SampleLine& line : testing::kSampleLines) {
    ComponentCurves c{line.symbol, line.fitted_alpha, {}, {}};
    for (const double x : d.grid) {
      // These curves hold a line's profile alone, without the background of 30 that the fitted
      // spectrum includes.
      c.alpha.push_back(line.fitted_alpha * testing::Profile(x - line.alpha_wavelength));
      c.beta.push_back(line.fitted_beta * testing::Profile(x - line.beta_wavelength));
    }
    d.fitted_components.push_back(c);
  }
  // The order matters: the deviation is the root of the raised intensity, and the residual is
  // divided by that deviation. An intensity of 70 becomes 100 with a deviation of 10, and a
  // residual of 5 becomes 0.5. The residuals must run parallel to the measured points.
  for (std::size_t i = 0; i < d.measured.size(); ++i) {
    d.measured[i].intensity += 30;
    d.measured[i].deviation = std::sqrt(d.measured[i].intensity);
    d.residuals[i] /= *d.measured[i].deviation;
  }
  d.normalised_residuals = true;
  return d;
}

// By its beginning only, for texts whose remaining words a test does not fix.
bool StartsAnyOf(const std::vector<std::string>& texts, const std::string& start) {
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(start); });
}

// The items of one style.
std::size_t CountOf(const Figure& f, Shape shape, const Style& style) {
  // The whole style is compared, so a caller has to set each field in which the layout departs
  // from the defaults; one that differs makes the count 0.
  return static_cast<std::size_t>(std::count_if(f.list.Items().begin(), f.list.Items().end(), [&](const Item& item) {
    return item.shape == shape && item.style == style;
  }));
}

TEST(FigureLayout, OnesOwnPointsShowTheirErrorBarsTheBackgroundAndNormalisedResiduals) {
  const FigureData d = OwnPointsSample();
  const Figure f = LayOut(d);
  const std::vector<std::string> texts = TextsOf(f);
  for (const char* t : {"Cu K\u03b1", "Cu K\u03b2", "Measured points \u00b1 \u03c3", "Fit", "Fitted background"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
  EXPECT_TRUE(StartsAnyOf(texts, "Normalised"));
  // OwnPointsSample cleared the true spectrum, so the legend must not name one.
  EXPECT_FALSE(StartsAnyOf(texts, "Synthetic"));
  // An error bar at every point, and one in the legend; the background's
  // curve and each component's two lines, in its colour.
  Style bar;
  bar.stroke = {0x55, 0x55, 0x55};
  bar.width = 0.75;
  EXPECT_EQ(CountOf(f, Shape::kPolyline, bar), d.measured.size() + 1);
  Style background;
  background.stroke = kFitColour;
  background.width = 1.25;
  background.dash = background.gap = 3;
  EXPECT_EQ(CountOf(f, Shape::kPolyline, background), 2u);  // the curve and the legend's sample
  Style beta;
  // Elements count from 0, so index 1 is the second one. Alpha and beta lines of an element share
  // its colour, and the dash is what keeps this count to the beta line.
  beta.stroke = ElementColour(1);
  beta.width = 1.25;
  beta.dash = 6;
  beta.gap = 4;
  EXPECT_EQ(CountOf(f, Shape::kPolyline, beta), 2u);  // Ni K-beta and its sample
  // The error bars count in the intensity axis's range.
  const MeasuredPoint& top = *std::max_element(d.measured.begin(), d.measured.end(), [](auto& a, auto& b) {
    return a.intensity + *a.deviation < b.intensity + *b.deviation;
  });
  EXPECT_GE(f.layout.intensity.scale.hi, top.intensity + *top.deviation);
  ExpectNothingClipped(f);
}

// On an energy axis the points' axis is energy in keV along the bottom, and
// wavelength in Å along the top, through λ = hc / E.
TEST(FigureLayout, AnEnergyAxisIsAlongTheBottom) {
  FigureData d = OwnPointsSample();
  d.energy_axis = true;
  // As hc / x falls while x grows, the converted grid runs downwards. Turning it round makes it
  // ascend again, and each curve sampled on it has to be turned with it or its values would belong
  // to the wrong energies. Points and fitted lines carry their own positions and can keep their
  // order.
  for (double& x : d.grid) x = kHc / x;
  std::reverse(d.grid.begin(), d.grid.end());
  for (auto* v : {&d.fitted_spectrum, &d.fitted_background}) std::reverse(v->begin(), v->end());
  for (ComponentCurves& c : d.fitted_components)
    for (auto* v : {&c.alpha, &c.beta}) std::reverse(v->begin(), v->end());
  for (MeasuredPoint& p : d.measured) p.position = kHc / p.position;
  for (FittedLine& line : d.fitted_lines) line.position = kHc / line.position;
  const Figure f = LayOut(d);
  const Layout& l = f.layout;
  EXPECT_TRUE(l.energy_axis);
  // The grid from 1.0 to 2.2 Å becomes about 5.64 to 12.40 keV, which holds the whole values 6 to
  // 12.
  EXPECT_EQ(l.position.ticks, (std::vector<double>{6, 7, 8, 9, 10, 11, 12}));
  ASSERT_TRUE(l.has_reciprocal);
  EXPECT_EQ(l.reciprocal.ticks, (std::vector<double>{1.0, 1.2, 1.4, 1.6, 1.8, 2.0, 2.2}));
  // hc / v is its own inverse, so the one function ReciprocalX serves wavelengths over an energy
  // axis as well as energies over a wavelength axis.
  for (const double w : l.reciprocal.ticks) EXPECT_DOUBLE_EQ(l.ReciprocalX(w), l.position.scale(kHc / w));
  // The axes' titles: energy under the panels, wavelength over them.
  double energy_y = 0, wavelength_y = 0;
  // A title that is not found leaves its height at 0, and 0 fails the first two comparisons after
  // the loop.
  for (const Item& item : f.list.Items()) {
    if (item.shape != Shape::kText) continue;
    if (f.list.TextOf(item) == "Photon energy E (keV)") energy_y = f.list.PointsOf(item)[0].y;
    if (f.list.TextOf(item) == "Wavelength \u03bb (\u00c5)") wavelength_y = f.list.PointsOf(item)[0].y;
  }
  // Page y grows downwards, so a greater y is lower on the page.
  EXPECT_GT(energy_y, l.residual.bottom);
  EXPECT_GT(wavelength_y, 0);
  EXPECT_LT(wavelength_y, l.main.top);
  ExpectNothingClipped(f);
}

// A page of a chosen size: the layout scaled to it, its text never below
// 7 pt (1/72 inch; the list's units are CSS pixels of 1/96 inch times the
// scale), a journal column's 85 mm taking the legend under the panels; a
// page too small for that is made larger, and says so.
TEST(FigureLayout, AChosenSizeKeepsTextAtSevenPointsOrMore) {
  struct Case {
    double width_mm, height_mm;
    bool enlarged, legend_below;
  };
  // Height counts as well as width: 85 mm holds the text at 120 mm high but not at 60. A page can
  // be enlarged and still be narrow enough to keep the legend below.
  const Case kCases[] = {
      {85, 120, false, true}, {85, 60, true, true},     {170, 110, false, false},
      {40, 40, true, true},   {300, 200, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.width_mm) + " x " + std::to_string(c.height_mm));
    FigureData d = OwnPointsSample();
    d.width_mm = c.width_mm;
    d.height_mm = c.height_mm;
    const Figure f = LayOut(d);
    const Layout& l = f.layout;
    EXPECT_EQ(l.enlarged, c.enlarged);
    EXPECT_EQ(l.legend_below, c.legend_below);
    constexpr double kMillimetresPerUnit = 25.4 / 96;
    if (!c.enlarged) {
      // Width times scale is the page in CSS pixels. 85 mm is about 321.26 of them, and the last
      // factor turns that back into 85.
      EXPECT_NEAR(l.width * l.scale * kMillimetresPerUnit, c.width_mm, 1e-6);
      EXPECT_NEAR(l.height * l.scale * kMillimetresPerUnit, c.height_mm, 1e-6);
    } else {
      // Enlarging may not shrink the other side: neither dimension falls below the one chosen.
      EXPECT_GE(l.width * l.scale * kMillimetresPerUnit, c.width_mm - 1e-6);
      EXPECT_GE(l.height * l.scale * kMillimetresPerUnit, c.height_mm - 1e-6);
    }
    // The list has its own copy of the scale, and that copy is what the SVG writer multiplies by.
    // If the two differed, the file would have another size than the layout planned.
    EXPECT_EQ(f.list.Scale(), l.scale);
    std::size_t texts = 0;
    for (const Item& item : f.list.Items()) {
      if (item.shape != Shape::kText) continue;
      ++texts;
      // 7 pt is about 9.33 CSS pixels, so text of 12 units allows a scale down to about 0.78.
      EXPECT_GE(item.style.font_size * l.scale * 72 / 96, kLeastTextPoints - 1e-9) << f.list.TextOf(item);
    }
    // Shows that the labels are there, so that the size of the text was not kept by leaving text
    // out.
    EXPECT_GT(texts, 20u);
    ExpectNothingClipped(f);
  }
  // The file says its size; a page made larger says so in the note.
  const testsupport::TempDir dir;
  FigureData d = OwnPointsSample();
  d.width_mm = 85;
  d.height_mm = 120;
  std::string note;
  ASSERT_TRUE(WriteFigure(d, dir / "column.svg", note)) << note;
  // The note also speaks on success, but only of a page made larger; for a size that was kept it
  // is empty.
  EXPECT_EQ(note, "");
  EXPECT_TRUE(Has(testsupport::ReadFile(dir / "column.svg"), " width=\"85mm\" height=\"120mm\" viewBox=\"0 0 "));
  d.height_mm = 40;
  ASSERT_TRUE(WriteFigure(d, dir / "low.svg", note));
  // The width stays at the chosen 85 and only the height grows. The new height is left open here,
  // as it depends on the layout's spacing.
  EXPECT_TRUE(note.starts_with("the figure " + (dir / "low.svg") + " is 85 \u00d7 ")) << note;
  EXPECT_TRUE(note.ends_with(" mm, the least that holds its text at 7 pt")) << note;
}

TEST(FigureLayout, TheSampleHasRoundAxesAndEverythingInside) {
  const Figure f = LayOut(SampleFigure());
  const Layout& l = f.layout;
  // The ticks are compared exactly, which works because Step::Multiple gives the double nearest
  // the decimal. Plain multiplication would not do: 6 * 0.2 is 1.2000000000000002.
  EXPECT_EQ(l.position.ticks, (std::vector<double>{1.0, 1.2, 1.4, 1.6, 1.8, 2.0, 2.2}));
  // The range is exactly what the frame spans, from the first tick on its left edge to the last on
  // its right.
  EXPECT_EQ(l.position.scale(1.0), l.main.left);
  EXPECT_EQ(l.position.scale(2.2), l.main.right);
  EXPECT_EQ(l.intensity.scale.lo, 0);
  EXPECT_EQ(l.intensity.scale.hi, 1200);
  // The lower value maps to the greater page y, so the scale's factor is negative and larger
  // intensities stand higher.
  EXPECT_EQ(l.intensity.scale(0), l.main.bottom);
  EXPECT_EQ(l.intensity.scale(1200), l.main.top);
  ASSERT_TRUE(l.has_residual);
  // The residual range is symmetric, which puts zero in the middle of its panel.
  EXPECT_EQ(l.residual_axis.scale.lo, -l.residual_axis.scale.hi);
  // Both panels use the one position scale, so their sides have to line up for a residual to stand
  // under its point.
  EXPECT_EQ(l.residual.left, l.main.left);
  EXPECT_EQ(l.residual.right, l.main.right);
  EXPECT_GT(l.residual.top, l.main.bottom);
  // Energy: 12.40 keV at 1.0 Å down to 5.64 keV at 2.2 Å, ticks at whole keV
  // placed through 1/λ.
  ASSERT_TRUE(l.has_reciprocal);
  EXPECT_EQ(l.reciprocal.ticks, (std::vector<double>{6, 7, 8, 9, 10, 11, 12}));
  for (const double e : l.reciprocal.ticks) EXPECT_DOUBLE_EQ(l.ReciprocalX(e), l.position.scale(kHc / e));
  // In wavelength, 6 to 7 keV covers hc / 42, about 0.295 Å, and 11 to 12 keV covers hc / 132,
  // about 0.094 Å: a ratio of some 3.1. A straight mapping would give 1.
  EXPECT_GT(l.ReciprocalX(6) - l.ReciprocalX(7), 2 * (l.ReciprocalX(11) - l.ReciprocalX(12)));  // not evenly spaced
  for (const double v : {l.main.left, l.main.right, l.main.top, l.main.bottom, l.residual.top, l.residual.bottom})
    EXPECT_EQ(v - std::floor(v), 0.5) << v;  // frames on half pixels
  ExpectNothingClipped(f);
}

TEST(FigureLayout, OddDataStillFitTheirPanels) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, since the lambdas below capture nothing.
    void (*change)(FigureData&);
  };
  const Case kCases[] = {
      {"own data: no true spectrum, no true components",
       [](FigureData& d) {
         d.true_spectrum.clear();
         d.true_components.clear();
       }},
      {"negative intensities",
       [](FigureData& d) {
         // The sample's intensity axis ends at 1200, so taking off 1500 puts each point below
         // zero, where an axis starting at 0 would lose it.
         for (MeasuredPoint& p : d.measured) p.intensity -= 1500;
       }},
      {"no residuals", [](FigureData& d) { d.residuals.clear(); }},
      {"all zero",
       [](FigureData& d) {
         // With all values alike the range has no width of its own, and Scale would divide by hi -
         // lo = 0 unless the layout widened it.
         for (auto* v : {&d.true_spectrum, &d.fitted_spectrum, &d.residuals}) std::fill(v->begin(), v->end(), 0.0);
         d.true_components.clear();
         d.fitted_lines.clear();
         d.measured.clear();
       }},
      {"values that are not finite",
       [](FigureData& d) {
         // A single NaN or infinity among the values must not reach the axis limits, since each
         // coordinate of the figure is computed from them.
         d.true_spectrum[500] = std::numeric_limits<double>::quiet_NaN();
         d.fitted_spectrum[3] = std::numeric_limits<double>::infinity();
         d.residuals[0] = std::numeric_limits<double>::quiet_NaN();
         d.fitted_lines[0].standard_error = std::numeric_limits<double>::infinity();
       }},
      {"huge values", [](FigureData& d) { d.measured[0].intensity = 3e12; }},
      {"values beyond any a run computes",
       [](FigureData& d) {
         // The difference of these two, 2e300, is still below the largest double, about 1.8e308,
         // and leaves room for the product with a page width inside Scale.
         d.measured[0].intensity = 1e300;
         d.measured[1].intensity = -1e300;
         d.residuals[2] = 1e300;
       }},
      {"values next to nothing",
       [](FigureData& d) {
         // 1000 becomes 1e-297, not far above 2.2e-308, below which doubles lose precision. Steps
         // and powers of ten still have to come out finite and not zero.
         for (auto* v : {&d.true_spectrum, &d.fitted_spectrum, &d.residuals})
           for (double& x : *v) x *= 1e-300;
         d.true_components.clear();
         d.fitted_lines.clear();
         d.measured.clear();
       }},
      {"all wavelengths one far off",
       [](FigureData& d) {
         // Neighbouring doubles near 1e90 are about 1e74 apart, so a range widened by a fixed
         // amount such as 1 would still have no width.
         d = FigureData{};
         d.grid = {1e90, 1e90};
         d.true_spectrum = {7, 8};
       }},
      {"a single grid point and no points",
       [](FigureData& d) {
         // One point gives a position but no range, so both limits of the axis have to be made up
         // around it.
         d = FigureData{};
         d.grid = {1.5};
         d.true_spectrum = {7};
       }},
      {"a range reaching 0 Å: no energy axis", [](FigureData& d) { d.grid.front() = 0; }},
      {"ten elements",
       [](FigureData& d) {
         // Ten names beyond the sample's own lengthen the legend and the table. Their positions
         // run from 1.1 to 2.0 Å, inside the grid, their amplitudes start at 0, and they have no
         // standard error.
         for (int i = 0; i < 10; ++i)
           d.fitted_lines.push_back({"E" + std::to_string(i), Line::kBeta, 1.1 + 0.1 * i, 50.0 * i, std::nullopt});
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case starts from a fresh sample, so no change carries over into the next.
    FigureData d = SampleFigure();
    c.change(d);
    const Figure f = LayOut(d);
    ASSERT_FALSE(f.list.Items().empty());
    ExpectNothingClipped(f);
    // A wavelength of 0 has no finite energy, so the top axis exists only when the grid starts
    // above 0. The other cases have to keep it, even the one at 1e90 Å.
    EXPECT_EQ(f.layout.has_reciprocal, d.grid.front() > 0);
  }
}

TEST(FigureLayout, TheLegendNamesEachElementsLinesThePointsAndTheFit) {
  FigureData d = SampleFigure();
  // An amplitude without an error is shown alone, "985.5". The others are rounded to match their
  // error: "1013 ± 13".
  d.fitted_lines[0].standard_error.reset();
  const std::vector<std::string> texts = TextsOf(LayOut(d));
  // Looks for the whole text, so "Fit" is not found merely because "Fitted amplitudes" is there.
  const auto has = [&texts](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  for (const char* t : {"Synthetic spectrum", "Cu K\u03b1", "Cu K\u03b2", "Ni K\u03b1", "Ni K\u03b2", "Measured points",
                        "Fit", "Fitted amplitude \u00b1 s.e.", "Fitted amplitudes", "985.5", "1013 \u00b1 13",
                        "Wavelength \u03bb (\u00c5)", "Photon energy E (keV)", "Intensity (arb. units)", "Residual",
                        "\u221260", "relative error 0.514 %, 566 evaluations"})
    EXPECT_TRUE(has(t)) << t;
}

// The sample with every intensity multiplied by `factor`.
FigureData ScaledSample(double factor) {
  // Positions stay as they are. Errors are scaled with their amplitudes, which keeps the relative
  // errors, and each line of the sample must have an error, as it is read without a check.
  FigureData d = SampleFigure();
  for (auto* v : {&d.true_spectrum, &d.fitted_spectrum, &d.residuals})
    for (double& x : *v) x *= factor;
  for (ComponentCurves& c : d.true_components)
    for (auto* v : {&c.alpha, &c.beta})
      for (double& x : *v) x *= factor;
  for (MeasuredPoint& p : d.measured) p.intensity *= factor;
  for (FittedLine& f : d.fitted_lines) f.amplitude *= factor, *f.standard_error *= factor;
  return d;
}

TEST(FigureLayout, LargeAndSmallIntensitiesAreLabelledInAPowerOfTen) {
  struct Case {
    double factor;
    int power;
    std::vector<std::string> texts;
  };
  // The powers go in steps of three, and each axis chooses its own. With a factor of 1e-5 the
  // intensities reach 0.012 and stay plain, while residuals near 6e-4 fall below a thousandth and
  // are shown as 600 in units of 10^-6. With 1e3 it is the other way round: 1.2 million is shown
  // as 1200 in thousands, but 60000 is written out.
  const Case kCases[] = {
      {3e6,
       9,
       {"Intensity (10\u2079 arb. units)", "3", "Residual (10\u2076)", "\u2212200", "Fitted amplitudes (10\u2079)",
        "2.957 \u00b1 0.043"}},
      {1e-7,
       -6,
       {"Intensity (10\u207b\u2076 arb. units)", "120", "Residual (10\u207b\u2076)", "\u22126",
        "Fitted amplitudes (10\u207b\u2076)"}},
      {1e-5, 0, {"Intensity (arb. units)", "0.012", "Residual (10\u207b\u2076)", "600"}},
      {1e3, 3, {"Intensity (10\u00b3 arb. units)", "1200", "Residual", "\u221260000", "986 \u00b1 14"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.factor);
    const Figure f = LayOut(ScaledSample(c.factor));
    EXPECT_EQ(f.layout.intensity.power, c.power);
    const std::vector<std::string> texts = TextsOf(f);
    for (const std::string& t : c.texts) EXPECT_NE(std::find(texts.begin(), texts.end(), t), texts.end()) << t;
    ExpectNothingClipped(f);
  }
}

TEST(FigureLayout, ALongTitleIsSetSmallerToFitThePage) {
  FigureData d = SampleFigure();
  // With no space there is nowhere to break the line, so a smaller size is the only way to fit. No
  // least size is asked for here, unlike in the next test.
  d.title = std::string(100, 'W');
  const Figure f = LayOut(d);
  for (const Item& item : f.list.Items()) {
    // The title must be found whole, in one item. The first match ends the test, so reaching the
    // end of the loop means that it was not drawn.
    if (item.shape != Shape::kText || f.list.TextOf(item) != d.title) continue;
    EXPECT_LE(TextWidth(d.title, item.style.font_size, true), f.layout.width);
    return;
  }
  ADD_FAILURE() << "no title";
}

// A long title of words is broken into lines of text no smaller than 7 pt.
TEST(FigureLayout, ALongTitleOfWordsTakesMoreLines) {
  FigureData d = SampleFigure();
  d.title.clear();
  // The numbers make each word different, so a word lost, repeated or moved shows up in the joined
  // text.
  for (int i = 0; i < 40; ++i) d.title += "Word" + std::to_string(i) + " ";
  const Figure f = LayOut(d);
  std::string joined;
  double last_baseline = 0;
  for (const Item& item : f.list.Items()) {
    if (item.shape != Shape::kText || !f.list.TextOf(item).starts_with("Word")) continue;
    // No size was chosen, so the layout's scale is 1 and can be left out of the conversion to
    // points.
    EXPECT_GE(item.style.font_size * 72 / 96, kLeastTextPoints - 1e-9);
    EXPECT_LE(TextWidth(f.list.TextOf(item), item.style.font_size, true), f.layout.width);
    // Each line stands lower than the one before, so the list order is the reading order and no
    // two lines overprint.
    EXPECT_GT(f.list.PointsOf(item)[0].y, last_baseline);
    last_baseline = f.list.PointsOf(item)[0].y;
    joined += std::string(f.list.TextOf(item)) + " ";
  }
  // A break takes the place of one space, and the loop puts a space back after each line. The
  // title's own trailing space stays on the last line, hence the one added to it here.
  EXPECT_EQ(joined, d.title + " ");  // the words, in order, one line after another
  ExpectNothingClipped(f);
}

TEST(FigureFlatForm, ReadsBackAndRefusesDamage) {
  const Figure f = LayOut(SampleFigure());
  const std::string flat = Flatten(f.list, FileFormat::kPng, "2023-11-14T22:13:20Z", "the title");
  // A copy aligned for its numbers, as the viewer makes.
  std::vector<double> aligned(flat.size() / sizeof(double) + 1);
  // The division rounds down, so the one extra double makes room for a tail of up to seven bytes.
  std::memcpy(aligned.data(), flat.data(), flat.size());
  const auto bytes = [&aligned](std::size_t n) {
    // A view of the first n bytes lets the checks below shorten the form without copying it.
    return std::span<const std::byte>(reinterpret_cast<const std::byte*>(aligned.data()), n);
  };
  WireView view;
  ASSERT_TRUE(ReadFlat(bytes(flat.size()), view));
  EXPECT_EQ(view.header.format, FileFormat::kPng);
  EXPECT_STREQ(view.header.date, "2023-11-14T22:13:20Z");
  EXPECT_EQ(view.Title(), "the title");
  ASSERT_EQ(view.items.size(), f.list.Items().size());
  for (std::size_t i = 0; i < view.items.size(); ++i) {
    // The texts are compared in full. For points their number is enough to show that each item's
    // place in the shared array was read back.
    EXPECT_EQ(view.TextOf(view.items[i]), f.list.TextOf(f.list.Items()[i]));
    EXPECT_EQ(view.PointsOf(view.items[i]).size(), f.list.PointsOf(f.list.Items()[i]).size());
  }
  // One byte short is the smallest cut and must be noticed. Ten bytes cannot hold even the header,
  // whose date alone takes 20 characters.
  EXPECT_FALSE(ReadFlat(bytes(flat.size() - 1), view));
  EXPECT_FALSE(ReadFlat(bytes(10), view));
  Item broken;
  // The items follow the header directly, so this is the first one. It is copied out, changed and
  // copied back over its own bytes.
  std::memcpy(&broken, reinterpret_cast<const char*>(aligned.data()) + sizeof(WireHeader), sizeof broken);
  // 2^30 points of two doubles each would take 16 GiB, far past the end of the buffer, so the
  // count has to be checked against the size before any point is read. This comes last because it
  // spoils the buffer.
  broken.point_count = 1u << 30;
  std::memcpy(reinterpret_cast<char*>(aligned.data()) + sizeof(WireHeader), &broken, sizeof broken);
  EXPECT_FALSE(ReadFlat(bytes(flat.size()), view));
}

// The SVG of the sample, byte for byte: the same on every run and on Linux
// and Windows. After a deliberate change of the layout, figure_sample makes
// the golden file afresh.
TEST(FigureSvg, TheSampleIsTheGoldenFileOnEveryPlatform) {
  const testsupport::TempDir dir;
  std::string note;
  ASSERT_TRUE(WriteFigure(SampleFigure(), dir / "a.svg", note)) << note;
  // The second name differs in its letters and in the case of its extension, and neither may show
  // in the bytes.
  ASSERT_TRUE(WriteFigure(SampleFigure(), dir / "b.SVG", note)) << note;
  const std::string a = testsupport::ReadFile(dir / "a.svg");
  EXPECT_EQ(a, testsupport::ReadFile(dir / "b.SVG"));
  // Comparing inside EXPECT_TRUE keeps a failure from printing both documents in full.
  EXPECT_TRUE(a == testsupport::ReadFile(TestData("sample.svg")))
      << "the SVG differs from figure/tests/testdata/sample.svg";
  EXPECT_TRUE(a.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\""));
  EXPECT_TRUE(Has(a, "<text x=\"")) << "texts are text";
  // Writing the file in text mode would turn each line end into "\r\n" on Windows and break the
  // match with the golden file.
  EXPECT_FALSE(Has(a, "\r"));
}

TEST(FigureSvg, MarkupInTextsIsEscaped) {
  FigureData d = SampleFigure();
  d.title = "a < b & \"c\" > d";
  // The same title goes in twice, as the document's title element and as text drawn by the layout,
  // so both places are checked. The quotes are escaped there too, which XML allows in character
  // data.
  const std::string svg = SvgOf(LayOut(d).list, CleanText(d.title));
  EXPECT_TRUE(Has(svg, "<title>a &lt; b &amp; &quot;c&quot; &gt; d</title>"));
  EXPECT_TRUE(Has(svg, ">a &lt; b &amp; &quot;c&quot; &gt; d</text>"));
}

#ifdef _WIN32
TEST(FigureFaults, PdfAndPngAreRefusedOnWindowsAndAMissingFolderIsNamed) {
  const testsupport::TempDir dir;
  for (const char* name : {"f.pdf", "f.PNG"}) {
    std::string why;
    // Both names end in a known extension, so FormatOf has a value to take here.
    EXPECT_FALSE(CanWrite(*FormatOf(name), why));
    EXPECT_EQ(why, "PDF and PNG figures are not made on Windows; an .svg figure is");
    std::string note;
    EXPECT_FALSE(WriteFigure(SampleFigure(), dir / name, note));
    EXPECT_EQ(note, "cannot write the figure " + (dir / name) +
                        ": PDF and PNG figures are not made on Windows; an .svg figure is");
  }
  std::string why, note;
  EXPECT_TRUE(CanWrite(Format::kSvg, why));
  // The format is fine this time and the folder is what fails, so the reason comes from the system
  // and not from CanWrite.
  EXPECT_FALSE(WriteFigure(SampleFigure(), dir / "missing/f.svg", note));
  EXPECT_EQ(note, "cannot write the figure " + (dir / "missing/f.svg") + ": no such file or directory");
  // Neither a refused format nor a failed open may leave an empty file behind.
  EXPECT_TRUE(dir.Entries().empty());
}
#else

// Sets an environment entry for its scope (unsets it for a null value).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied at once, because the setenv below may overwrite or free what getenv
    // points to.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    // had_ tells an entry that was set to an empty string from one that was not set at all; old_
    // is empty in both cases.
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }
  // A copy would restore the entry a second time, at the end of its own scope.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name has to outlive the object; the callers pass string
  // literals.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// What a failed write leaves: one note naming the file and the reason, and
// nothing removed that the write did not create.
TEST(FigureFaults, AFigureThatCannotBeWrittenIsOneNoteAndLosesNothing) {
  const testsupport::TempDir dir;
  // A library folder whose libcairo.so.2 is no library: the viewer's
  // loader finds it first.
  const std::string broken_cairo = dir / "lib";
  ASSERT_EQ(mkdir(broken_cairo.c_str(), 0755), 0);
  std::ofstream(broken_cairo + "/libcairo.so.2") << "not a library";
  // /dev/full opens normally and fails each write with "no space left". The links give it names
  // with the right extensions inside the test's folder.
  ASSERT_EQ(symlink("/dev/full", (dir / "full.svg").c_str()), 0);
  ASSERT_EQ(symlink("/dev/full", (dir / "full.pdf").c_str()), 0);
  // Earlier figures under names whose writes will fail; their text is compared at the end.
  std::ofstream(dir / "kept.pdf") << "an earlier figure";
  std::ofstream(dir / "kept.png") << "an earlier figure";
  struct Case {
    const char* name;
    const char* env_name;
    const char* env_value;
    const char* reason;
  };
  // A program that starts and ends at once without answering, which stands in for a viewer that
  // dies before its reply.
  const std::string gone_viewer = "/bin/true";
  // The cases stop at different stages: the name, the date setting, starting the viewer, its
  // loading of cairo, opening the file and writing it. Each reason is matched as a part of the
  // note, since some go on with words from the system.
  const Case kCases[] = {
      {"missing/f.svg", nullptr, nullptr, "no such file or directory"},
      {"missing/f.pdf", nullptr, nullptr, "no such file or directory"},
      {"full.svg", nullptr, nullptr, "no space left on device"},
      {"full.pdf", nullptr, nullptr, "no space left on device"},
      {"kept.pdf", "LD_LIBRARY_PATH", broken_cairo.c_str(), "libcairo.so.2: "},
      {"kept.png", "GRAPH_VIEWER", gone_viewer.c_str(), "the viewer ended"},
      {"kept.pdf", "GRAPH_VIEWER", "/nonexistent/graph-viewer", "cannot start /nonexistent/graph-viewer: No such file"},
      {"kept.pdf", "SOURCE_DATE_EPOCH", "yesterday", "SOURCE_DATE_EPOCH is not a number of seconds from 1970 to 9999"},
      {"f.jpg", nullptr, nullptr, "the name does not end in .svg, .pdf or .png"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<ScopedEnv> env;
    // The entry lives in a pointer because some cases set none. It goes out of scope at the end of
    // each round, so the next case starts from the old environment.
    if (c.env_name != nullptr) env = std::make_unique<ScopedEnv>(c.env_name, c.env_value);
    std::string note;
    EXPECT_FALSE(WriteFigure(SampleFigure(), dir / c.name, note));
    EXPECT_TRUE(note.starts_with("cannot write the figure " + (dir / c.name) + ": ")) << note;
    EXPECT_TRUE(Has(note, c.reason)) << note;
    // The note must stay on one line even when its reason comes from the loader or the viewer.
    EXPECT_EQ(note.find('\n'), std::string::npos);
  }
  // The bytes of a drawn figure are made before its file is opened, so a viewer that fails cannot
  // have emptied the earlier one.
  EXPECT_EQ(testsupport::ReadFile(dir / "kept.pdf"), "an earlier figure");
  EXPECT_EQ(testsupport::ReadFile(dir / "kept.png"), "an earlier figure");
  struct stat st {};
  // stat follows the link, so this asks whether the name still leads to the device. Cleaning up
  // after a failed write must not remove or replace a file it did not create.
  ASSERT_EQ(stat((dir / "full.pdf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
  std::vector<std::string> left = dir.Entries();
  // Sorted so that the comparison does not depend on the order in which the folder lists its
  // entries. The names "missing" and "f.jpg" must not be among them.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"full.pdf", "full.svg", "kept.pdf", "kept.png", "lib"}));
}

TEST(FigureFaults, AFigureInPlaceOfAnExistingFileReplacesItInPlace) {
  const testsupport::TempDir dir;
  const std::string path = dir / "f.pdf";
  std::ofstream(path) << std::string(100000, 'x');
  // Unusual permissions serve as a mark of the old file: one newly made and moved into place would
  // normally get others. chmod sets them exactly, whatever the umask.
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  std::string note;
  ASSERT_TRUE(WriteFigure(SampleFigure(), path, note)) << note;
  // The old content was all "x", so a PDF header at the start shows that it was overwritten.
  EXPECT_TRUE(testsupport::ReadFile(path).starts_with("%PDF-"));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the bits for the file's type, which st_mode also holds.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The date in a PDF's information dictionary under `key`, without the
// "D:" that some writers put before it.
std::string PdfDate(const std::string& pdf, const std::string& key) {
  // Finds the key as in "/ModDate (D:20231114221320Z)". The search includes the " (", and the two
  // added to the key's length step over it to the first character of the date.
  const std::size_t at = pdf.find(key + " (");
  if (at == std::string::npos) return "";
  std::size_t from = at + key.size() + 2;
  if (pdf.compare(from, 2, "D:") == 0) from += 2;
  return pdf.substr(from, pdf.find(')', from) - from);
}

TEST(FigurePdf, TwoWritesAreTheSameBytesDatedBySourceDateEpoch) {
  const testsupport::TempDir dir;
  std::string note;
  {
    // Without the variable the date is the start of 1970, not the present time; otherwise two
    // writes in different seconds would differ. The scope puts back whatever the environment had
    // before the next setting.
    const ScopedEnv unset("SOURCE_DATE_EPOCH", nullptr);
    ASSERT_TRUE(WriteFigure(SampleFigure(), dir / "a.pdf", note)) << note;
    ASSERT_TRUE(WriteFigure(SampleFigure(), dir / "b.pdf", note)) << note;
  }
  {
    // 1700000000 seconds after the start of 1970 is 22:13:20 UTC on 14 November 2023, the date
    // expected in both entries below.
    const ScopedEnv set("SOURCE_DATE_EPOCH", "1700000000");
    ASSERT_TRUE(WriteFigure(SampleFigure(), dir / "c.pdf", note)) << note;
  }
  const std::string a = testsupport::ReadFile(dir / "a.pdf");
  EXPECT_EQ(a, testsupport::ReadFile(dir / "b.pdf"));
  EXPECT_EQ(PdfDate(a, "/CreationDate"), "19700101000000Z");
  EXPECT_EQ(PdfDate(a, "/ModDate"), "19700101000000Z");
  const std::string c = testsupport::ReadFile(dir / "c.pdf");
  EXPECT_EQ(PdfDate(c, "/CreationDate"), "20231114221320Z");
  EXPECT_EQ(PdfDate(c, "/ModDate"), "20231114221320Z");
}
#endif

}  // namespace
}  // namespace fig
