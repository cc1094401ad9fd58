// The fitted lines in their one order, the order of the fit's parameters,
// of the uncertainty's rows and of every summary and study column: K-alpha
// then K-beta of each component, the components in list order. Line j
// (counted from 0) is one of the two lines of component j / 2 + 1.
#pragma once

#include <string_view>

#include "model/model.h"

namespace lamspec {

enum class Line { kAlpha, kBeta };

inline constexpr int kMaxLines = 2 * kListCapacity;

// The index of a component's line (the component counted from 1).
constexpr int LineIndex(int component, Line line) { return 2 * (component - 1) + (line == Line::kBeta ? 1 : 0); }
constexpr int ComponentOfLine(int j) { return j / 2 + 1; }
constexpr Line LineOf(int j) { return j % 2 == 0 ? Line::kAlpha : Line::kBeta; }
constexpr int LinesOf(int components) { return 2 * components; }

// "K-alpha" or "K-beta", as the summaries name a line.
constexpr std::string_view LineName(Line line) { return line == Line::kAlpha ? "K-alpha" : "K-beta"; }

// A component's line: its wavelength and amplitude.
inline Real6 WavelengthOf(const LineComponent& c, Line line) {
  return line == Line::kAlpha ? c.GetAlphaWavelength() : c.GetBetaWavelength();
}
inline Real6 AmplitudeOf(const LineComponent& c, Line line) {
  return line == Line::kAlpha ? c.AlphaAmplitude : c.BetaAmplitude;
}

// hc in keV·Å: a line's photon energy is this over its wavelength.
inline constexpr long double kHcKeVAngstrom = 12.398419843320026L;

}  // namespace lamspec
