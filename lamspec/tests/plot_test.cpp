#include "lamspec/plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "graphics/graph.h"
#include "model/grid.h"
#include "model/model.h"
#include "model/tests/fixtures.h"

namespace lamspec {
namespace {

using rt::Real6;

// Graphics on the memory screen.
void StartMemoryScreen() {
  ::setenv("GRAPH_DRIVER", "memory", 1);
  ::unsetenv("GRAPH_TRACE");
  ::unsetenv("GRAPH_SCREENSHOT");
  std::int16_t driver = 0, mode = 0;
  graph::InitGraph(driver, mode, "");
}

// Tests that draw: graphics on the memory screen for the whole suite.
class PlotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartMemoryScreen(); }
  static void TearDownTestSuite() { graph::CloseGraph(); }
};

TEST_F(PlotTest, GridIndexToColumn) {
  EXPECT_EQ(ToScreenX(std::int16_t{0}), 0);
  EXPECT_EQ(ToScreenX(std::int16_t{1000}), 639);
  EXPECT_EQ(ToScreenX(std::int16_t{450}), 288) << "287.55";
  EXPECT_EQ(ToScreenX(std::int16_t{1}), 1) << "0.639";
  EXPECT_EQ(ToScreenX(std::int16_t{500}), 320) << "319.5 goes to the even neighbour";
}

TEST_F(PlotTest, WavelengthToColumn) {
  struct Case {
    long double wavelength;
    int column;
  };
  const Case cases[] = {{1.0L, 0},     {2.2L, 639}, {1.54L, 288}, {1.3806L, 203},
                        {1.656L, 349}, {1.5L, 266}, {0.9L, -53},  {2.3L, 692}};
  for (const Case& c : cases) {
    EXPECT_EQ(ToScreenX(Real6::Store(c.wavelength)), c.column) << static_cast<double>(c.wavelength);
  }
}

TEST_F(PlotTest, IntensityToRow) {
  struct Case {
    long double intensity;
    int row;
  };
  const Case cases[] = {
      {0.0L, 479},
      {1000.0L, 99},
      {1105.37L, 59},
      {4.95L, 477},
      {-10.0L, 483},
      {1300.0L, -15},                                       // above the screen, clipped by the library
      {200000.0L, static_cast<std::int16_t>(479 - 76000)},  // the low 16 bits of the row
      {3e9L, static_cast<std::int16_t>(479 - 1140000000)},  // far above, yet within 32 bits
      {-3e9L, static_cast<std::int16_t>(479 + 1140000000)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToScreenY(Real6::Store(c.intensity)), c.row) << static_cast<double>(c.intensity);
  }
}

TEST_F(PlotTest, GridWavelengths) {
  const Real6 step = GridStep();
  EXPECT_EQ(step.Value(), Real6::Store(0.0012L).Value());
  EXPECT_EQ(GridWavelength(step, 0), 1.0);
  EXPECT_EQ(GridWavelength(step, 450), Real6::Store(step.Value() * 450 + 1.0L).ToDouble());
}

TEST_F(PlotTest, MarkerIsARadiusTwoCircleAtTheMappedPoint) {
  PlotMarker(Real6::Store(1.54L), Real6::Store(1000.0L), 12);
  EXPECT_EQ(graph::PixelAt(288 + 2, 99), 12);
  EXPECT_EQ(graph::PixelAt(288 - 2, 99), 12);
  EXPECT_EQ(graph::PixelAt(288, 99 + 2), 12);
  EXPECT_EQ(graph::PixelAt(288, 99), 0) << "an outline, not a disc";
}

TEST_F(PlotTest, ARowBeyondThirtyTwoBitsIsAnInvalidOperation) {
  EXPECT_EXIT(ToScreenY(Real6::Store(1e38L)), testing::ExitedWithCode(207), "");
}

// A component's curves as the synthesis takes them, point by point.
ComponentCurves CurvesOf(const LineComponent& c) {
  ComponentCurves curves{};
  StartCurves(curves);
  const Real6 step = GridStep();
  for (std::int16_t i = 0; i <= StepCount; ++i) {
    const Real6 x = Real6::Store(GridWavelength(step, i));
    AddCurvePoints(curves, i, {c.AlphaLineValue(x), c.BetaLineValue(x)});
  }
  return curves;
}

