#include "figure/layout.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "figure/text.h"

namespace fig {
namespace {

// --- Sizes on the page: CSS pixels at the figure's own size -------------------

constexpr double kMargin = 12;
constexpr double kTitleSize = 15;
constexpr double kResultSize = 13;
constexpr double kLabelSize = 13;  // axis labels
constexpr double kTickSize = 12;   // tick labels
constexpr double kLegendSize = 12;
constexpr double kAscent = 0.93;  // of DejaVu Sans, in em
constexpr double kDescent = 0.24;
constexpr double kPlotWidth = 620;
constexpr double kMainHeight = 360;
constexpr double kResidualHeight = 130;
constexpr double kPanelGap = 16;
constexpr double kTickLength = 6;
constexpr double kMinorLength = 3;
constexpr double kLabelGap = 5;  // between a tick and its label
// The points' axis's title, below the frame.
constexpr double kAxisLabelDrop = kLabelGap + 1.4 * kTickSize + 1.45 * kLabelSize;
constexpr double kLegendGap = 26;  // between the panels and the legend
constexpr double kLegendRow = 18;
constexpr double kSampleWidth = 30;   // a legend entry's sample line
constexpr double kSampleGap = 8;      // between a legend sample and its text
constexpr double kTableGap = 14;      // between the legend and the table of amplitudes
constexpr double kTableNameGap = 16;  // between a line's name and its amplitude
constexpr double kMarkerRadius = 3;
constexpr double kDotRadius = 1.2;  // a measured point among many
constexpr double kDiamond = 5;      // half the diagonal of a fitted line's marker
constexpr double kCap = 4;          // half the width of an error bar's caps
constexpr double kPointCap = 2;     // of a measured point's error bar
// The spacing of a header's lines, in em, and of an axis's title in two.
constexpr double kLineSpacing = 1.25;
constexpr double kTitleLineSpacing = 1.2 * kLabelSize;
constexpr double kSmallestHeader = 6;  // a word wider than the page alone

// Ticks: room for a label in every interval.
constexpr double kLeastTickSpacing = 20;  // vertical
constexpr int kMostVerticalIntervals = 6;
constexpr double kLeastLabelSpacing = 60;  // horizontal
constexpr int kMostHorizontalIntervals = 8;

// A page of a chosen size. CSS pixels are 1/96 inch; a point 1/72 inch.
constexpr double kPixelsPerPoint = 96.0 / 72.0;
constexpr double kPixelsPerMillimetre = 96.0 / 25.4;
constexpr double kSmallestText = kTickSize < kLegendSize ? kTickSize : kLegendSize;
// The least scale of the layout onto the page: its smallest text at 7 pt.
constexpr double kLeastScale = kLeastTextPoints * kPixelsPerPoint / kSmallestText;
// The least panels: beside a legend (narrower, the legend goes under
// them), under one, and their heights.
constexpr double kLeastPlotWidthBesideLegend = 0.6 * kPlotWidth;
constexpr double kLeastPlotWidth = 160;
constexpr double kLeastMainHeight = 120;
constexpr double kLeastResidualHeight = 40;
constexpr double kLegendBelowGap = 14;  // between the axis's label and a legend under the panels
constexpr double kColumnGap = 24;       // between a legend's columns
constexpr int kMostFittingRounds = 4;

// How much room the data leave to the frame, as a part of their span.
constexpr double kHeadroom = 0.04;
constexpr double kRoundingSlack = 1e-9;  // in steps: a value this near a multiple counts as on it

constexpr Colour kBlack{0, 0, 0};
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kZeroLine{0x99, 0x99, 0x99};
constexpr Colour kPointBar{0x55, 0x55, 0x55};
constexpr Colour kDenseBar{0xaa, 0xaa, 0xaa};

// Ten colours told apart on white, by most eyes too (the red is the fit's).
constexpr Colour kElementColours[] = {{0x1f, 0x77, 0xb4}, {0xff, 0x7f, 0x0e}, {0x2c, 0xa0, 0x2c}, {0x94, 0x67, 0xbd},
                                      {0x8c, 0x56, 0x4b}, {0xe3, 0x77, 0xc2}, {0x17, 0xbe, 0xcf}, {0xbc, 0xbd, 0x22},
                                      {0x7f, 0x7f, 0x7f}, {0x39, 0x3b, 0x79}};

double Pow10(int exponent) {
  double p = 1;
  for (int i = 0; i < (exponent < 0 ? -exponent : exponent); ++i) p *= 10;
  return p;  // 10^|exponent|, exact up to 10^22
}

// The exponent e with 10^e <= v < 10^(e+1), for a finite v > 0, found by
// multiplying and dividing alone (the same on every platform).
int DecimalExponent(double v) {
  int e = 0;
  double p = 1;
  while (v >= p * 10) p *= 10, ++e;
  while (v < p) p /= 10, --e;
  return e;
}

// Values beyond this are not drawn, as if not finite: far beyond anything a
// run computes, and small enough that no span of drawn values overflows.
constexpr double kLargestDrawn = 1e100;

bool Finite(double v) { return std::fabs(v) <= kLargestDrawn; }

// A quotient rounded to a whole number of steps, when it is small enough to
// be counted exactly.
bool WholeSteps(double quotient, long& k) {
  if (!(std::fabs(quotient) < 1e15)) return false;
  k = static_cast<long>(quotient);
  return true;
}

// The smallest and largest finite values seen.
struct Extent {
  double lo = INFINITY, hi = -INFINITY;
  void Add(double v) {
    if (!Finite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  void Add(const std::vector<double>& values) {
    for (const double v : values) Add(v);
  }
  bool Empty() const { return lo > hi; }
};

// The multiples of `step` from lo to hi (none when they cannot be counted).
std::vector<double> MultiplesIn(const Step& step, double lo, double hi) {
  std::vector<double> out;
  const double s = step.Value();
  long first = 0, last = -1;
  if (!WholeSteps(std::ceil(lo / s - kRoundingSlack), first) || !WholeSteps(std::floor(hi / s + kRoundingSlack), last))
    return out;
  for (long k = first; k <= last; ++k) out.push_back(step.Multiple(k));
  return out;
}

constexpr int kFewestDecimalExponent = -3;  // steps of 0.001 are labelled as they are
constexpr double kLargestPlainLabel = 1e6;

// Half steps between the labelled ticks (none for a step of 2.5).
std::vector<double> MinorTicks(const Step& step, double lo, double hi) {
  if (step.tenths == 25) return {};
  Step half = step;
  half.tenths /= 2;  // 5, 10 or 25 tenths
  if (half.tenths == 5) half.tenths = 50, --half.exponent;
  std::vector<double> all = MultiplesIn(half, lo, hi);
  std::vector<double> out;
  const double s = step.Value();
  for (const double v : all) {
    const double k = v / s;
    if (std::fabs(k - std::round(k)) > 0.25) out.push_back(v);
  }
  return out;
}

// A range of one value made a range around it.
void Widen(double& lo, double& hi) {
  if (hi > lo) return;
  const double pad = std::max(0.5, std::fabs(lo) * 1e-3);
  lo -= pad;
  hi += pad;
}

// A vertical axis over [lo, hi] of the data: the range widened by the
// headroom and out to whole steps. Zero is always inside for a range that
// must show it.
Axis VerticalAxis(double lo, double hi, int most) {
  Widen(lo, hi);
  const double span = hi - lo;
  double upper = hi + kHeadroom * span;
  double lower = lo == 0 ? 0 : lo - kHeadroom * span;
  Axis axis;
  axis.step = RoundStep(upper - lower, most);
  const double s = axis.step.Value();
  long k_upper = 0, k_lower = 0;
  if (WholeSteps(std::ceil(upper / s - kRoundingSlack), k_upper) &&
      WholeSteps(std::floor(lower / s + kRoundingSlack), k_lower)) {
    upper = axis.step.Multiple(k_upper);
    lower = axis.step.Multiple(k_lower);
  }
  axis.scale = {lower, upper, 0, 1};
  axis.ticks = MultiplesIn(axis.step, lower, upper);
  axis.minor = MinorTicks(axis.step, lower, upper);
  // Ticks of a million and more, or steps below a thousandth, are shown in
  // a power of ten that is a multiple of 3, so that their labels stay short.
  const double largest = std::max(std::fabs(lower), std::fabs(upper));
  if (axis.step.exponent < kFewestDecimalExponent || largest >= kLargestPlainLabel) {
    const int e = axis.step.exponent;
    axis.power = e >= 0 ? e / 3 * 3 : -((2 - e) / 3 * 3);
  }
  return axis;
}

// The axis's title with its power of ten, if any: "Intensity (10⁶ arb.
// units)", "Residual (10⁶)".
std::string Titled(const char* name, const char* unit, int power) {
  std::string title = name;
  if (power == 0) return unit[0] != '\0' ? title + " (" + unit + ")" : title;
  static constexpr const char* kSuperscripts[] = {"\u2070", "\u00b9", "\u00b2", "\u00b3", "\u2074",
                                                  "\u2075", "\u2076", "\u2077", "\u2078", "\u2079"};
  std::string ten = "10";
  if (power < 0) ten += "\u207b";
  const std::string digits = std::to_string(power < 0 ? -power : power);
  for (const char d : digits) ten += kSuperscripts[d - '0'];
  title += " (" + ten;
  if (unit[0] != '\0') title += std::string(" ") + unit;
  return title + ")";
}

// A coordinate moved to the middle of its pixel, for a line one pixel wide.
double OnPixel(double v) { return std::floor(v) + 0.5; }

constexpr Style Stroke(Colour colour, double width, double dash = 0, double gap = 0) {
  Style s;
  s.stroke = colour;
  s.width = width;
  s.dash = dash;
  s.gap = gap;
  return s;
}

// A measured point's error bar; a true and a fitted background (the
// fit's red, short dashes).
constexpr Style kPointBarStyle = Stroke(kPointBar, 0.75);
constexpr Style kDenseBarStyle = Stroke(kDenseBar, 0.5);
// A measured point among many: a dot.
constexpr Style kDotStyle = [] {
  Style s;
  s.stroked = false;
  s.filled = true;
  s.fill = kBlack;
  return s;
}();
constexpr Style kTrueBackgroundStyle = Stroke(kSpectrumColour, 1.25, 3, 3);
constexpr Style kFittedBackgroundStyle = Stroke(kFitColour, 1.25, 3, 3);

Style TextStyle(double size, Anchor anchor = Anchor::kStart, bool bold = false) {
  Style s;
  s.stroked = false;
  s.font_size = size;
  s.anchor = anchor;
  s.bold = bold;
  return s;
}

// The elements in the order they first appear, true components first.
std::vector<std::string> ElementsOf(const FigureData& data) {
  std::vector<std::string> out;
  const auto add = [&out](const std::string& symbol) {
    if (std::find(out.begin(), out.end(), symbol) == out.end()) out.push_back(symbol);
  };
  for (const ComponentCurves& c : data.true_components) add(c.symbol);
  for (const ComponentCurves& c : data.fitted_components) add(c.symbol);
  for (const FittedLine& l : data.fitted_lines) add(l.symbol);
  return out;
}

const char* LineName(Line line) { return line == Line::kAlpha ? "K\u03b1" : "K\u03b2"; }

bool HasError(const FittedLine& line) {
  return line.standard_error.has_value() && Finite(*line.standard_error) && *line.standard_error > 0;
}

constexpr int kMostAmplitudeDecimals = 6;

// `v` in units of 10^power.
double InPower(double v, int power) { return power > 0 ? v / Pow10(power) : power < 0 ? v * Pow10(power) : v; }

// A fitted amplitude as the table shows it, in units of 10^power: to the
// decimal of the standard error's second significant digit, or to four
// significant digits.
std::string AmplitudeText(const FittedLine& line, int power) {
  const auto decimals_for = [](double magnitude, int digits) {
    if (!(magnitude > 0)) return 0;
    return std::clamp(digits - 1 - DecimalExponent(magnitude), 0, kMostAmplitudeDecimals);
  };
  const double amplitude = InPower(line.amplitude, power);
  if (!HasError(line)) return Label(amplitude, decimals_for(std::fabs(amplitude), 4));
  const double error = InPower(*line.standard_error, power);
  const int decimals = decimals_for(error, 2);
  return Label(amplitude, decimals) + " \u00b1 " + Label(error, decimals);
}

// The page's room for the panels: their sizes, where the legend goes, and
// the page's size when it is chosen (0: as the content needs).
struct Room {
  double plot_width = kPlotWidth;
  double main_height = kMainHeight;
  double residual_height = kResidualHeight;
  bool legend_below = false;
  double page_width = 0, page_height = 0;
};

// One line of the header as set: its text, size and baseline.
struct HeaderLine {
  std::string text;
  double size = 0;
  bool bold = false;
  double baseline = 0;
};

// The most intervals of a vertical axis over a panel `height` high: room
// for a label in each.
int VerticalIntervals(double height) {
  return std::clamp(static_cast<int>(height / kLeastTickSpacing), 2, kMostVerticalIntervals);
}
// The most intervals of the points' axis over a panel `width` wide.
int HorizontalIntervals(double width) {
  return std::clamp(static_cast<int>(width / kLeastLabelSpacing), 2, kMostHorizontalIntervals);
}

// The points' axis over [lo, hi], or the other unit's over the same range.
Axis HorizontalAxis(double lo, double hi, int most) {
  Axis axis;
  axis.scale = {lo, hi, 0, 1};
  axis.step = RoundStep(hi - lo, most);
  axis.ticks = MultiplesIn(axis.step, lo, hi);
  axis.minor = MinorTicks(axis.step, lo, hi);
  return axis;
}

// A vertical axis's title in one line, or in two, broken at the space
// nearest its middle, where its panel is less high than the line is long.
std::vector<std::string> TitleLines(const std::string& title, double height) {
  if (TextWidth(title, kLabelSize) <= height - 2 * kLabelGap) return {title};
  std::size_t best = std::string::npos;
  double best_difference = INFINITY;
  for (std::size_t at = title.find(' '); at != std::string::npos; at = title.find(' ', at + 1)) {
    const double difference =
        std::fabs(TextWidth(title.substr(0, at), kLabelSize) - TextWidth(title.substr(at + 1), kLabelSize));
    if (difference < best_difference) best = at, best_difference = difference;
  }
  if (best == std::string::npos) return {title};
  return {title.substr(0, best), title.substr(best + 1)};
}

class Builder {
 public:
  explicit Builder(const FigureData& data) : data_(data), elements_(ElementsOf(data)) {}

  Figure Build();

 private:
  struct LegendEntry {
    enum Kind { kLine, kMarker, kMarkerWithBar, kFitted, kElement } kind;
    Style style;
    std::string text;
  };
  // How the legend's entries and the table's rows are set in columns (one
  // each beside the panels).
  struct LegendColumns {
    int entries = 1;
    double entry_width = 0;
    int rows = 1;
    double row_width = 0;
  };

  void ChooseAxes();
  void ChoosePositionAxis(double plot_width);
  void SetResidualAxis(double height);
  void PlacePanels(const Room& room);
  void FitToPage();
  void SetHeader(double room);
  void DrawData(DisplayList& list) const;
  void DrawPoints(DisplayList& list) const;
  bool Dense() const;
  void Marker(DisplayList& list, Point at, bool dense) const;
  void DrawAxes(DisplayList& list) const;
  void DrawLegend(DisplayList& list) const;
  void DrawHeader(DisplayList& list) const;

  std::size_t ElementIndex(const std::string& symbol) const {
    return static_cast<std::size_t>(std::find(elements_.begin(), elements_.end(), symbol) - elements_.begin());
  }
  bool Sized() const { return data_.width_mm > 0 && data_.height_mm > 0; }
  // The least size of text on the page, in the list's units.
  double LeastText() const { return kLeastTextPoints * kPixelsPerPoint / layout_.scale; }
  // A curve over the grid as polylines, broken where a value is not finite.
  void Curve(DisplayList& list, const std::vector<double>& values, const Style& style) const;
  void HorizontalTicks(DisplayList& list, const Axis& axis, const Frame& frame, bool top_ticks,
                       bool labels_below) const;
  void VerticalTicks(DisplayList& list, const Axis& axis, const Frame& frame,
                     const std::vector<std::string>& title) const;
  std::string IntensityTitle() const { return Titled("Intensity", "arb. units", layout_.intensity.power); }
  std::string ResidualTitle() const {
    return Titled(data_.normalised_residuals ? "Normalised residual" : "Residual", "", layout_.residual_axis.power);
  }
  void Frames(DisplayList& list) const;
  double TickLabelWidth(const Axis& axis) const;
  std::vector<LegendEntry> LegendEntries() const;
  double LegendEntryWidth() const;
  double TableRowWidth() const;
  double LegendWidth() const;
  LegendColumns Columns() const;
  double LegendHeight() const;
  bool HasDeviations() const {
    return std::any_of(data_.measured.begin(), data_.measured.end(), [](const MeasuredPoint& p) {
      return p.deviation.has_value() && Finite(*p.deviation) && *p.deviation > 0;
    });
  }

  const FigureData& data_;
  std::vector<std::string> elements_;
  Layout layout_;
  double legend_left_ = 0, legend_top_ = 0;
  // The lowest edge of what lies under the panels (the axis's label, a
  // legend below), and of a legend beside them.
  double content_bottom_ = 0, legend_bottom_ = 0;
  std::vector<HeaderLine> header_;
  std::vector<std::string> intensity_title_, residual_title_;  // the vertical axes' titles, in lines
  double largest_residual_ = 1;
};

void Builder::ChooseAxes() {
  Layout& l = layout_;
  l.energy_axis = data_.energy_axis;
  ChoosePositionAxis(kPlotWidth);

  Extent y;
  y.Add(0);
  y.Add(data_.true_spectrum);
  for (const ComponentCurves& c : data_.true_components) y.Add(c.alpha), y.Add(c.beta);
  for (const ComponentCurves& c : data_.fitted_components) y.Add(c.alpha), y.Add(c.beta);
  y.Add(data_.true_background);
  y.Add(data_.fitted_background);
  for (const MeasuredPoint& p : data_.measured) {
    y.Add(p.intensity);
    if (p.deviation && Finite(*p.deviation) && Finite(p.intensity))
      y.Add(p.intensity - *p.deviation), y.Add(p.intensity + *p.deviation);
  }
  y.Add(data_.fitted_spectrum);
  for (const FittedLine& f : data_.fitted_lines) {
    y.Add(f.amplitude);
    if (HasError(f)) y.Add(f.amplitude - *f.standard_error), y.Add(f.amplitude + *f.standard_error);
  }
  l.intensity = VerticalAxis(y.lo, y.hi, kMostVerticalIntervals);

  Extent r;
  for (const double v : data_.residuals) r.Add(std::fabs(v));
  l.has_residual = !r.Empty();
  if (l.has_residual) {
    largest_residual_ = r.hi > 0 ? r.hi : 1;
    SetResidualAxis(kResidualHeight);
  }
}

// The residual axis is symmetric about 0, its ticks as many as its panel's
// height holds.
void Builder::SetResidualAxis(double height) {
  layout_.residual_axis = VerticalAxis(-largest_residual_, largest_residual_, VerticalIntervals(height));
}

// The points' axis spans the grid and the measured points, end to end; the
// other unit's runs over the same range through hc / v.
void Builder::ChoosePositionAxis(double plot_width) {
  Layout& l = layout_;
  Extent x;
  x.Add(data_.grid);
  for (const MeasuredPoint& p : data_.measured) x.Add(p.position);
  double lo = x.lo, hi = x.hi;
  Widen(lo, hi);
  const int most = HorizontalIntervals(plot_width);
  l.position = HorizontalAxis(lo, hi, most);
  l.has_reciprocal = lo > 0;
  if (l.has_reciprocal) l.reciprocal = HorizontalAxis(kHc / hi, kHc / lo, most);
}

double Builder::TickLabelWidth(const Axis& axis) const {
  double widest = 0;
  for (const double t : axis.ticks) widest = std::max(widest, TextWidth(TickLabel(axis, t), kTickSize));
  return widest;
}

// Each header line set at its size, or smaller to fit `room` but not below
// the least size of text; a line still too long is broken at its spaces,
// and a word longer than the room alone is set smaller still.
void Builder::SetHeader(double room) {
  header_.clear();
  const double least = LeastText();
  const auto set = [&](const std::string& text, double size, bool bold) {
    const double width = TextWidth(text, size, bold);
    if (width <= room) {
      header_.push_back({text, size, bold});
      return;
    }
    const double smaller = std::max(size * room / width, std::min(least, size));
    std::vector<std::string> lines{""};
    std::size_t from = 0;
    while (from <= text.size()) {
      std::size_t to = text.find(' ', from);
      if (to == std::string::npos) to = text.size();
      const std::string word = text.substr(from, to - from);
      const std::string longer = lines.back().empty() ? word : lines.back() + " " + word;
      if (lines.back().empty() || TextWidth(longer, smaller, bold) <= room)
        lines.back() = longer;
      else
        lines.push_back(word);
      from = to + 1;
    }
    for (const std::string& line : lines) {
      const double w = TextWidth(line, smaller, bold);
      header_.push_back({line, w > room ? std::max(smaller * room / w, kSmallestHeader) : smaller, bold});
    }
  };
  const std::size_t title_lines = (set(CleanText(data_.title), kTitleSize, true), header_.size());
  set(CleanText(data_.result), kResultSize, false);
  // The first line's baseline and the result's lie where they lie for one
  // line each; further lines follow at their size's spacing.
  double baseline = kMargin + kAscent * kTitleSize;
  for (std::size_t i = 0; i < header_.size(); ++i) {
    if (i == title_lines)
      baseline += 1.3 * kResultSize;
    else if (i > 0)
      baseline += kLineSpacing * header_[i].size;
    header_[i].baseline = baseline;
  }
}

void Builder::PlacePanels(const Room& room) {
  Layout& l = layout_;
  l.legend_below = room.legend_below;
  // Across: the vertical axes' labels, read upwards, their tick labels, the
  // panels, the legend (or a page of the chosen width).
  // A title longer than its panel is high takes two lines.
  intensity_title_ = TitleLines(IntensityTitle(), room.main_height);
  residual_title_ = l.has_residual ? TitleLines(ResidualTitle(), room.residual_height) : std::vector<std::string>{};
  const std::size_t title_lines = std::max(intensity_title_.size(), residual_title_.size());
  double widest = TickLabelWidth(l.intensity);
  if (l.has_residual) widest = std::max(widest, TickLabelWidth(l.residual_axis));
  const double label_baseline =
      kMargin + kAscent * kLabelSize + static_cast<double>(title_lines - 1) * kTitleLineSpacing;
  const double left = OnPixel(label_baseline + kDescent * kLabelSize + 2 * kLabelGap + widest + kLabelGap);
  l.main.left = left;
  l.main.right = left + room.plot_width;
  legend_left_ = room.legend_below ? kMargin : l.main.right + kLegendGap;
  l.width = room.page_width > 0 ? room.page_width : std::ceil(legend_left_ + LegendWidth() + kMargin);

  // Down the page: the title and result lines, the other unit's label and
  // tick labels, the main panel, the residual panel, the points' axis's
  // tick labels and label, a legend below.
  SetHeader(l.width - 2 * kMargin);
  double y = header_.back().baseline;
  if (l.has_reciprocal) y += 2.0 * kLabelSize + 1.4 * kTickSize;  // the top tick labels'
  l.main.top = OnPixel(y + kLabelGap + 2);
  l.main.bottom = l.main.top + room.main_height;
  double bottom = l.main.bottom;
  l.residual = {};
  if (l.has_residual) {
    l.residual = {left, l.main.bottom + kPanelGap, l.main.right, l.main.bottom + kPanelGap + room.residual_height};
    bottom = l.residual.bottom;
  }
  content_bottom_ = bottom + kAxisLabelDrop + kDescent * kLabelSize;
  if (room.legend_below) {
    legend_top_ = content_bottom_ + kLegendBelowGap;
    content_bottom_ = legend_top_ + LegendHeight();
    legend_bottom_ = content_bottom_;
  } else {
    legend_top_ = l.main.top;
    legend_bottom_ = legend_top_ + LegendHeight();
  }
  l.height = room.page_height > 0 ? room.page_height : std::ceil(std::max(content_bottom_, legend_bottom_) + kMargin);

  l.position.scale.page_lo = l.main.left;
  l.position.scale.page_hi = l.main.right;
  l.intensity.scale.page_lo = l.main.bottom;
  l.intensity.scale.page_hi = l.main.top;
  if (l.has_residual) {
    l.residual_axis.scale.page_lo = l.residual.bottom;
    l.residual_axis.scale.page_hi = l.residual.top;
  }
  if (l.has_reciprocal) {
    l.reciprocal.scale.page_lo = l.ReciprocalX(l.reciprocal.scale.lo);
    l.reciprocal.scale.page_hi = l.ReciprocalX(l.reciprocal.scale.hi);
  }
}

// A page of a chosen size: the figure's own layout scaled to it as far as
// its text stays at least 7 pt, the panels filling what the scaled page
// leaves them. A narrow page takes the legend under the panels; a page too
// small for panels of a useful size is made larger.
void Builder::FitToPage() {
  Layout& l = layout_;
  const double wanted_width = data_.width_mm * kPixelsPerMillimetre;
  const double wanted_height = data_.height_mm * kPixelsPerMillimetre;
  l.scale = std::max(kLeastScale, std::min(wanted_width / l.width, wanted_height / l.height));
  Room room;
  room.page_width = wanted_width / l.scale;
  room.page_height = wanted_height / l.scale;
  room.legend_below =
      room.page_width - l.main.left - kLegendGap - LegendWidth() - kMargin < kLeastPlotWidthBesideLegend;
  for (int round = 1;; ++round) {
    // Down: what is not panel, then the panels in their own proportion.
    room.plot_width = room.main_height = room.residual_height = 0;
    PlacePanels(room);
    // Each panel at least as high as the longest line of its axis's title.
    const auto least = [](double least_height, const std::string& title) {
      double longest = 0;
      for (const std::string& line : TitleLines(title, 0)) longest = std::max(longest, TextWidth(line, kLabelSize));
      return std::max(least_height, std::ceil(longest + 2 * kLabelGap));
    };
    const double least_main = least(kLeastMainHeight, IntensityTitle());
    const double least_residual = l.has_residual ? least(kLeastResidualHeight, ResidualTitle()) : 0;
    const double least_height =
        std::ceil(std::max(content_bottom_ + least_main + least_residual, legend_bottom_) + kMargin);
    if (room.page_height < least_height) room.page_height = least_height, l.enlarged = true;
    const double panels = room.page_height - kMargin - content_bottom_;
    room.residual_height =
        l.has_residual
            ? std::max(std::floor(panels * kResidualHeight / (kMainHeight + kResidualHeight)), least_residual)
            : 0;
    room.main_height = std::floor(panels - room.residual_height);
    if (l.has_residual) SetResidualAxis(room.residual_height);
    // Across: the panels take what the axes' labels and the legend leave; a
    // legend under them needs its widest entry.
    PlacePanels(room);
    const double beside = room.legend_below ? 0 : kLegendGap + LegendWidth();
    room.plot_width = std::floor(room.page_width - l.main.left - beside - kMargin);
    const double least_width = std::ceil(std::max(l.main.left + kLeastPlotWidth + beside + kMargin,
                                                  room.legend_below ? 2 * kMargin + LegendWidth() : 0));
    if (room.page_width < least_width) {
      room.page_width = least_width;
      room.plot_width = std::floor(room.page_width - l.main.left - beside - kMargin);
      l.enlarged = true;
      // A wider page may set its header and legend in fewer lines, and
      // leave the panels more height.
      if (round < kMostFittingRounds) continue;
    }
    ChoosePositionAxis(room.plot_width);
    PlacePanels(room);
    return;
  }
}

void Builder::Curve(DisplayList& list, const std::vector<double>& values, const Style& style) const {
  const Layout& l = layout_;
  std::vector<Point> run;
  const std::size_t n = std::min(values.size(), data_.grid.size());
  for (std::size_t i = 0; i <= n; ++i) {
    if (i < n && Finite(values[i]) && Finite(data_.grid[i])) {
      run.push_back({l.position.scale(data_.grid[i]), l.intensity.scale(values[i])});
      continue;
    }
    if (run.size() >= 2) list.Polyline(run, style);
    run.clear();
  }
}

void Builder::DrawData(DisplayList& list) const {
  const Layout& l = layout_;
  if (l.has_residual) {
    const double zero = OnPixel(l.residual_axis.scale(0));
    list.Line({l.residual.left, zero}, {l.residual.right, zero}, Stroke(kZeroLine, 1));
  }
  // Points too many to be told apart lie under the curves, which they
  // would hide; a few lie over them.
  const bool dense = Dense();
  if (dense) DrawPoints(list);
  for (const auto* components : {&data_.true_components, &data_.fitted_components}) {
    for (const ComponentCurves& c : *components) {
      const Colour colour = ElementColour(ElementIndex(c.symbol));
      Curve(list, c.beta, Stroke(colour, 1.25, 6, 4));
      Curve(list, c.alpha, Stroke(colour, 1.25));
    }
  }
  Curve(list, data_.true_background, kTrueBackgroundStyle);
  Curve(list, data_.true_spectrum, Stroke(kSpectrumColour, 1.5));
  Curve(list, data_.fitted_background, kFittedBackgroundStyle);
  Curve(list, data_.fitted_spectrum, Stroke(kFitColour, 1.25));
  if (!dense) DrawPoints(list);

  for (const FittedLine& f : data_.fitted_lines) {
    if (!Finite(f.position) || !Finite(f.amplitude)) continue;
    const Colour colour = ElementColour(ElementIndex(f.symbol));
    const double x = l.position.scale(f.position);
    const double y = l.intensity.scale(f.amplitude);
    if (HasError(f)) {
      const double top = l.intensity.scale(f.amplitude + *f.standard_error);
      const double bottom = l.intensity.scale(f.amplitude - *f.standard_error);
      const Style bar = Stroke(colour, 1.5);
      list.Line({x, top}, {x, bottom}, bar);
      list.Line({x - kCap, top}, {x + kCap, top}, bar);
      list.Line({x - kCap, bottom}, {x + kCap, bottom}, bar);
    }
    Style diamond = Stroke(kBlack, 0.75);
    diamond.filled = true;
    diamond.fill = colour;
    const Point corners[] = {{x, y - kDiamond}, {x + kDiamond, y}, {x, y + kDiamond}, {x - kDiamond, y}};
    list.Polygon(corners, diamond);
  }

  if (l.has_residual) {
    const std::size_t n = std::min(data_.residuals.size(), data_.measured.size());
    for (std::size_t i = 0; i < n; ++i) {
      const double x = data_.measured[i].position, r = data_.residuals[i];
      if (Finite(x) && Finite(r)) Marker(list, {l.position.scale(x), l.residual_axis.scale(r)}, dense);
    }
  }
}

// Whether the points are too many for open circles: side by side they
// would more than fill the panel's width.
bool Builder::Dense() const {
  return static_cast<double>(data_.measured.size()) * 2 * kMarkerRadius > layout_.main.right - layout_.main.left;
}

// A measured point: an open circle, or a dot where they are dense.
void Builder::Marker(DisplayList& list, Point at, bool dense) const {
  if (dense)
    list.Circle(at, kDotRadius, kDotStyle);
  else
    list.Circle(at, kMarkerRadius, Stroke(kBlack, 1));
}

// The measured points with their error bars of ± their standard
// deviations, each bar one polyline (capped where the points are few).
void Builder::DrawPoints(DisplayList& list) const {
  const Layout& l = layout_;
  const bool dense = Dense();
  for (const MeasuredPoint& p : data_.measured) {
    if (!p.deviation || !Finite(*p.deviation) || !(*p.deviation > 0) || !Finite(p.position) || !Finite(p.intensity))
      continue;
    const double x = l.position.scale(p.position);
    const double top = l.intensity.scale(p.intensity + *p.deviation);
    const double bottom = l.intensity.scale(p.intensity - *p.deviation);
    if (dense) {
      list.Line({x, top}, {x, bottom}, kDenseBarStyle);
      continue;
    }
    const Point bar[] = {{x - kPointCap, top}, {x + kPointCap, top},    {x, top},
                         {x, bottom},          {x - kPointCap, bottom}, {x + kPointCap, bottom}};
    list.Polyline(bar, kPointBarStyle);
  }
  for (const MeasuredPoint& p : data_.measured)
    if (Finite(p.position) && Finite(p.intensity))
      Marker(list, {l.position.scale(p.position), l.intensity.scale(p.intensity)}, dense);
}

// The points' axis's ticks along a panel's bottom edge and, unless the
// other unit takes it, its top edge; labels under the bottom edge when
// asked.
void Builder::HorizontalTicks(DisplayList& list, const Axis& axis, const Frame& frame, bool top_ticks,
                              bool labels_below) const {
  const Style tick = Stroke(kBlack, 1);
  const auto marks = [&](double edge, double inward) {
    for (const auto& [values, length] : {std::pair{&axis.ticks, kTickLength}, std::pair{&axis.minor, kMinorLength}}) {
      for (const double v : *values) {
        const double x = OnPixel(axis.scale(v));
        list.Line({x, edge}, {x, edge + inward * length}, tick);
      }
    }
  };
  marks(frame.bottom, -1);
  if (top_ticks) marks(frame.top, 1);
  if (!labels_below) return;
  const double baseline = frame.bottom + kLabelGap + kAscent * kTickSize;
  for (const double v : axis.ticks)
    list.Text({OnPixel(axis.scale(v)), baseline}, TickLabel(axis, v), TextStyle(kTickSize, Anchor::kMiddle));
}

void Builder::VerticalTicks(DisplayList& list, const Axis& axis, const Frame& frame,
                            const std::vector<std::string>& title) const {
  const Style tick = Stroke(kBlack, 1);
  for (const auto& [values, length] : {std::pair{&axis.ticks, kTickLength}, std::pair{&axis.minor, kMinorLength}}) {
    for (const double v : *values) {
      const double y = OnPixel(axis.scale(v));
      list.Line({frame.left, y}, {frame.left + length, y}, tick);
      list.Line({frame.right, y}, {frame.right - length, y}, tick);
    }
  }
  for (const double v : axis.ticks) {
    const double y = OnPixel(axis.scale(v)) + 0.35 * kTickSize;
    list.Text({frame.left - kLabelGap, y}, TickLabel(axis, v), TextStyle(kTickSize, Anchor::kEnd));
  }
  Style upward = TextStyle(kLabelSize, Anchor::kMiddle);
  upward.upward = true;
  for (std::size_t i = 0; i < title.size(); ++i)
    list.Text(
        {kMargin + kAscent * kLabelSize + static_cast<double>(i) * kTitleLineSpacing, (frame.top + frame.bottom) / 2},
        title[i], upward);
}

void Builder::Frames(DisplayList& list) const {
  Style frame = Stroke(kBlack, 1);
  const Layout& l = layout_;
  list.Rectangle(l.main.left, l.main.top, l.main.right, l.main.bottom, frame);
  if (l.has_residual) list.Rectangle(l.residual.left, l.residual.top, l.residual.right, l.residual.bottom, frame);
}

constexpr const char* kWavelengthTitle = "Wavelength \u03bb (\u00c5)";
constexpr const char* kEnergyTitle = "Photon energy E (keV)";

void Builder::DrawAxes(DisplayList& list) const {
  const Layout& l = layout_;
  const Frame& lowest = l.has_residual ? l.residual : l.main;
  HorizontalTicks(list, l.position, l.main, !l.has_reciprocal, !l.has_residual);
  if (l.has_residual) HorizontalTicks(list, l.position, l.residual, true, true);
  const double centre = (l.main.left + l.main.right) / 2;
  list.Text({centre, lowest.bottom + kAxisLabelDrop}, l.energy_axis ? kEnergyTitle : kWavelengthTitle,
            TextStyle(kLabelSize, Anchor::kMiddle));

  if (l.has_reciprocal) {
    // The other unit along the main panel's top, at round values: its ticks
    // are not evenly spaced, since E = hc / λ and λ = hc / E.
    const Style tick = Stroke(kBlack, 1);
    const double baseline = l.main.top - kLabelGap - kDescent * kTickSize;
    double last_label_right = -INFINITY;
    std::vector<double> by_x = l.reciprocal.ticks;
    std::sort(by_x.begin(), by_x.end(), [&l](double a, double b) { return l.ReciprocalX(a) < l.ReciprocalX(b); });
    for (const double v : l.reciprocal.minor) {
      const double x = OnPixel(l.ReciprocalX(v));
      list.Line({x, l.main.top}, {x, l.main.top + kMinorLength}, tick);
    }
    for (const double v : by_x) {
      const double x = OnPixel(l.ReciprocalX(v));
      list.Line({x, l.main.top}, {x, l.main.top + kTickLength}, tick);
      const std::string text = TickLabel(l.reciprocal, v);
      const double half = TextWidth(text, kTickSize) / 2;
      if (x - half < last_label_right + 4) continue;  // crowded: the tick keeps no label
      last_label_right = x + half;
      list.Text({x, baseline}, text, TextStyle(kTickSize, Anchor::kMiddle));
    }
    list.Text({centre, baseline - 1.4 * kTickSize}, l.energy_axis ? kWavelengthTitle : kEnergyTitle,
              TextStyle(kLabelSize, Anchor::kMiddle));
  }

  VerticalTicks(list, l.intensity, l.main, intensity_title_);
  if (l.has_residual) VerticalTicks(list, l.residual_axis, l.residual, residual_title_);
  Frames(list);
}

std::vector<Builder::LegendEntry> Builder::LegendEntries() const {
  std::vector<LegendEntry> out;
  if (!data_.true_spectrum.empty())
    out.push_back({LegendEntry::kLine, Stroke(kSpectrumColour, 1.5), "Synthetic spectrum"});
  if (!data_.true_background.empty()) out.push_back({LegendEntry::kLine, kTrueBackgroundStyle, "True background"});
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const Colour colour = ElementColour(i);
    const std::string symbol = CleanText(elements_[i]);
    const auto named = [&](const ComponentCurves& c) { return c.symbol == elements_[i]; };
    const bool has_curves = std::any_of(data_.true_components.begin(), data_.true_components.end(), named) ||
                            std::any_of(data_.fitted_components.begin(), data_.fitted_components.end(), named);
    if (has_curves) {
      out.push_back({LegendEntry::kLine, Stroke(colour, 1.25), symbol + " K\u03b1"});
      out.push_back({LegendEntry::kLine, Stroke(colour, 1.25, 6, 4), symbol + " K\u03b2"});
    } else {
      Style s = Stroke(kBlack, 0.75);
      s.filled = true;
      s.fill = colour;
      out.push_back({LegendEntry::kElement, s, symbol + " K\u03b1, K\u03b2"});
    }
  }
  if (!data_.measured.empty()) {
    if (HasDeviations())
      out.push_back({LegendEntry::kMarkerWithBar, Stroke(kBlack, 1), "Measured points \u00b1 \u03c3"});
    else
      out.push_back({LegendEntry::kMarker, Stroke(kBlack, 1), "Measured points"});
  }
  if (!data_.fitted_spectrum.empty()) out.push_back({LegendEntry::kLine, Stroke(kFitColour, 1.25), "Fit"});
  if (!data_.fitted_background.empty())
    out.push_back({LegendEntry::kLine, kFittedBackgroundStyle, "Fitted background"});
  if (!data_.fitted_lines.empty()) {
    Style s = Stroke(kBlack, 0.75);
    s.filled = true;
    s.fill = kWhite;
    out.push_back({LegendEntry::kFitted, s, "Fitted amplitude \u00b1 s.e."});
  }
  return out;
}

double Builder::LegendEntryWidth() const {
  double w = 0;
  for (const LegendEntry& e : LegendEntries())
    w = std::max(w, kSampleWidth + kSampleGap + TextWidth(e.text, kLegendSize));
  return w;
}

// The widest row of the table of amplitudes: a line's name and its
// amplitude.
double Builder::TableRowWidth() const {
  double w = 0;
  for (const FittedLine& f : data_.fitted_lines) {
    const std::string name = CleanText(f.symbol) + " " + LineName(f.line);
    w = std::max(w, TextWidth(name, kLegendSize) + kTableNameGap +
                        TextWidth(AmplitudeText(f, layout_.intensity.power), kLegendSize));
  }
  return w;
}

double Builder::LegendWidth() const {
  double w = LegendEntryWidth();
  if (!data_.fitted_lines.empty()) {
    w = std::max(w, TextWidth(Titled("Fitted amplitudes", "", layout_.intensity.power), kLegendSize, true));
    w = std::max(w, TableRowWidth());
  }
  return std::ceil(w);
}

Builder::LegendColumns Builder::Columns() const {
  LegendColumns c;
  if (!layout_.legend_below) {
    c.entry_width = c.row_width = LegendWidth();
    return c;
  }
  // Under the panels: as many columns as the page's width holds.
  const double room = layout_.width - kMargin - legend_left_;
  const auto columns = [room](double width, std::size_t count) {
    const int fit = static_cast<int>((room + kColumnGap) / (width + kColumnGap));
    return std::clamp(fit, 1, std::max(1, static_cast<int>(count)));
  };
  c.entry_width = std::ceil(LegendEntryWidth());
  c.entries = columns(c.entry_width, LegendEntries().size());
  c.row_width = std::ceil(TableRowWidth());
  c.rows = columns(c.row_width, data_.fitted_lines.size());
  if (c.rows > 2) c.rows -= c.rows % 2;  // an element's two lines side by side
  return c;
}

double Builder::LegendHeight() const {
  const LegendColumns c = Columns();
  const auto rows = [](std::size_t count, int columns) {
    return static_cast<double>((count + static_cast<std::size_t>(columns) - 1) / static_cast<std::size_t>(columns));
  };
  double h = rows(LegendEntries().size(), c.entries) * kLegendRow;
  if (!data_.fitted_lines.empty()) h += kTableGap + (1 + rows(data_.fitted_lines.size(), c.rows)) * kLegendRow;
  return h;
}

void Builder::DrawLegend(DisplayList& list) const {
  const LegendColumns c = Columns();
  const auto baseline = [](double top) { return top + kLegendRow / 2 + 0.35 * kLegendSize; };
  const std::vector<LegendEntry> entries = LegendEntries();
  double row = legend_top_;  // the top of the current row
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    const int column = static_cast<int>(i % static_cast<std::size_t>(c.entries));
    const double left = legend_left_ + column * (c.entry_width + kColumnGap);
    const double middle = OnPixel(row + kLegendRow / 2);
    const double sample_middle = left + kSampleWidth / 2;
    switch (e.kind) {
      case LegendEntry::kLine:
        list.Line({left, middle}, {left + kSampleWidth, middle}, e.style);
        break;
      case LegendEntry::kMarkerWithBar: {
        const Point bar[] = {{sample_middle - kPointCap, middle - 6},
                             {sample_middle + kPointCap, middle - 6},
                             {sample_middle, middle - 6},
                             {sample_middle, middle + 6},
                             {sample_middle - kPointCap, middle + 6},
                             {sample_middle + kPointCap, middle + 6}};
        if (Dense())
          list.Line({sample_middle, middle - 6}, {sample_middle, middle + 6}, kDenseBarStyle);
        else
          list.Polyline(bar, kPointBarStyle);
        Marker(list, {sample_middle, middle}, Dense());
        break;
      }
      case LegendEntry::kMarker:
        Marker(list, {sample_middle, middle}, Dense());
        break;
      case LegendEntry::kFitted:
        list.Line({sample_middle, middle - 6}, {sample_middle, middle + 6}, Stroke(kBlack, 1.5));
        list.Line({sample_middle - kCap, middle - 6}, {sample_middle + kCap, middle - 6}, Stroke(kBlack, 1.5));
        list.Line({sample_middle - kCap, middle + 6}, {sample_middle + kCap, middle + 6}, Stroke(kBlack, 1.5));
        [[fallthrough]];
      case LegendEntry::kElement: {
        const Point corners[] = {{sample_middle, middle - kDiamond},
                                 {sample_middle + kDiamond, middle},
                                 {sample_middle, middle + kDiamond},
                                 {sample_middle - kDiamond, middle}};
        list.Polygon(corners, e.style);
        break;
      }
    }
    list.Text({left + kSampleWidth + kSampleGap, baseline(row)}, e.text, TextStyle(kLegendSize));
    if (column == c.entries - 1 || i + 1 == entries.size()) row += kLegendRow;
  }
  if (data_.fitted_lines.empty()) return;
  row += kTableGap;
  list.Text({legend_left_, baseline(row)}, Titled("Fitted amplitudes", "", layout_.intensity.power),
            TextStyle(kLegendSize, Anchor::kStart, true));
  row += kLegendRow;
  for (std::size_t i = 0; i < data_.fitted_lines.size(); ++i) {
    const FittedLine& f = data_.fitted_lines[i];
    const int column = static_cast<int>(i % static_cast<std::size_t>(c.rows));
    const double left = legend_left_ + column * (c.row_width + kColumnGap);
    Style name = TextStyle(kLegendSize);
    name.stroke = ElementColour(ElementIndex(f.symbol));
    list.Text({left, baseline(row)}, CleanText(f.symbol) + " " + LineName(f.line), name);
    list.Text({left + c.row_width, baseline(row)}, AmplitudeText(f, layout_.intensity.power),
              TextStyle(kLegendSize, Anchor::kEnd));
    if (column == c.rows - 1) row += kLegendRow;
  }
}

void Builder::DrawHeader(DisplayList& list) const {
  for (const HeaderLine& line : header_)
    list.Text({kMargin, line.baseline}, line.text, TextStyle(line.size, Anchor::kStart, line.bold));
}

Figure Builder::Build() {
  Figure figure;
  if (data_.grid.empty() && data_.measured.empty()) return figure;
  ChooseAxes();
  PlacePanels(Room{});
  if (Sized()) FitToPage();
  figure.layout = layout_;
  DisplayList list(layout_.width, layout_.height);
  if (Sized()) list.SetPage(layout_.scale, true);
  Style paper;
  paper.stroked = false;
  paper.filled = true;
  paper.fill = kWhite;
  list.Rectangle(0, 0, layout_.width, layout_.height, paper);
  DrawData(list);
  DrawAxes(list);
  DrawLegend(list);
  DrawHeader(list);
  figure.list = std::move(list);
  return figure;
}

}  // namespace

double Step::Value() const { return exponent >= 0 ? tenths * Pow10(exponent) / 10 : tenths / (10 * Pow10(exponent)); }

double Step::Multiple(long k) const {
  // k × tenths is an exact integer; one division or multiplication by an
  // exact power of ten rounds it once.
  const double whole = static_cast<double>(k * tenths);
  return exponent - 1 >= 0 ? whole * Pow10(exponent - 1) : whole / Pow10(exponent - 1);
}

std::string TickLabel(const Axis& axis, double tick) {
  return Label(InPower(tick, axis.power), axis.step.Decimals(axis.power));
}

int Step::Decimals(int power) const {
  const int d = power - exponent + (tenths == 25 ? 1 : 0);
  return d > 0 ? d : 0;
}

Step RoundStep(double span, int most) {
  const double least = span / most;  // the smallest step allowed
  Step step;
  if (!(least > 0) || !std::isfinite(least)) return step;
  step.exponent = DecimalExponent(least);
  for (const int tenths : {10, 20, 25, 50, 100}) {
    step.tenths = tenths;
    if (step.Value() >= least * (1 - kRoundingSlack)) break;
  }
  if (step.tenths == 100) step.tenths = 10, ++step.exponent;
  return step;
}

Colour ElementColour(std::size_t n) { return kElementColours[n % std::size(kElementColours)]; }

Figure LayOut(const FigureData& data) { return Builder(data).Build(); }

}  // namespace fig
