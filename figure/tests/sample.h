// A figure's data made up for the tests: two elements with Lorentzian
// K-alpha and K-beta lines over 1.0 to 2.2 Å, noisy measured points around
// each K-alpha line and a fit a little off the truth. Only + − × ÷ are used,
// so the values are the same on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "figure/figure.h"

namespace fig::testing {

struct SampleLine {
  const char* symbol;
  double alpha_wavelength, beta_wavelength;
  double alpha, beta;  // true amplitudes
  double fitted_alpha, fitted_beta;
  double alpha_error, beta_error;  // standard errors of the fitted ones
};

inline constexpr SampleLine kSampleLines[] = {
    {"Cu", 1.54, 1.3806, 1000, 200, 985.5, 207.25, 14.2, 23.7},
    {"Ni", 1.656, 1.5, 1000, 200, 1012.75, 189.5, 13.1, 25.4},
};
inline constexpr int kGridPoints = 1001;
inline constexpr int kPointsPerLine = 10;

// The profile of every line: full width at half maximum 0.05 Å.
inline double Profile(double d) { return 1 / (1 + 1600 * d * d); }

inline double GridPoint(int i) { return 1.0 + i * 1.2 / (kGridPoints - 1); }

inline double TrueSpectrum(double x) {
  double s = 0;
  for (const SampleLine& l : kSampleLines)
    s += l.alpha * Profile(x - l.alpha_wavelength) + l.beta * Profile(x - l.beta_wavelength);
  return s;
}

inline double FittedSpectrum(double x) {
  double s = 0;
  for (const SampleLine& l : kSampleLines)
    s += l.fitted_alpha * Profile(x - l.alpha_wavelength) + l.fitted_beta * Profile(x - l.beta_wavelength);
  return s;
}

inline FigureData SampleFigure() {
  FigureData d;
  for (int i = 0; i < kGridPoints; ++i) d.grid.push_back(GridPoint(i));
  for (const double x : d.grid) {
    d.true_spectrum.push_back(TrueSpectrum(x));
    d.fitted_spectrum.push_back(FittedSpectrum(x));
  }
  std::uint32_t noise = 12345;  // a linear congruential generator, for noise of ±40
  for (const SampleLine& l : kSampleLines) {
    ComponentCurves c{l.symbol, l.alpha, {}, {}};
    for (const double x : d.grid) {
      c.alpha.push_back(l.alpha * Profile(x - l.alpha_wavelength));
      c.beta.push_back(l.beta * Profile(x - l.beta_wavelength));
    }
    d.true_components.push_back(c);
    for (int j = 0; j < kPointsPerLine; ++j) {
      const double x = l.alpha_wavelength - 0.045 + j * 0.01;
      noise = noise * 1664525u + 1013904223u;
      const double y = TrueSpectrum(x) + (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 80;
      d.measured.push_back({x, y, std::nullopt});
      d.residuals.push_back(y - FittedSpectrum(x));
    }
    d.fitted_lines.push_back({l.symbol, Line::kAlpha, l.alpha_wavelength, l.fitted_alpha, l.alpha_error});
    d.fitted_lines.push_back({l.symbol, Line::kBeta, l.beta_wavelength, l.fitted_beta, l.beta_error});
  }
  d.title = "Cu 1000, Ni 1000 \u00b7 seed 1 \u00b7 replica 1";
  d.result = "relative error 0.514 %, 566 evaluations";
  return d;
}

}  // namespace fig::testing
