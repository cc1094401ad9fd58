#include "model/model.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>

#include "model/line_model.h"
#include "model/synthesis.h"
#include "model/tests/fixtures.h"

namespace lamspec {
namespace {

long double R6(long double v) { return Real6::Store(v).Value(); }

// A run's model as start-up leaves it.
class ModelTest : public testing::Test {
 protected:
  std::unique_ptr<lamspec::Run> run_ = testing_support::BuiltInRun();
  ComponentList& TrueComponents = run_->TrueComponents;
  ComponentList& FittedComponents = run_->FittedComponents;
  const ElementTable& Table = run_->ElementTable;
};

TEST(ModelConstants, ProfileConstantIsExactly1600) {
  EXPECT_EQ(ProfileConstant.Value(), 1600.0L);
  // The same formula at run time, for a width that is not a constant here.
  volatile long double width = LineWidth.Value();
  EXPECT_EQ(ProfileConstantOf(Real6::Store(width)).Value(), 1600.0L);
}

TEST_F(ModelTest, LineProfile) {
  EXPECT_EQ(LineProfile(Real6::Store(0.0L)).Value(), 1.0L);
  EXPECT_NEAR(static_cast<double>(LineProfile(Real6::Store(0.025L)).Value()), 0.5, 1e-11);
  EXPECT_EQ(LineProfile(Real6::Store(0.025L)).Value(), LineProfile(Real6::Store(-0.025L)).Value());
  EXPECT_EQ(LineProfile(Real6::Store(0.5L)).Value(), R6(static_cast<double>(1.0L / 401.0L)));
  EXPECT_EQ(LineProfileDouble(0.0), 1.0);
  // The denominator guard: a zero denominator is not divided by.
  EXPECT_EQ(ProfileAt(1.0, 0.0, -1.0L), 0.0) << "a zero denominator is returned as is";
}

TEST_F(ModelTest, StartUpContent) {
  ASSERT_EQ(Table.ElementCount, 5);
  const char* symbols[] = {"", "Cu", "Ni", "Fe", "Zn", "Co"};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(Table.Rows[i].Symbol, ShortStr(symbols[i]));
  EXPECT_EQ(Table.Rows[1].BetaWavelength.Value(), R6(1.3806L));
  EXPECT_EQ(Table.Rows[3].AlphaWavelength.Value(), R6(1.936L));
  for (const ComponentList* list : {&TrueComponents, &FittedComponents}) {
    ASSERT_EQ(list->Count, 2);
    EXPECT_EQ(list->Items[1].Symbol, ShortStr("Cu"));
    EXPECT_EQ(list->Items[2].Symbol, ShortStr("Ni"));
    EXPECT_EQ(list->Items[2].AlphaWavelength.Value(), R6(1.656L));
    EXPECT_EQ(list->Items[2].BetaWavelength.Value(), R6(1.5L));
  }
  EXPECT_EQ(TrueComponents.Items[1].Amplitude.Value(), 1000.0L);
  EXPECT_EQ(TrueComponents.Items[1].BetaAmplitude.Value(), R6(1000.0L * R6(0.2L)));
  EXPECT_EQ(FittedComponents.Items[2].AlphaAmplitude.Value(), 10.0L);
  EXPECT_EQ(FittedComponents.Items[2].BetaAmplitude.Value(), R6(10.0L * R6(0.2L)));
}

// The table's decimal constants must not fall on a halfway point between two
// 6-byte reals once read as extended values, or rounding them twice could
// miss the 6-byte real nearest to the decimal.
TEST(ModelConstants, ExtendedLiteralsRoundToTheNearestReal6) {
  for (long double v :
       {1.54L, 1.3806L, 0.2L, 1.656L, 1.5L, 1.936L, 1.757L, 1.435L, 1.295L, 1.789L, 1.621L, 0.05L, 0.38L}) {
    std::uint64_t significand = 0;
    std::memcpy(&significand, &v, 8);
    EXPECT_NE(significand & 0xFFFFFF, 0x800000u) << static_cast<double>(v);
  }
}

TEST_F(ModelTest, LookupByTheFirstTwoCharactersIgnoringLatinCase) {
  struct Case {
    const char* symbol;
    long double alpha;  // 0 when nothing matches
  };
  const Case cases[] = {
      {"cu", 1.54L}, {"cU", 1.54L}, {"Nickel", 1.656L}, {"NIx", 1.656L}, {"co", 1.789L},
      {"", 0},       {"C", 0},      {"Ag", 0},          {"Zz", 0},
  };
  for (const Case& c : cases) {
    ComponentList list{};
    list.Init();
    list.Add(Table, c.symbol, Real6::Store(1000.0L));
    ASSERT_EQ(list.Count, 1);
    const LineComponent& item = list.Items[1];
    EXPECT_EQ(item.Symbol, ShortStr(c.symbol).Sub(1, 2)) << c.symbol;
    EXPECT_EQ(item.AlphaWavelength.Value(), R6(c.alpha)) << c.symbol;
    const long double amplitude = c.alpha == 0 ? 0.0L : 1000.0L;
    EXPECT_EQ(item.Amplitude.Value(), amplitude) << c.symbol;
    EXPECT_EQ(item.Value(Real6::Store(1.54L)).Value() == 0.0L, c.alpha == 0) << c.symbol;
  }
}

TEST_F(ModelTest, NothingMatchesBeforeTheTableIsFilled) {
  const ElementTable empty_table{};
  ComponentList list{};
  list.Init();
  list.Add(empty_table, "Cu", Real6::Store(1000.0L));
  EXPECT_EQ(list.Count, 1);
  EXPECT_TRUE(list.Items[1].Amplitude.IsZero());
  EXPECT_TRUE(list.Spectrum(Real6::Store(1.54L)).IsZero());
}

TEST_F(ModelTest, AFullListIgnoresFurtherItems) {
  ComponentList list{};
  list.Init();
  for (int i = 0; i < 12; ++i) list.Add(Table, "Fe", Real6::Store(i + 1.0L));
  EXPECT_EQ(list.Count, kListCapacity);
  EXPECT_EQ(list.Items[10].Amplitude.Value(), 10.0L);
}

TEST_F(ModelTest, AmplitudeSetters) {
  LineComponent c = TrueComponents.Items[1];
  c.SetAlphaAmplitude(Real6::Store(-3.5L));
  EXPECT_EQ(c.Amplitude.Value(), -3.5L);
  EXPECT_EQ(c.AlphaAmplitude.Value(), -3.5L);
  EXPECT_EQ(c.BetaAmplitude.Value(), R6(200.0L));
  c.SetBetaAmplitude(Real6::Store(7.0L));
  EXPECT_EQ(c.BetaAmplitude.Value(), 7.0L);
  EXPECT_EQ(c.Amplitude.Value(), -3.5L);
}

double Near2(long double v) { return std::round(static_cast<double>(v) * 100.0) / 100.0; }

TEST_F(ModelTest, SpectrumOfTheBuiltInModel) {
  const Real6 x = Real6::Store(1.54L);
  EXPECT_EQ(Near2(TrueComponents.Items[1].Value(x)), 1004.80);
  EXPECT_EQ(Near2(TrueComponents.Items[2].Value(x)), 100.57);
  EXPECT_EQ(Near2(TrueComponents.Spectrum(x)), 1105.37);
  EXPECT_EQ(Near2(TrueComponents.Spectrum(Real6::Store(1.0L))), 4.95);
  EXPECT_EQ(Near2(TrueComponents.Spectrum(Real6::Store(2.2L))), 3.98);
  EXPECT_EQ(Near2(FittedComponents.Spectrum(x)), 11.05) << "linear in the amplitudes";
  EXPECT_EQ(ComponentList{}.Spectrum(x).Value(), 0.0L);
  // The sum: Real6 values added into a double, stored once at the end.
  const double sum = static_cast<double>(static_cast<long double>(TrueComponents.Items[1].Value(x)) + 0.0);
  EXPECT_EQ(TrueComponents.Spectrum(x).Value(),
            R6(static_cast<double>(static_cast<long double>(TrueComponents.Items[2].Value(x)) + sum)));
}

TEST_F(ModelTest, EstimateFromTheTrueSpectrum) {
  FittedComponents.EstimateFrom(TrueComponents);
  const double expected[][2] = {{1105.37, 240.58}, {1051.03, 514.34}};
  for (int i = 1; i <= 2; ++i) {
    const LineComponent& c = FittedComponents.Items[i];
    EXPECT_EQ(Near2(c.AlphaAmplitude), expected[i - 1][0]);
    EXPECT_EQ(Near2(c.BetaAmplitude), expected[i - 1][1]);
    EXPECT_EQ(c.Amplitude.ToBytes(), c.AlphaAmplitude.ToBytes());
  }
  EXPECT_EQ(TrueComponents.Items[1].Amplitude.Value(), 1000.0L) << "the reference is unchanged";
}

TEST_F(ModelTest, EstimateEdgeCases) {
  // A list that is its own reference reads the amplitudes it held at the call.
  ComponentList self = TrueComponents;
  self.EstimateFrom(self);
  ComponentList expected = FittedComponents;
  expected.EstimateFrom(TrueComponents);
  EXPECT_EQ(self.Items[2].AlphaAmplitude.ToBytes(), expected.Items[2].AlphaAmplitude.ToBytes());
  EXPECT_EQ(self.Items[2].BetaAmplitude.ToBytes(), expected.Items[2].BetaAmplitude.ToBytes());

  ComponentList empty{};
  empty.Init();
  FittedComponents.EstimateFrom(empty);
  EXPECT_TRUE(FittedComponents.Items[1].Amplitude.IsZero());
  EXPECT_TRUE(FittedComponents.Items[2].BetaAmplitude.IsZero());

  const ComponentList before = empty;
  empty.EstimateFrom(TrueComponents);
  EXPECT_EQ(empty.Count, 0);
  EXPECT_EQ(std::memcmp(&empty, &before, sizeof empty), 0);
}

// A fit of one's own points starts each line at the intensity of the point
// nearest to it; of points at equal distances, the first one in the file.
TEST_F(ModelTest, EstimateFromPointsTakesTheFirstOfEqualDistances) {
  auto points = std::make_unique<MeasuredPointSet>();
  const struct {
    long double x, y;
  } file[] = {{1.30L, 7.0L}, {1.54L, 100.0L}, {1.54L, 200.0L}, {1.50L, 300.0L}, {1.50L, 400.0L}};
  for (const auto& p : file) {
    ++points->Count;
    points->X(points->Count) = Real6::Store(p.x);
    points->Y(points->Count) = Real6::Store(p.y);
  }
  EstimateFromPoints(FittedComponents, *points);
  EXPECT_EQ(FittedComponents.Items[1].AlphaAmplitude.ToDouble(), 100.0) << "Cu K-alpha at 1.54: the first of two";
  EXPECT_EQ(FittedComponents.Items[1].BetaAmplitude.ToDouble(), 7.0) << "Cu K-beta at 1.3806: 1.30 is nearest";
  EXPECT_EQ(FittedComponents.Items[2].BetaAmplitude.ToDouble(), 300.0) << "Ni K-beta at 1.5: the first of two";
  EXPECT_EQ(FittedComponents.Items[2].AlphaAmplitude.ToDouble(), 100.0) << "Ni K-alpha at 1.656: 1.54 is nearest";

  const ComponentList before = FittedComponents;
  points->Count = 0;
  EstimateFromPoints(FittedComponents, *points);
  EXPECT_EQ(std::memcmp(&FittedComponents, &before, sizeof before), 0) << "without points the amplitudes stay";
}

// Every grid point of the synthesis' loop against its point-by-point form,
// bit for bit.
void ExpectLoopAsAt(const ComponentList& list, int trial) {
  const SpectrumSynthesis synthesis(list);
  std::int16_t next = 0;
  synthesis.ForEach([&](std::int16_t i, const GridPoint& point) {
    ASSERT_EQ(i, next++);
    const GridPoint expected = synthesis.At(i);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(point.X), std::bit_cast<std::uint64_t>(expected.X)) << i;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(point.Spectrum), std::bit_cast<std::uint64_t>(expected.Spectrum))
        << "trial " << trial << ", grid point " << i;
    for (int c = 1; c <= list.Count; ++c) {
      ASSERT_EQ(std::memcmp(&point.Values.Items[c].Alpha, &expected.Values.Items[c].Alpha, 10), 0) << i << " " << c;
      ASSERT_EQ(std::memcmp(&point.Values.Items[c].Beta, &expected.Values.Items[c].Beta, 10), 0) << i << " " << c;
    }
  });
  EXPECT_EQ(next, StepCount + 1);
}

