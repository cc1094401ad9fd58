#include "lamspec/measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "graphics/graph.h"
#include "lamspec/model.h"
#include "lamspec/resultfiles.h"
#include "lamspec/tests/fixtures.h"
#include "testsupport/process.h"

namespace lamspec {
namespace {

using rt::Real6;

class MeasureTest : public testing_support::DrawingTest {
 protected:
  void SetUp() override {
    testing_support::StartFreshModel();
    path_ = dir_ / "model2.dat";
    ASSERT_EQ(MeasuredFile.Create(path_.c_str()), 0);
  }

  std::string CloseAndRead() {
    EXPECT_EQ(MeasuredFile.Close(), 0);
    return testsupport::ReadFile(path_);
  }
  testsupport::TempDir dir_;
  std::string path_;
};

TEST_F(MeasureTest, FirstDrawsOfTheGenerator) {
  EXPECT_EQ(RandomUniform(), (2147483648.0L + 1.0L) / 4294967296.0L);
  EXPECT_EQ(RandomState, 1u);
  EXPECT_NEAR(static_cast<double>(RandomUniform()), 0.5313799, 5e-8);
  EXPECT_EQ(RandomState, 134775814u);
  EXPECT_NEAR(static_cast<double>(RandomUniform()), 0.3610485, 5e-8);
  RandomState = 0x7FFFFFFFu;
  const long double r = RandomUniform();
  EXPECT_GE(r, 0.0L);
  EXPECT_LT(r, 1.0L);
}

TEST_F(MeasureTest, TenPointsAroundEachLineInOrder) {
  MeasureAroundLine(FittedComponents.Items[1].GetAlphaWavelength());
  ASSERT_EQ(MeasuredPoints.Count, 10);
  const long double h = Real6::Store(0.05L / std::sqrt(11.0L)).Value();
  EXPECT_NEAR(static_cast<double>(h), 0.0150756, 5e-8);
  const int offsets[] = {-5, -4, -3, -2, -1, 1, 2, 3, 4, 5};
  for (int k = 1; k <= 10; ++k) {
    EXPECT_EQ(MeasuredPoints.X[k].Value(),
              Real6::Store(Real6::Store(1.54L).Value() + h * offsets[k - 1]).Value());
  }
  EXPECT_NEAR(static_cast<double>(MeasuredPoints.X[1].Value()), 1.46462, 5e-6);
  MeasureAroundLine(FittedComponents.Items[2].GetAlphaWavelength());
  ASSERT_EQ(MeasuredPoints.Count, 20);

  const std::string text = CloseAndRead();
  ASSERT_EQ(text.size(), 20u * 21);
  EXPECT_EQ(text.substr(0, 3 * 21),
            " 1.46462    198.754\r\n"
            " 1.47970    298.295\r\n"
            " 1.49477    461.416\r\n");
  EXPECT_EQ(text.substr(10 * 21, 21), " 1.58062    392.717\r\n");
  EXPECT_EQ(text.substr(19 * 21, 21), " 1.73138    115.441\r\n");
}

TEST_F(MeasureTest, AFullPointSetTakesNoMorePoints) {
  MeasuredPoints.Count = MaxMeasuredPoints - 4;
  MeasureAroundLine(Real6::Store(1.54L));
  EXPECT_EQ(MeasuredPoints.Count, MaxMeasuredPoints);
  EXPECT_EQ(CloseAndRead().size(), 4u * 21) << "only the stored points are written";
}

}  // namespace
}  // namespace lamspec
