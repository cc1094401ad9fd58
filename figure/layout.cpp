#include "figure/layout.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "figure/text.h"

namespace fig {
namespace {

// --- Sizes on the page, CSS pixels --------------------------------------------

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
constexpr double kWavelengthLabelDrop = kLabelGap + 1.4 * kTickSize + 1.45 * kLabelSize;  // below the frame
constexpr double kLegendGap = 26;  // between the panels and the legend
constexpr double kLegendRow = 18;
constexpr double kSampleWidth = 30;  // a legend entry's sample line
constexpr double kMarkerRadius = 3;
constexpr double kDiamond = 5;  // half the diagonal of a fitted line's marker
constexpr double kCap = 4;      // half the width of an error bar's caps

// How much room the data leave to the frame, as a part of their span.
constexpr double kHeadroom = 0.04;
constexpr double kRoundingSlack = 1e-9;  // in steps: a value this near a multiple counts as on it

constexpr Colour kBlack{0, 0, 0};
constexpr Colour kWhite{255, 255, 255};
constexpr Colour kZeroLine{0x99, 0x99, 0x99};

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

Style Stroke(Colour colour, double width, double dash = 0, double gap = 0) {
  Style s;
  s.stroke = colour;
  s.width = width;
  s.dash = dash;
  s.gap = gap;
  return s;
}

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
  for (const TrueComponent& c : data.true_components) add(c.symbol);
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

class Builder {
 public:
  explicit Builder(const FigureData& data) : data_(data), elements_(ElementsOf(data)) {}

  Figure Build();

 private:
  struct LegendEntry {
    enum Kind { kLine, kMarker, kFitted, kElement } kind;
    Style style;
    std::string text;
  };

  void ChooseAxes();
  void PlacePanels();
  void DrawData(DisplayList& list) const;
  void DrawAxes(DisplayList& list) const;
  void DrawLegend(DisplayList& list) const;
  void DrawHeader(DisplayList& list) const;

  std::size_t ElementIndex(const std::string& symbol) const {
    return static_cast<std::size_t>(std::find(elements_.begin(), elements_.end(), symbol) - elements_.begin());
  }
  // A curve over the grid as polylines, broken where a value is not finite.
  void Curve(DisplayList& list, const std::vector<double>& values, const Style& style) const;
  void HorizontalTicks(DisplayList& list, const Axis& axis, const Frame& frame, bool top_ticks,
                       bool labels_below) const;
  void VerticalTicks(DisplayList& list, const Axis& axis, const Frame& frame, const std::string& label) const;
  void Frames(DisplayList& list) const;
  double TickLabelWidth(const Axis& axis) const;
  std::vector<LegendEntry> LegendEntries() const;
  double LegendWidth() const;
  double LegendHeight() const;

