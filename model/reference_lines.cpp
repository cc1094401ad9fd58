// The lookup in the reference line table; the table itself is made when the
// program is built (reference_lines_table.cpp, from model/tools/linegen.cpp).
#include "model/reference_lines.h"

namespace lamspec {

const ElementLines* FindReferenceLines(std::string_view symbol) {
  for (const ElementLines& e : ReferenceLines()) {
    if (SameSymbol(e.Name(), symbol)) return &e;
  }
  return nullptr;
}

}  // namespace lamspec
