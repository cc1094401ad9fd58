// The reference line table against xraylib's own numbers, asked of the
// library here (Linux only: the Windows build has the table, not xraylib).
#include <gtest/gtest.h>
#include <xraylib.h>

#include <string>
#include <vector>

#include "model/reference_lines.h"

namespace lamspec {
namespace {

double Energy(int z, int line) {
  xrl_error* error = nullptr;
  const double e = LineEnergy(z, line, &error);
  EXPECT_EQ(error, nullptr) << "no energy for line " << line << " of Z " << z;
  if (error != nullptr) xrl_error_free(error);
  return e;
}

double Rate(int z, int line) {
  xrl_error* error = nullptr;
  const double r = RadRate(z, line, &error);
  EXPECT_EQ(error, nullptr) << "no rate for line " << line << " of Z " << z;
  if (error != nullptr) xrl_error_free(error);
  return r;
}

std::string Symbol(int z) {
  xrl_error* error = nullptr;
  char* s = AtomicNumberToSymbol(z, &error);
  if (error != nullptr) xrl_error_free(error);
  std::string symbol = s != nullptr ? s : "";
  xrlFree(s);
  return symbol;
}

// Each line's members in the table's order (strongest first), with their
// positions the line energies and their intensities the radiative rates
// relative to the first; the K-beta ratio the rate of KM3 over KL3's. The
// quotients are the same double operations as the generator's, so every
// number compares exactly.
TEST(ReferenceLinesFromXraylib, MembersAreXraylibsLines) {
  struct Case {
    std::string_view symbol;
    int z;
    std::vector<int> alpha, beta;
  };
  const std::vector<int> kAlpha = {KL3_LINE, KL2_LINE};
  const std::vector<int> kBeta13 = {KM3_LINE, KM2_LINE};
  const std::vector<int> kBeta = {KM3_LINE, KM2_LINE, KN3_LINE, KN2_LINE};
  const Case cases[] = {
      {"Mn", 25, kAlpha, kBeta13},  // no Kβ2 in xraylib below gallium
      {"Fe", 26, kAlpha, kBeta13}, {"Cu", 29, kAlpha, kBeta13}, {"Mo", 42, kAlpha, kBeta}, {"Ag", 47, kAlpha, kBeta},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol));
    const ElementLines* e = FindReferenceLines(c.symbol);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Z, c.z);
    EXPECT_EQ(e->Name(), c.symbol);
    EXPECT_EQ(e->PositionUnit, Unit::kKeV);
    const auto check = [&](const LineSet& line, const std::vector<int>& members) {
      ASSERT_EQ(line.Count, static_cast<int>(members.size()));
      const double strongest = Rate(c.z, members[0]);
      for (std::size_t k = 0; k < members.size(); ++k) {
        SCOPED_TRACE(members[k]);
        EXPECT_EQ(line.Members[k].Position, Energy(c.z, members[k]));
        EXPECT_EQ(line.Members[k].Relative, Rate(c.z, members[k]) / strongest);
      }
    };
    check(e->Alpha, c.alpha);
    check(e->Beta, c.beta);
    EXPECT_EQ(e->BetaRatio, Rate(c.z, KM3_LINE) / Rate(c.z, KL3_LINE));
  }
}

// Every element xraylib knows from aluminium to the last one it gives line
// energies for is in the table, under xraylib's symbol; the lighter ones,
// without a K-beta line, are not.
TEST(ReferenceLinesFromXraylib, EveryElementWithKBetaLines) {
  const std::span<const ElementLines> table = ReferenceLines();
  ASSERT_FALSE(table.empty());
  for (int z = 1; z <= 12; ++z) EXPECT_EQ(FindReferenceLines(Symbol(z)), nullptr) << Symbol(z);
  int z = 13;
  for (const ElementLines& e : table) {
    EXPECT_EQ(e.Z, z);
    EXPECT_EQ(e.Name(), Symbol(z));
    ++z;
  }
  xrl_error* error = nullptr;
  EXPECT_EQ(LineEnergy(z, KL3_LINE, &error), 0.0) << "xraylib gives K lines beyond the table's last element";
  if (error != nullptr) xrl_error_free(error);
  EXPECT_EQ(ReferenceLinesSource(), "xraylib " + std::to_string(XRAYLIB_MAJOR) + "." + std::to_string(XRAYLIB_MINOR) +
                                        "." + std::to_string(XRAYLIB_MICRO));
}

}  // namespace
}  // namespace lamspec
