#include "lamspec/profiletable.h"

#include <gtest/gtest.h>

#include <array>

#include "lamspec/grid.h"
#include "lamspec/model.h"
#include "lamspec/tests/fixtures.h"

namespace lamspec {
namespace {

using rt::Real6;

class ProfileTableTest : public testing::Test {
 protected:
  void SetUp() override { testing_support::StartFreshModel(); }
  void TearDown() override { ComputeProfileConstant(); }

  // Every pair of a grid wavelength from grid point `first` on and a line
  // centre (the K-alpha and K-beta lines of the five elements) against the
  // direct computation. Each grid point's ten centres are looked up twice in
  // a row, so a small table both finds pairs again and loses them to others
  // landing on the same slot.
  template <int SlotBits>
  static void ExpectEveryPairAsComputed(ProfileTable<SlotBits>& table, std::int16_t first = 0) {
    std::array<Real6, 10> centres;
    for (int i = 1; i <= ElementCount; ++i) {
      centres[static_cast<std::size_t>(2 * i - 2)] = ElementTable[i].AlphaWavelength;
      centres[static_cast<std::size_t>(2 * i - 1)] = ElementTable[i].BetaWavelength;
    }
    ASSERT_EQ(ElementCount, 5);
    const Real6 step = GridStep();
    int wrong = 0;
    for (std::int16_t i = first; i <= StepCount; ++i) {
      const Real6 x = GridWavelength(step, i);
      for (int round = 0; round < 2; ++round) {
        for (const Real6 centre : centres) {
          const double direct = LineProfileDouble(static_cast<double>(static_cast<long double>(x) - centre));
          const double remembered = table.At(x, centre);
          if (remembered == direct) continue;
          if (++wrong == 1) {
            ADD_FAILURE() << "slots " << table.kSlots << ", grid point " << i << ", centre "
                          << static_cast<double>(centre) << ": " << remembered << " instead of " << direct;
          }
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "slots " << table.kSlots;
  }
};

TEST_F(ProfileTableTest, TinyTablesGiveTheComputedProfileOfEveryPair) {
  ProfileTable<2> four;
  ExpectEveryPairAsComputed(four);
  ProfileTable<3> eight;
  ExpectEveryPairAsComputed(eight);
}

TEST_F(ProfileTableTest, ForgetDropsTheValuesOfTheOldProfileConstant) {
  ProfileTable<3> table;
  ExpectEveryPairAsComputed(table);  // leaves pairs of the last grid point in the table
  ProfileConstant = Real6::Store(400.0L);  // lines twice as wide
  table.Forget();
  ExpectEveryPairAsComputed(table, StepCount);
}

}  // namespace
}  // namespace lamspec