// The synthesis' loop for the built-in line shape against its point-by-point
// form: lists of every count, amplitudes from tiny to near the largest that
// the spectrum can hold, of either sign, lines on and far off the grid, all
// from 1 Å up to 2 Å or not, with and without a background.
TEST(SpectrumSynthesisLoop, GivesEveryGridPointAsAtGivesIt) {
  std::mt19937_64 random(20270105);
  const auto uniform = [&](double low, double high) {
    return std::uniform_real_distribution<double>(low, high)(random);
  };
  Background background;
  background.Terms = 3;
  background.Low = 1.0;
  background.High = 2.2;
  background.C[0] = 12.5;
  background.C[1] = -3.25;
  background.C[2] = 0.75;
  for (int trial = 0; trial < 60; ++trial) {
    ComponentList list;
    list.Count = static_cast<std::int16_t>(1 + trial % kListCapacity);
    list.Extra = trial % 3 == 2 ? &background : nullptr;
    for (int i = 1; i <= list.Count; ++i) {
      LineComponent& c = list.Items[i];
      const double scale = std::pow(10.0, uniform(-3.0, trial % 5 == 4 ? 36.0 : 4.0));
      c.SetAlphaAmplitude(Real6::Store(scale * uniform(-0.2, 1.0)));
      c.SetBetaAmplitude(Real6::Store(scale * uniform(-0.2, 1.0)));
      if (trial % 4 == 1) {
        c.AlphaWavelength = Real6::Store(uniform(1.0, 2.0));
        c.BetaWavelength = Real6::Store(uniform(1.0, 2.0));
      } else {
        c.AlphaWavelength = Real6::Store(uniform(trial % 7 == 6 ? -50.0 : 0.8, trial % 7 == 6 ? 50.0 : 2.4));
        c.BetaWavelength = Real6::Store(static_cast<long double>(c.AlphaWavelength) - uniform(0.0, 0.2));
      }
    }
    ExpectLoopAsAt(list, trial);
  }
}

