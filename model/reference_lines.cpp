// The lookup in the reference line table; the table itself is made when the
// program is built (reference_lines_table.cpp, from model/tools/linegen.cpp).
#include "model/reference_lines.h"

namespace lamspec {
namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameSymbol(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (Upper(a[k]) != Upper(b[k])) return false;
  }
  return true;
}

}  // namespace

const ElementLines* FindReferenceLines(std::string_view symbol) {
  for (const ElementLines& e : ReferenceLines()) {
    if (SameSymbol(e.Name(), symbol)) return &e;
  }
  return nullptr;
}

}  // namespace lamspec
