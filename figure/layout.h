// How a figure is laid out: the axes' ranges and ticks chosen from the data,
// the panels placed on the page, and the display list drawn from both.
#pragma once

#include <string>
#include <vector>

#include "figure/display_list.h"
#include "figure/figure.h"
#include "model/lines.h"

namespace fig {

// hc in keV Å: a photon of wavelength λ (Å) has the energy kHc / λ (keV).
inline constexpr double kHc = static_cast<double>(lamspec::kHcKeVAngstrom);

// A panel's frame on the page. Its edges lie on half pixels, so that a line
// one pixel wide along them covers whole pixels.
struct Frame {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// A straight mapping of data values onto page coordinates: `lo` goes to
// `page_lo` and `hi` to `page_hi`.
struct Scale {
  double lo = 0, hi = 1;
  double page_lo = 0, page_hi = 1;
  double operator()(double v) const { return page_lo + (v - lo) * (page_hi - page_lo) / (hi - lo); }
};

// A tick step of the form mantissa × 10^exponent, mantissa 1, 2, 2.5 or 5.
struct Step {
  int tenths = 10;  // the mantissa in tenths: 10, 20, 25 or 50
  int exponent = 0;
  double Value() const;
  // The k-th multiple of the step, as close to the exact decimal as a
  // double comes.
  double Multiple(long k) const;
  // The decimals that show every multiple exactly, in units of 10^power.
  int Decimals(int power = 0) const;
};

// The roundest step that divides `span` into at most `most` intervals.
Step RoundStep(double span, int most);

struct Axis {
  Scale scale;
  Step step;
  std::vector<double> ticks;  // labelled, in data units
  std::vector<double> minor;  // unlabelled
  // Labels show the ticks in units of 10^power, the axis's title says so:
  // for values of a million and more, or of less than a thousandth.
  int power = 0;
};

// The label of `tick` on `axis`: "1.2", "−40", "2.5" for 2.5 × 10^power.
std::string TickLabel(const Axis& axis, double tick);

struct Layout {
  double width = 0, height = 0;  // the page, in the list's units
  // CSS pixels of the final page to each unit of the list: 1 at the
  // figure's own size; for a size chosen in mm, what makes the page that
  // size, never so small that text falls below 7 pt.
  double scale = 1;
  // The chosen size was too small for text of 7 pt: the page is larger.
  bool enlarged = false;
  // The legend and the table of amplitudes lie under the panels rather than
  // beside them (on a narrow page).
  bool legend_below = false;
  Frame main;
  Frame residual;  // empty (all zero) when there are no residuals
  bool has_residual = false;
  bool energy_axis = false;  // the points' axis is energy in keV, not wavelength in Å
  Axis position;             // the points' axis, along the bottom of both panels
  Axis intensity;            // the main panel's vertical
  Axis residual_axis;        // the residual panel's vertical
  // The other unit along the top of the main panel (keV over Å, Å over
  // keV): none for a range reaching 0. Its ticks are in its own unit; its
  // scale maps them onto page x through hc / v, not straight.
  bool has_reciprocal = false;
  Axis reciprocal;
  double ReciprocalX(double v) const { return position.scale(kHc / v); }
};

struct Figure {
  Layout layout;
  DisplayList list{0, 0};
};

// The colour of the n-th element (0 first), of the synthetic spectrum and of
// the fit.
Colour ElementColour(std::size_t n);
inline constexpr Colour kSpectrumColour{0, 0, 0};
inline constexpr Colour kFitColour{0xd6, 0x27, 0x28};

// The least size of text in the final page, in points of 1/72 inch.
inline constexpr double kLeastTextPoints = 7;

// The figure of `data`. Empty when there is nothing to draw (no grid and no
// measured points): `list` then has no items.
Figure LayOut(const FigureData& data);

}  // namespace fig
