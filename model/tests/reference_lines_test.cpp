// The reference line table as the programs carry it: its form, and the
// lookup by symbol. (Its numbers against xraylib's own are
// reference_lines_xraylib_test.cpp.)
#include "model/reference_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace lamspec {
namespace {

// Every entry: a K-alpha and a K-beta line of 1 to 4 members in keV, the
// first the strongest (relative intensity 1) and the others weaker; a
// K-beta line above the K-alpha line in energy and weaker than it; the
// elements in the order of the atomic number, from aluminium on.
TEST(ReferenceLines, EveryEntryIsAWellFormedKSeries) {
  const std::span<const ElementLines> table = ReferenceLines();
  ASSERT_FALSE(table.empty());
  EXPECT_EQ(table.front().Name(), "Al");
  int previous_z = 12;
  for (const ElementLines& e : table) {
    SCOPED_TRACE(std::string(e.Name()));
    EXPECT_GT(e.Z, previous_z);
    previous_z = e.Z;
    EXPECT_TRUE(e.Name().size() == 1 || e.Name().size() == 2);
    EXPECT_EQ(e.PositionUnit, Unit::kKeV);
    for (const LineSet* line : {&e.Alpha, &e.Beta}) {
      ASSERT_GE(line->Count, 1);
      ASSERT_LE(line->Count, kMaxMembers);
      EXPECT_EQ(line->Members[0].Relative, 1.0);
      for (int k = 0; k < line->Count; ++k) {
        EXPECT_GT(line->Members[k].Position, 0.0);
        EXPECT_GT(line->Members[k].Relative, 0.0);
        if (k > 0) {
          EXPECT_LE(line->Members[k].Relative, line->Members[k - 1].Relative);
        }
      }
    }
    EXPECT_GT(e.Beta.Members[0].Position, e.Alpha.Members[0].Position);
    EXPECT_GT(e.BetaRatio, 0.0);
    EXPECT_LT(e.BetaRatio, 1.0);
  }
  EXPECT_EQ(ReferenceLinesSource().substr(0, 8), "xraylib ");
}

// Symbols are found whatever the case of their Latin letters; nothing else
// is folded or trimmed. Elements below aluminium have no K-beta line in the
// data and are not found.
TEST(ReferenceLines, FoundBySymbol) {
  struct Case {
    std::string_view symbol;
    int z;  // 0: not found
  };
  const Case cases[] = {
      {"Fe", 26}, {"fe", 26}, {"FE", 26}, {"fE", 26},  {"Al", 13}, {"K", 19}, {"k", 19},        {"Mn", 25}, {"Cu", 29},
      {"Mo", 42}, {"Ag", 47}, {"U", 92},  {"Rf", 104}, {"Mg", 0},  {"Na", 0}, {"O", 0},         {"H", 0},   {"C", 0},
      {"Fe ", 0}, {" Fe", 0}, {"F", 0},   {"Fee", 0},  {"", 0},    {"Xx", 0}, {"F\xC3\xA9", 0},  // "Fé"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol));
    const ElementLines* found = FindReferenceLines(c.symbol);
    if (c.z == 0) {
      EXPECT_EQ(found, nullptr);
      continue;
    }
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Z, c.z);
  }
}

}  // namespace
}  // namespace lamspec
