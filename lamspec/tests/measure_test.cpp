/*
 * Checks the random generator and the sampling of points around a line against exact values. Each
 * fixture test starts from a fresh built-in run whose random state is 0. A measurement appends to
 * the run's points and advances that state, so the order of calls decides where points are stored
 * and which draws they get. JumpAhead, itself checked against single draws, then tells how many
 * draws a measurement used.
 */
#include "lamspec/measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "lamspec/resultfiles.h"
#include "lamspec/run.h"
#include "lamspec/tests/fixtures.h"
#include "testsupport/process.h"

namespace lamspec {
namespace {

using rt::Real6;

class MeasureTest : public testing::Test {
 protected:
  // The points as model2.dat rows.
  std::string Rows() {
    const testsupport::TempDir dir;
    const std::string path = dir / "model2.dat";
    rt::TextFile file;
    EXPECT_FALSE(file.Create(path.c_str()));
    for (int k = 1; k <= run_->MeasuredPoints.Count; ++k)
      WritePointRow(file, run_->MeasuredPoints.X[k], run_->MeasuredPoints.Y[k]);
    EXPECT_FALSE(file.Close());
    return testsupport::ReadFile(path);
  }
  // Takes the line's position from the fitted list, with items counted from 1, but the intensities
  // from the true components. Returns the number of points added.
  int MeasureAround(int item) {
    return MeasureAroundLine(run_->TrueComponents, run_->FittedComponents.Items[item].GetAlphaWavelength(),
                             run_->MeasuredPoints, run_->RandomState);
  }

  std::unique_ptr<lamspec::Run> run_ = testing_support::BuiltInRun();
};

TEST(RandomUniform, FirstDrawsOfTheGenerator) {
  // The states 0, 1, 134775814 follow state * 134775813 + 1 modulo 2^32. The draw is the new state
  // plus 2^31, modulo 2^32, over 2^32: 134775814 gives 0.0313799 + 0.5.
  std::uint32_t state = 0;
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
      // Compared before the draw, so `stepped` is exactly `steps` draws from the seed here.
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
  // The line's centre, offset 0, gets no point. The first x is 1.54 - 5 * 0.0150756 = 1.46462.
  const int offsets[] = {-5, -4, -3, -2, -1, 1, 2, 3, 4, 5};
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(run_->MeasuredPoints.X[k].Value(),
              Real6::Store(Real6::Store(1.54L).Value() + h * offsets[k - 1]).Value());
  }
  EXPECT_EQ(MeasureAround(2), 10);
  ASSERT_EQ(run_->MeasuredPoints.Count, 20);
  EXPECT_EQ(run_->RandomState, JumpAhead(0, 20)) << "one draw per point";

  const std::string text = Rows();
  // A row is 21 bytes: 8 for x, 11 for y, then CR LF.
  ASSERT_EQ(text.size(), 20u * 21);
  EXPECT_EQ(text.substr(0, 3 * 21),
            " 1.46462    198.754\r\n"
            " 1.47970    298.295\r\n"
            " 1.49477    461.416\r\n");
  EXPECT_EQ(text.substr(10 * 21, 21), " 1.58062    392.717\r\n");
  EXPECT_EQ(text.substr(19 * 21, 21), " 1.73138    115.441\r\n");
}

TEST_F(MeasureTest, AFullPointSetTakesNoMorePoints) {
  // Raising the count alone leaves four free places for a measurement that would add ten.
  run_->MeasuredPoints.Count = MaxMeasuredPoints - 4;
  EXPECT_EQ(MeasureAround(1), 4);
  EXPECT_EQ(run_->MeasuredPoints.Count, MaxMeasuredPoints);
  EXPECT_EQ(run_->RandomState, JumpAhead(0, 4)) << "a point not taken takes no draw";
}

}  // namespace
}  // namespace lamspec