  const FigureData& data_;
  std::vector<std::string> elements_;
  Layout layout_;
  double legend_left_ = 0;
  double header_title_size_ = kTitleSize;
  double header_result_size_ = kResultSize;
};

void Builder::ChooseAxes() {
  Layout& l = layout_;
  Extent x;
  x.Add(data_.grid);
  for (const MeasuredPoint& p : data_.measured) x.Add(p.wavelength);
  double lo = x.lo, hi = x.hi;
  Widen(lo, hi);
  l.wavelength.scale = {lo, hi, 0, 1};
  l.wavelength.step = RoundStep(hi - lo, 8);
  l.wavelength.ticks = MultiplesIn(l.wavelength.step, lo, hi);
  l.wavelength.minor = MinorTicks(l.wavelength.step, lo, hi);

  l.has_energy = lo > 0;
  if (l.has_energy) {
    const double e_lo = kHc / hi, e_hi = kHc / lo;
    l.energy.scale = {e_lo, e_hi, 0, 1};
    l.energy.step = RoundStep(e_hi - e_lo, 8);
    l.energy.ticks = MultiplesIn(l.energy.step, e_lo, e_hi);
    l.energy.minor = MinorTicks(l.energy.step, e_lo, e_hi);
  }

  Extent y;
  y.Add(0);
  y.Add(data_.true_spectrum);
  for (const TrueComponent& c : data_.true_components) y.Add(c.alpha), y.Add(c.beta);
  for (const MeasuredPoint& p : data_.measured) y.Add(p.intensity);
  y.Add(data_.fitted_spectrum);
  for (const FittedLine& f : data_.fitted_lines) {
    y.Add(f.amplitude);
    if (HasError(f)) y.Add(f.amplitude - *f.standard_error), y.Add(f.amplitude + *f.standard_error);
  }
  l.intensity = VerticalAxis(y.lo, y.hi, 6);

  Extent r;
  for (const double v : data_.residuals) r.Add(std::fabs(v));
  l.has_residual = !r.Empty();
  if (l.has_residual) {
    const double most = r.hi > 0 ? r.hi : 1;
    l.residual_axis = VerticalAxis(-most, most, 6);
  }
}

double Builder::TickLabelWidth(const Axis& axis) const {
  double widest = 0;
  for (const double t : axis.ticks) widest = std::max(widest, TextWidth(TickLabel(axis, t), kTickSize));
  return widest;
}

void Builder::PlacePanels() {
  Layout& l = layout_;
  // Down the page: the title and result lines, the energy axis's label and
  // tick labels, the main panel, the residual panel, the wavelength axis's
  // tick labels and label.
  double y = kMargin + kAscent * kTitleSize;                  // the title's baseline
  y += 1.3 * kResultSize;                                     // the result line's
  if (l.has_energy) y += 2.0 * kLabelSize + 1.4 * kTickSize;  // the energy tick labels'
  const double main_top = OnPixel(y + kLabelGap + 2);
  const double main_bottom = main_top + kMainHeight;
  double bottom = main_bottom;
  if (l.has_residual) {
    l.residual.top = main_bottom + kPanelGap;
    l.residual.bottom = bottom = l.residual.top + kResidualHeight;
  }
  // Across: the vertical axes' labels, read upwards, their tick labels, the
  // panels, the legend.
  double widest = TickLabelWidth(l.intensity);
  if (l.has_residual) widest = std::max(widest, TickLabelWidth(l.residual_axis));
  const double label_baseline = kMargin + kAscent * kLabelSize;
  const double left = OnPixel(label_baseline + kDescent * kLabelSize + 2 * kLabelGap + widest + kLabelGap);
  l.main = {left, main_top, left + kPlotWidth, main_bottom};
  if (l.has_residual) l.residual.left = left, l.residual.right = left + kPlotWidth;
  legend_left_ = l.main.right + kLegendGap;
  l.width = std::ceil(legend_left_ + LegendWidth() + kMargin);
  const double axis_label_baseline = bottom + kWavelengthLabelDrop;
  l.height = std::ceil(std::max(axis_label_baseline + kDescent * kLabelSize, main_top + LegendHeight()) + kMargin);

  l.wavelength.scale.page_lo = l.main.left;
  l.wavelength.scale.page_hi = l.main.right;
  l.intensity.scale.page_lo = l.main.bottom;
  l.intensity.scale.page_hi = l.main.top;
  if (l.has_residual) {
    l.residual_axis.scale.page_lo = l.residual.bottom;
    l.residual_axis.scale.page_hi = l.residual.top;
  }
  if (l.has_energy) {
    l.energy.scale.page_lo = l.EnergyX(l.energy.scale.lo);
    l.energy.scale.page_hi = l.EnergyX(l.energy.scale.hi);
  }

  // Header lines too long for the page are set smaller.
  const double room = l.width - 2 * kMargin;
  const auto fitted_size = [room](const std::string& text, double size, bool bold) {
    const double w = TextWidth(text, size, bold);
    return w > room ? std::max(size * room / w, 6.0) : size;
  };
  header_title_size_ = fitted_size(CleanText(data_.title), kTitleSize, true);
  header_result_size_ = fitted_size(CleanText(data_.result), kResultSize, false);
}

void Builder::Curve(DisplayList& list, const std::vector<double>& values, const Style& style) const {
  const Layout& l = layout_;
  std::vector<Point> run;
  const std::size_t n = std::min(values.size(), data_.grid.size());
  for (std::size_t i = 0; i <= n; ++i) {
    if (i < n && Finite(values[i]) && Finite(data_.grid[i])) {
      run.push_back({l.wavelength.scale(data_.grid[i]), l.intensity.scale(values[i])});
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
  for (const TrueComponent& c : data_.true_components) {
    const Colour colour = ElementColour(ElementIndex(c.symbol));
    Curve(list, c.beta, Stroke(colour, 1.25, 6, 4));
    Curve(list, c.alpha, Stroke(colour, 1.25));
  }
  Curve(list, data_.true_spectrum, Stroke(kSpectrumColour, 1.5));
  Curve(list, data_.fitted_spectrum, Stroke(kFitColour, 1.25));

  Style open_circle = Stroke(kBlack, 1);
  for (const MeasuredPoint& p : data_.measured)
    if (Finite(p.wavelength) && Finite(p.intensity))
      list.Circle({l.wavelength.scale(p.wavelength), l.intensity.scale(p.intensity)}, kMarkerRadius, open_circle);

  for (const FittedLine& f : data_.fitted_lines) {
    if (!Finite(f.wavelength) || !Finite(f.amplitude)) continue;
    const Colour colour = ElementColour(ElementIndex(f.symbol));
    const double x = l.wavelength.scale(f.wavelength);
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
      const double x = data_.measured[i].wavelength, r = data_.residuals[i];
      if (Finite(x) && Finite(r))
        list.Circle({l.wavelength.scale(x), l.residual_axis.scale(r)}, kMarkerRadius, open_circle);
    }
  }
}

// Wavelength ticks along a panel's bottom edge and, unless the energy axis
// takes it, its top edge; labels under the bottom edge when asked.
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

void Builder::VerticalTicks(DisplayList& list, const Axis& axis, const Frame& frame, const std::string& label) const {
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
  list.Text({kMargin + kAscent * kLabelSize, (frame.top + frame.bottom) / 2}, label, upward);
}

void Builder::Frames(DisplayList& list) const {
  Style frame = Stroke(kBlack, 1);
  const Layout& l = layout_;
  list.Rectangle(l.main.left, l.main.top, l.main.right, l.main.bottom, frame);
  if (l.has_residual) list.Rectangle(l.residual.left, l.residual.top, l.residual.right, l.residual.bottom, frame);
}

void Builder::DrawAxes(DisplayList& list) const {
  const Layout& l = layout_;
  const Frame& lowest = l.has_residual ? l.residual : l.main;
  HorizontalTicks(list, l.wavelength, l.main, !l.has_energy, !l.has_residual);
  if (l.has_residual) HorizontalTicks(list, l.wavelength, l.residual, true, true);
  const double centre = (l.main.left + l.main.right) / 2;
  list.Text({centre, lowest.bottom + kWavelengthLabelDrop}, "Wavelength \u03bb (\u00c5)",
            TextStyle(kLabelSize, Anchor::kMiddle));

  if (l.has_energy) {
    // Energy along the main panel's top, at round keV: its ticks are not
    // evenly spaced, since E = hc / λ.
    const Style tick = Stroke(kBlack, 1);
    const double baseline = l.main.top - kLabelGap - kDescent * kTickSize;
    double last_label_right = -INFINITY;
    std::vector<double> by_x = l.energy.ticks;
    std::sort(by_x.begin(), by_x.end(), [&l](double a, double b) { return l.EnergyX(a) < l.EnergyX(b); });
    for (const double e : l.energy.minor) {
      const double x = OnPixel(l.EnergyX(e));
      list.Line({x, l.main.top}, {x, l.main.top + kMinorLength}, tick);
    }
    for (const double e : by_x) {
      const double x = OnPixel(l.EnergyX(e));
      list.Line({x, l.main.top}, {x, l.main.top + kTickLength}, tick);
      const std::string text = TickLabel(l.energy, e);
      const double half = TextWidth(text, kTickSize) / 2;
      if (x - half < last_label_right + 4) continue;  // crowded: the tick keeps no label
      last_label_right = x + half;
      list.Text({x, baseline}, text, TextStyle(kTickSize, Anchor::kMiddle));
    }
    list.Text({centre, baseline - 1.4 * kTickSize}, "Photon energy E (keV)", TextStyle(kLabelSize, Anchor::kMiddle));
  }

  VerticalTicks(list, l.intensity, l.main, Titled("Intensity", "arb. units", l.intensity.power));
  if (l.has_residual) VerticalTicks(list, l.residual_axis, l.residual, Titled("Residual", "", l.residual_axis.power));
  Frames(list);
}

std::vector<Builder::LegendEntry> Builder::LegendEntries() const {
  std::vector<LegendEntry> out;
  if (!data_.true_spectrum.empty())
    out.push_back({LegendEntry::kLine, Stroke(kSpectrumColour, 1.5), "Synthetic spectrum"});
  for (std::size_t i = 0; i < elements_.size(); ++i) {
    const Colour colour = ElementColour(i);
    const std::string symbol = CleanText(elements_[i]);
    const bool has_curves = std::any_of(data_.true_components.begin(), data_.true_components.end(),
                                        [&](const TrueComponent& c) { return c.symbol == elements_[i]; });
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
  if (!data_.measured.empty()) out.push_back({LegendEntry::kMarker, Stroke(kBlack, 1), "Measured points"});
  if (!data_.fitted_spectrum.empty()) out.push_back({LegendEntry::kLine, Stroke(kFitColour, 1.25), "Fit"});
  if (!data_.fitted_lines.empty()) {
    Style s = Stroke(kBlack, 0.75);
    s.filled = true;
    s.fill = kWhite;
    out.push_back({LegendEntry::kFitted, s, "Fitted amplitude \u00b1 s.e."});
  }
  return out;
}

constexpr double kSampleGap = 8;  // between a legend sample and its text
constexpr double kTableGap = 14;  // between the legend and the table of amplitudes

double Builder::LegendWidth() const {
  double w = 0;
  for (const LegendEntry& e : LegendEntries())
    w = std::max(w, kSampleWidth + kSampleGap + TextWidth(e.text, kLegendSize));
  if (!data_.fitted_lines.empty()) {
    w = std::max(w, TextWidth(Titled("Fitted amplitudes", "", layout_.intensity.power), kLegendSize, true));
    for (const FittedLine& f : data_.fitted_lines) {
      const std::string name = CleanText(f.symbol) + " " + LineName(f.line);
      w = std::max(
          w, TextWidth(name, kLegendSize) + 16 + TextWidth(AmplitudeText(f, layout_.intensity.power), kLegendSize));
    }
  }
  return std::ceil(w);
}

double Builder::LegendHeight() const {
  double h = static_cast<double>(LegendEntries().size()) * kLegendRow;
  if (!data_.fitted_lines.empty()) h += kTableGap + static_cast<double>(data_.fitted_lines.size() + 1) * kLegendRow;
  return h;
}

void Builder::DrawLegend(DisplayList& list) const {
  const double left = legend_left_;
  const double right = left + LegendWidth();
  double row = layout_.main.top;  // the top of the current row
  const auto baseline = [](double top) { return top + kLegendRow / 2 + 0.35 * kLegendSize; };
  for (const LegendEntry& e : LegendEntries()) {
    const double middle = OnPixel(row + kLegendRow / 2);
    const double sample_middle = left + kSampleWidth / 2;
    switch (e.kind) {
      case LegendEntry::kLine:
        list.Line({left, middle}, {left + kSampleWidth, middle}, e.style);
        break;
      case LegendEntry::kMarker:
        list.Circle({sample_middle, middle}, kMarkerRadius, e.style);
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
    row += kLegendRow;
  }
  if (data_.fitted_lines.empty()) return;
  row += kTableGap;
  list.Text({left, baseline(row)}, Titled("Fitted amplitudes", "", layout_.intensity.power),
            TextStyle(kLegendSize, Anchor::kStart, true));
  row += kLegendRow;
  for (const FittedLine& f : data_.fitted_lines) {
    Style name = TextStyle(kLegendSize);
    name.stroke = ElementColour(ElementIndex(f.symbol));
    list.Text({left, baseline(row)}, CleanText(f.symbol) + " " + LineName(f.line), name);
    list.Text({right, baseline(row)}, AmplitudeText(f, layout_.intensity.power), TextStyle(kLegendSize, Anchor::kEnd));
    row += kLegendRow;
  }
}

void Builder::DrawHeader(DisplayList& list) const {
  const double title_baseline = kMargin + kAscent * kTitleSize;
  list.Text({kMargin, title_baseline}, CleanText(data_.title), TextStyle(header_title_size_, Anchor::kStart, true));
  list.Text({kMargin, title_baseline + 1.3 * kResultSize}, CleanText(data_.result), TextStyle(header_result_size_));
}

Figure Builder::Build() {
  Figure figure;
  if (data_.grid.empty() && data_.measured.empty()) return figure;
  ChooseAxes();
  PlacePanels();
  figure.layout = layout_;
  DisplayList list(layout_.width, layout_.height);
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
