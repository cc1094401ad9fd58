/*
 * Evaluates multiplet lines, their areas and the Chebyshev background. Each member's position
 * passes through Place before Width is asked for its width, so a changed placement can also change
 * widths. Profile and area share one height scaling and must change together.
 */
#include "model/line_model.h"

namespace lamspec {

// Does not check Count: an empty line yields the placement of whatever position its first slot
// holds.
long double LineModel::PositionOf(int component, Line line) const {
  return Place.Of(Of(component, line).Members[0].Position);
}

long double LineModel::ProfileAt(int component, Line line, long double x) const {
  const LineSet& set = Of(component, line);
  if (set.Count == 0) return 0.0L;
  const long double strongest = Width.At(Place.Of(set.Members[0].Position));
  long double value = 0.0L;
  for (int m = 0; m < set.Count; ++m) {
    const long double at = Place.Of(set.Members[m].Position);
    const long double w = Width.At(at);
    // Written negated so that a NaN width is skipped too, before the division by w.
    if (!(w > 0.0L)) continue;
    // A member of Relative 0.5 twice as wide as the strongest peaks at 0.25.
    value += static_cast<long double>(set.Members[m].Relative) * (strongest / w) * UnitProfile(Form, x - at, w);
  }
  return value;
}

long double LineModel::AreaPerAmplitude(int component, Line line) const {
  const LineSet& set = Of(component, line);
  if (set.Count == 0) return 0.0L;
  const long double strongest = Width.At(Place.Of(set.Members[0].Position));
  long double area = 0.0L;
  for (int m = 0; m < set.Count; ++m) area += set.Members[m].Relative;
  return area * ProfileArea(Form, strongest);
}

long double AreaPerAmplitude(const ComponentList& list, int component, Line line) {
  const LineComponent& c = list.Items[component];
  if (c.Lines != nullptr) return c.Lines->AreaPerAmplitude(c.Slot, line);
  return ProfileArea(ShapeSpec{}, static_cast<long double>(LineWidth));
}

void Background::BasisAt(long double x, long double* t_k) const {
  const long double t = (2.0L * x - Low - High) / (static_cast<long double>(High) - Low);
  long double before = 1.0L, now = t;
  for (int k = 0; k < Terms; ++k) {
    if (k == 0) {
      t_k[k] = 1.0L;
    } else if (k == 1) {
      t_k[k] = t;
    } else {
      // At t = 0.5 this gives T_2 = -0.5, then T_3 = -1.
      const long double next = 2.0L * t * now - before;
      before = now;
      now = next;
      t_k[k] = next;
    }
  }
}

long double Background::At(long double x) const {
  // Terms must not exceed this room; zero terms sum to 0.
  long double t_k[kMaxBackgroundTerms];
  BasisAt(x, t_k);
  long double sum = 0.0L;
  for (int k = 0; k < Terms; ++k) sum += C[k] * t_k[k];
  return sum;
}

}  // namespace lamspec
