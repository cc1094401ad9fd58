// Line tables beyond the built-in five: each element's K-alpha and K-beta
// line as a multiplet (Kα1 + Kα2; Kβ1,3 and Kβ2), every member at its own
// position with its intensity relative to the line's strongest member. The
// reference table comes from the field's fundamental-parameter data at
// build time (reference_lines.h); a table of one's own is read from a file
// (datafile/line_table.h).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace lamspec {

// The unit of a line's position: a wavelength in Å or a photon energy in
// keV (hc / λ).
enum class Unit : std::uint8_t { kAngstrom, kKeV };

inline constexpr int kMaxMembers = 4;

struct LineMember {
  double Position = 0.0;  // in the entry's unit
  double Relative = 0.0;  // intensity (area) relative to the line's strongest member
};

// One line: Members[0] is its strongest member (Relative 1), whose height is
// the line's amplitude.
struct LineSet {
  int Count = 0;
  LineMember Members[kMaxMembers] = {};
};

struct ElementLines {
  char Symbol[3] = {};  // the table's own spelling, "Fe"
  int Z = 0;            // atomic number; 0 where a table of one's own does not say
  Unit PositionUnit = Unit::kAngstrom;
  LineSet Alpha;
  LineSet Beta;
  // The K-beta line's amplitude over the K-alpha line's in a simulated true
  // spectrum (and in a fit with the K-beta amplitude tied to the K-alpha).
  double BetaRatio = 0.0;

  std::string_view Name() const { return Symbol; }
};

// Two element symbols are the same when a..z and A..Z are taken as the same
// letter (no other character is folded): "fe", "FE" and "Fe" are iron.
constexpr bool SameSymbol(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (upper(a[k]) != upper(b[k])) return false;
  }
  return true;
}

}  // namespace lamspec
