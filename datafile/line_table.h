// The line table of one's own: the elements a run may name, each with its
// K-alpha and K-beta line as multiplets at positions in Å or keV, read from
// a plain-text file into the model's entries (model/line_table.h).
//
// The format (README.md in this folder tells it for users):
//
//   # comment
//   unit A                         (or unit Å, unit keV: once, before the first element)
//   element Cu
//   alpha 1.54056 1   1.54439 0.5
//   beta 1.39222 1
//   beta_ratio 0.2
//
// - a keyword a line, then its values, separated by blanks or tabs;
// - `element SYMBOL` (one or two Latin letters, each symbol once whatever
//   its case) starts an element; its `alpha`, `beta` and `beta_ratio`
//   lines follow, once each, in any order;
// - `alpha` and `beta` take 1 to 4 members, each a position above 0 and an
//   intensity relative to the line's strongest member, above 0 and at most
//   1; the first member is the strongest, relative intensity 1;
// - `beta_ratio`: the K-beta line's amplitude over the K-alpha line's in a
//   simulated spectrum, above 0 and at most 1;
// - 1 to 10 elements (lamspec::kListCapacity);
// - comments, blank lines, line ends, the byte-order mark and every number
//   as in the points file (datafile.h): read as the string library's
//   `readr` reads it, kept as a 6-byte real and widened to a double.
//
// The reader stops at the first fault, which comes back as a ReadError
// naming the file and the line, as the points file's reader does.
#pragma once

#include <string_view>
#include <vector>

#include "datafile/datafile.h"
#include "model/line_table.h"
#include "model/model.h"

namespace datafile {

// The most elements a table holds: as many as a run takes.
inline constexpr int kMaxTableElements = lamspec::kListCapacity;

// Reads the whole input as a line table into `table`, in file order.
// `name` is the name the user gave ("-" for standard input), for the
// messages. On a fault `table` is empty.
[[nodiscard]] ReadError ReadLineTable(ByteSource& source, std::string_view name,
                                      std::vector<lamspec::ElementLines>& table);

// Opens the file the user named ("-" is standard input), reads it as a line
// table and closes it.
[[nodiscard]] ReadError LoadLineTable(const char* name, std::vector<lamspec::ElementLines>& table);

}  // namespace datafile
