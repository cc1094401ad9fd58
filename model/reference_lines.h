// The reference line table: the K lines of every element from aluminium on,
// taken from xraylib's line energies and radiative rates when the program
// is built (model/tools/linegen.cpp makes the table; nothing is loaded at
// run time).
//
// Each entry's K-alpha line is Kα1 + Kα2 (KL3, KL2) and its K-beta line
// Kβ1,3 (KM3, KM2) with Kβ2 (KN3, KN2) where xraylib gives them; positions
// are photon energies in keV; each member's intensity is its radiative rate
// relative to the rate of its line's strongest member (Kα1, Kβ1), members
// strongest first; the K-beta ratio is the rate of Kβ1 over that of Kα1,
// the ratio of the two lines' heights at a common width. Elements below
// aluminium have no K-beta line in the data and are not in the table.
#pragma once

#include <span>
#include <string_view>

#include "model/line_table.h"

namespace lamspec {

// Every entry, in the order of the atomic number.
std::span<const ElementLines> ReferenceLines();

// Where the table's numbers come from: "xraylib 4.0.0".
std::string_view ReferenceLinesSource();

// The entry whose symbol equals `symbol` when a..z and A..Z are taken as
// the same letter (no other character is folded), or nullptr: "fe" and
// "FE" find iron, "Mg" nothing.
const ElementLines* FindReferenceLines(std::string_view symbol);

}  // namespace lamspec