// Lines and amplitudes at the edges of what the loop takes: lines from 1 Å
// up to 2 Å, where the distances are exact, and within 2^20 of 0, where
// they round into the range; lines on grid points, whose distance there is
// 0; amplitudes of 0 and from 2^-60 to 2^100, whose values round into the
// range; and lines and amplitudes just beyond, which the loop checks or the
// point-by-point form takes.
TEST(SpectrumSynthesisLoop, LinesAtTheEdgesOfTheLoop) {
  const Real6 step = GridStep();
  const double on_grid = GridWavelength(step, 450);
  const double below_two = 2.0 - 0x1p-39;
  const double list_centres[][4] = {
      {1.0, below_two, on_grid, 1.5},    {1.0, 2.0, on_grid, GridWavelength(step, 1000)},
      {1.0 - 0x1p-40, 1.2, 1.3, 1.4},    {1.0, 1.2, 0x1p20, -0x1p20},
      {0x1p20 + 0x1p-19, 1.2, 1.3, 1.4}, {0x1p-128, -0x1p-128, 0.5, 0.5 - 0x1p-41},
      {-1e30, 1e30, 1.2, 1.3},
  };
  const double list_amplitudes[][4] = {
      {1000.0, 200.0, 500.0, 100.0},  {0x1p-60, 0.0, 0.0, 0x1p100},   {0x1p-60 - 0x1p-100, 1.0, 1.0, 1.0},
      {0x1p-125, 0x1p-125, 1.0, 1.0}, {0x1p-125, 0x1p-125, 0.0, 0.0}, {0x1p100 + 0x1p61, 1.0, 1.0, 1.0},
      {1e37, 1e37, 1e37, 1e37},       {-1.0, 2.0, 1.0, 1.0},
  };
  int trial = 0;
  for (const auto& centres : list_centres) {
    for (const auto& amplitudes : list_amplitudes) {
      ComponentList list;
      list.Count = 2;
      for (int i = 1; i <= 2; ++i) {
        LineComponent& c = list.Items[i];
        c.SetAlphaAmplitude(Real6::Store(amplitudes[2 * i - 2]));
        c.SetBetaAmplitude(Real6::Store(amplitudes[2 * i - 1]));
        c.AlphaWavelength = Real6::Store(centres[2 * i - 2]);
        c.BetaWavelength = Real6::Store(centres[2 * i - 1]);
      }
      ExpectLoopAsAt(list, trial++);
    }
  }
  // A component value beyond the largest 6-byte real stops the program in
  // the loop as at its point.
  ComponentList list;
  list.Count = 1;
  list.Items[1].SetAlphaAmplitude(Real6::Store(1e38L));
  list.Items[1].SetBetaAmplitude(Real6::Store(1e38L));
  list.Items[1].AlphaWavelength = list.Items[1].BetaWavelength = Real6::Store(on_grid);
  EXPECT_EXIT(SpectrumSynthesis(list).ForEach([](std::int16_t, const GridPoint&) {}), testing::ExitedWithCode(205), "");
  EXPECT_EXIT(SpectrumSynthesis(list).At(450), testing::ExitedWithCode(205), "");
}

}  // namespace
}  // namespace lamspec