// A line's value taken into its curve as the rule says: a value beyond
// kSafeIntensity in magnitude (or a NaN) ends the kept rows; one within has
// the row of its value rounded to a 6-byte real.
void ReferenceCurvePoint(CurveRows& curve, std::int16_t i, long double v) {
  if (!curve.Kept) return;
  if (!(std::fabs(v) <= plot_rows::kSafeIntensity)) {
    curve.Kept = false;
    return;
  }
  curve.Row[i] = ToScreenY(Real6::Store(v));
}

// The curve's point for values on both sides of the ends of its quick
// rounding: 2^30 and the smallest 6-byte real, ties there and just off
// them, 0 and what cannot be stored.
TEST_F(PlotTest, CurvePointsAsTheRuleTakesThem) {
  const long double values[] = {
      1000.0L,
      -3.5L,
      1.0L + 0x1p-40L,
      1.0L + 0x1p-40L - 0x1p-63L,
      0x1p30L - 0x1p-10L,
      -(0x1p30L - 0x1p-10L),
      0x1p30L - 0x1p-11L,  // a tie that rounds up to 2^30
      0x1p30L - 0x1p-11L - 0x1p-33L,
      0x1p30L,
      -0x1p30L,
      0x1p30L + 0x1p-33L,  // beyond, though it rounds to 2^30
      0x1p30L + 1.0L,
      0x1p-128L,
      0x1p-128L - 0x1p-169L,
      0x1p-128L - 0x1p-168L,
      -0x1p-129L,
      0.0L,
      -0.0L,
      1e300L,
      INFINITY,
      NAN,
  };
  for (const long double v : values) {
    for (const bool kept : {true, false}) {
      CurveRows curve, expected;
      curve.Kept = expected.Kept = kept;
      curve.Row[7] = expected.Row[7] = 12345;
      AddCurvePoint(curve, 7, v);
      ReferenceCurvePoint(expected, 7, v);
      EXPECT_EQ(curve.Kept, expected.Kept) << static_cast<double>(v);
      if (expected.Kept) {
        EXPECT_EQ(curve.Row[7], expected.Row[7]) << static_cast<double>(v);
      }
    }
  }
}

// Every pixel of a fresh screen after drawing the component's curves.
std::vector<int> CurvePicture(const LineComponent& c, const ComponentCurves& curves) {
  StartMemoryScreen();
  GridColumns columns;
  for (std::int16_t i = 0; i <= StepCount; ++i) columns.Column[i] = ToScreenX(i);
  Plot(c, 14, columns, curves);
  std::vector<int> pixels;
  for (int y = 0; y <= graph::GetMaxY(); ++y) {
    for (int x = 0; x <= graph::GetMaxX(); ++x) pixels.push_back(graph::PixelAt(x, y));
  }
  return pixels;
}

TEST_F(PlotTest, CurvesFromTheirKeptRowsOrFromValuesComputedAnewAreTheSame) {
  LineComponent cu = testing_support::BuiltInRun()->TrueComponents.Items[1];
  const ComponentCurves kept = CurvesOf(cu);
  ASSERT_TRUE(kept.Alpha.Kept && kept.Beta.Kept);
  ComponentCurves anew = kept;
  anew.Alpha.Kept = anew.Beta.Kept = false;
  EXPECT_EQ(CurvePicture(cu, kept), CurvePicture(cu, anew));
  // A K-alpha line far above the screen: its rows are not kept (their 16
  // low bits wrap around), the K-beta line's are.
  cu.SetAlphaAmplitude(Real6::Store(2e9L));
  const ComponentCurves tall = CurvesOf(cu);
  EXPECT_FALSE(tall.Alpha.Kept);
  EXPECT_TRUE(tall.Beta.Kept);
  anew = tall;
  anew.Beta.Kept = false;
  EXPECT_EQ(CurvePicture(cu, tall), CurvePicture(cu, anew));
  // A row beyond 32 bits stops the program where the curve is drawn, not
  // where its values are taken.
  cu.SetAlphaAmplitude(Real6::Store(1e12L));
  const ComponentCurves too_tall = CurvesOf(cu);
  GridColumns columns{};
  EXPECT_EXIT(Plot(cu, 14, columns, too_tall), testing::ExitedWithCode(207), "");
}

}  // namespace
}  // namespace lamspec
