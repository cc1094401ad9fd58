// A run's lines beyond the built-in Lorentzian of 0.05 Å: each component's
// K-alpha and K-beta line a multiplet on the points' axis (Å or keV), one
// shape and width for all, every position placed by a common shift and
// gain; and a polynomial background in the Chebyshev basis. A component
// list that has them (ComponentList::Lines, ::Background) evaluates its
// profiles and spectrum through them; without them it keeps the legacy
// arithmetic.
#pragma once

#include "model/line_table.h"
#include "model/lines.h"
#include "model/profile.h"

namespace lamspec {

struct LineModel {
  Unit Axis = Unit::kAngstrom;
  ShapeSpec Form;
  WidthSpec Width;
  Placement Place;
  // Each component's two lines, positions in Axis: Lines[i] for component
  // i (counted from 1).
  struct ComponentLines {
    LineSet Alpha, Beta;
  };
  ComponentLines Lines[kListCapacity + 1];

  const LineSet& Of(int component, Line line) const {
    return line == Line::kAlpha ? Lines[component].Alpha : Lines[component].Beta;
  }
  // The placed position of a line's strongest member, on the axis.
  long double PositionOf(int component, Line line) const;
  // The line's value per unit amplitude at x: each member's shape at its
  // placed position, its height the member's relative intensity times the
  // strongest member's width over its own (so that the members' areas keep
  // their intensities whatever the width law).
  long double ProfileAt(int component, Line line, long double x) const;
  // The line's integral over the axis per unit amplitude.
  long double AreaPerAmplitude(int component, Line line) const;
};

// A line's integral over the axis per unit amplitude, for a component of
// the list: its line model's, or the built-in Lorentzian's (π·w/2).
long double AreaPerAmplitude(const ComponentList& list, int component, Line line);

// A polynomial background Σ C[k]·T_k(t), T_k the Chebyshev polynomials of
// t = (2x − Low − High) / (High − Low), which runs from −1 to 1 over
// [Low, High].
inline constexpr int kMaxBackgroundTerms = 4;

struct Background {
  int Terms = 0;  // the degree plus one; 0 for none
  double Low = 0.0, High = 1.0;
  double C[kMaxBackgroundTerms] = {};

  // T_0(t) … T_{Terms-1}(t) at x into t_k.
  void BasisAt(long double x, long double* t_k) const;
  long double At(long double x) const;
};

}  // namespace lamspec
