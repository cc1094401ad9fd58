/*
 * Checks the noise generator and the measuring of points around a line. The generator tests fix
 * the first draws and tie JumpAhead to repeated stepping; the measuring tests then use JumpAhead
 * to count draws. Measurements append to the run's point set and advance its generator state, so
 * the intensities depend on the order of the calls.
 */
#include "model/measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "model/run.h"
#include "model/tests/fixtures.h"

namespace lamspec {
namespace {

using rt::Real6;

class MeasureTest : public testing::Test {
 protected:
  // The line's position is read from the fitted list, while the spectrum passed in is the true
  // one. Returns how many points were added.
  int MeasureAround(int item) {
    return MeasureAroundLine(run_->TrueComponents, run_->FittedComponents.Items[item].GetAlphaWavelength(),
                             run_->MeasuredPoints, run_->RandomState);
  }

  std::unique_ptr<lamspec::Run> run_ = testing_support::BuiltInRun();
};

TEST(RandomUniform, FirstDrawsOfTheGenerator) {
  std::uint32_t state = 0;
  // State 0 steps to 1, and the draw is the new state over 2^32 plus one half, wrapped into [0,
  // 1).
  EXPECT_EQ(RandomUniform(state), (2147483648.0L + 1.0L) / 4294967296.0L);
  EXPECT_EQ(state, 1u);
  EXPECT_NEAR(static_cast<double>(RandomUniform(state)), 0.5313799, 5e-8);
  EXPECT_EQ(state, 134775814u);
  EXPECT_NEAR(static_cast<double>(RandomUniform(state)), 0.3610485, 5e-8);
  state = 0x7FFFFFFFu;
  const long double r = RandomUniform(state);
  EXPECT_GE(r, 0.0L);
  EXPECT_LT(r, 1.0L);
}

// Jumping ahead gives the state that stepping one draw at a time reaches.
TEST(RandomUniform, JumpingAheadEqualsSteppingOneByOne) {
  for (const std::uint32_t seed : {0u, 1u, 7u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
    std::uint32_t stepped = seed;
    for (std::uint64_t steps = 0; steps <= 70000; ++steps) {
      // Compares before stepping, so steps = 0 checks that no jump leaves the seed unchanged.
      if (steps % 997 == 0 || steps < 64) {
        ASSERT_EQ(JumpAhead(seed, steps), stepped) << seed << " " << steps;
      }
      RandomUniform(stepped);
    }
    // The period is 2^32 draws: a whole period comes back to the start.
    EXPECT_EQ(JumpAhead(seed, std::uint64_t{1} << 32), seed);
    EXPECT_EQ(JumpAhead(seed, (std::uint64_t{1} << 32) + 5), JumpAhead(seed, 5));
  }
}

TEST_F(MeasureTest, TenPointsAroundEachLineInOrder) {
  EXPECT_EQ(MeasureAround(1), 10);
  ASSERT_EQ(run_->MeasuredPoints.Count, 10);
  const long double h = Real6::Store(0.05L / std::sqrt(11.0L)).Value();
  EXPECT_NEAR(static_cast<double>(h), 0.0150756, 5e-8);
  // No offset 0: the centre itself is not measured. The first point lies at about 1.54 - 5 *
  // 0.0150756 = 1.46462.
  const int offsets[] = {-5, -4, -3, -2, -1, 1, 2, 3, 4, 5};
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(run_->MeasuredPoints.X(k).Value(),
              Real6::Store(Real6::Store(1.54L).Value() + h * offsets[k - 1]).Value());
  }
  // The second line's points follow as 11 to 20, continuing the same draw sequence.
  EXPECT_EQ(MeasureAround(2), 10);
  ASSERT_EQ(run_->MeasuredPoints.Count, 20);
  EXPECT_EQ(run_->RandomState, JumpAhead(0, 20)) << "one draw per point";

  // The intensities model2.dat shows with three decimals.
  const struct {
    int point;
    double intensity;
  } shown[] = {{1, 198.754}, {2, 298.295}, {3, 461.416}, {11, 392.717}, {20, 115.441}};
  for (const auto& s : shown) {
    EXPECT_NEAR(run_->MeasuredPoints.Y(s.point).ToDouble(), s.intensity, 5e-4) << s.point;
  }
}

TEST_F(MeasureTest, AFullPointSetTakesNoMorePoints) {
  // Leaves four free places, so only four of the ten points fit.
  run_->MeasuredPoints.Count = MaxMeasuredPoints - 4;
  EXPECT_EQ(MeasureAround(1), 4);
  EXPECT_EQ(run_->MeasuredPoints.Count, MaxMeasuredPoints);
  EXPECT_EQ(run_->RandomState, JumpAhead(0, 4)) << "a point not taken takes no draw";
}

}  // namespace
}  // namespace lamspec
