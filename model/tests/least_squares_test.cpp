#include "model/least_squares.h"

#include <gmpxx.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "model/run.h"
#include "model/tests/fixtures.h"

namespace lamspec {
namespace {

// The rows of a fit: at each point, the profile of every fitted line (as the
// fit takes them, 6-byte reals) and the measured intensity.
struct Rows {
  int m = 0;
  std::vector<std::vector<long double>> a;
  std::vector<long double> y;
};

Rows RowsOf(const ComponentList& fitted, const MeasuredPointSet& points) {
  Rows rows;
  rows.m = LinesOf(fitted.Count);
  for (int k = 1; k <= points.Count; ++k) {
    ListProfiles at;
    fitted.ProfilesAt(points.X(k), at);
    std::vector<long double> a;
    for (int i = 1; i <= fitted.Count; ++i) {
      a.push_back(at.Items[i].Alpha);
      a.push_back(at.Items[i].Beta);
    }
    rows.a.push_back(a);
    rows.y.push_back(points.Y(k).Value());
  }
  return rows;
}

// The exact minimum in rational arithmetic: the normal equations AᵀA x = Aᵀy
// from the rows' exact values, solved by elimination without rounding.
std::vector<mpq_class> ExactMinimum(const Rows& rows) {
  const int m = rows.m;
  std::vector<std::vector<mpq_class>> n(m, std::vector<mpq_class>(m + 1));
  for (std::size_t k = 0; k < rows.y.size(); ++k) {
    for (int i = 0; i < m; ++i) {
      const mpq_class ai(static_cast<double>(rows.a[k][i]));
      for (int j = 0; j < m; ++j) n[i][j] += ai * mpq_class(static_cast<double>(rows.a[k][j]));
      n[i][m] += ai * mpq_class(static_cast<double>(rows.y[k]));
    }
  }
  for (int c = 0; c < m; ++c) {
    int pivot = c;
    while (n[pivot][c] == 0) ++pivot;
    std::swap(n[c], n[pivot]);
    for (int r = 0; r < m; ++r) {
      if (r == c || n[r][c] == 0) continue;
      const mpq_class f = n[r][c] / n[c][c];
      for (int j = c; j <= m; ++j) n[r][j] -= f * n[c][j];
    }
  }
  std::vector<mpq_class> x(m);
  for (int i = 0; i < m; ++i) x[i] = n[i][m] / n[i][i];
  return x;
}

QrLeastSquares Factorised(const Rows& rows) {
  QrLeastSquares qr(rows.m);
  for (std::size_t k = 0; k < rows.y.size(); ++k) qr.AddRow(rows.a[k].data(), rows.y[k]);
  return qr;
}

// Points at `count` wavelengths `spacing` apart around `centre`, each the
// true spectrum there plus the simulated noise.
std::unique_ptr<lamspec::Run> ClusteredRun(const ModelSetup& setup, long double centre, long double spacing,
                                           int count) {
  auto run = testing_support::BuiltInRun(setup);
  std::uint32_t state = 0;
  for (int k = 0; k < count; ++k) {
    const Real6 x = Real6::Store(centre + spacing * (k - count / 2));
    const long double y = run->TrueComponents.Spectrum(x);
    run->MeasuredPoints.X(k + 1) = x;
    run->MeasuredPoints.Y(k + 1) = Real6::Store(y + std::sqrt(y / 10 * 11) * (0.5L - RandomUniform(state)));
  }
  run->MeasuredPoints.Count = static_cast<std::int16_t>(count);
  return run;
}

// The factorisation's minimum against the exact one, on the built-in run,
// a five-element run, and points so close together that the normal
// equations lose most of their digits.
TEST(QrLeastSquares, MatchesTheExactMinimum) {
  ModelSetup five = BuiltInSetup();
  five.ElementCount = 0;
  for (const char* symbol : {"Cu", "Ni", "Fe", "Zn", "Co"})
    five.Elements[five.ElementCount++] = {symbol, Real6::Store(1000.0L)};
  ModelSetup cu = BuiltInSetup();
  cu.ElementCount = 1;

  std::vector<std::unique_ptr<lamspec::Run>> runs;
  for (const ModelSetup& setup : {BuiltInSetup(), five}) {
    runs.push_back(testing_support::BuiltInRun(setup));
    SimulateAndFit(*runs.back());
  }
  runs.push_back(ClusteredRun(cu, 1.54L, 5e-5L, 13));
  runs.push_back(ClusteredRun(cu, 1.54L, 2e-5L, 13));
  for (const auto& run : runs) {
    const Rows rows = RowsOf(run->FittedComponents, run->MeasuredPoints);
    QrLeastSquares qr = Factorised(rows);
    EXPECT_EQ(qr.DependentColumn(), -1) << rows.y.size() << " points: full rank";
    long double x[kMaxColumns];
    ASSERT_TRUE(qr.Solve(x));
    const std::vector<mpq_class> exact = ExactMinimum(rows);
    long double rss = 0.0L;
    for (std::size_t k = 0; k < rows.y.size(); ++k) {
      mpq_class r(static_cast<double>(rows.y[k]));
      for (int j = 0; j < rows.m; ++j) r -= mpq_class(static_cast<double>(rows.a[k][j])) * exact[j];
      rss += static_cast<long double>(r.get_d()) * r.get_d();
    }
    for (int j = 0; j < rows.m; ++j) {
      const long double want = exact[j].get_d();
      EXPECT_NEAR(static_cast<double>(x[j] / want - 1.0L), 0.0, 1e-10) << rows.y.size() << " points, line " << j;
    }
    EXPECT_NEAR(static_cast<double>(qr.ResidualSquares() / rss - 1.0L), 0.0, 1e-9) << rows.y.size() << " points";
  }
}

// Lines the points cannot tell apart: both lines of a component at points
// that all lie at one wavelength, and a component given twice.
TEST(QrLeastSquares, NamesTheColumnThatDependsOnThoseBefore) {
  ModelSetup cu = BuiltInSetup();
  cu.ElementCount = 1;
  const auto run = ClusteredRun(cu, 1.54L, 0.0L, 4);
  EXPECT_EQ(Factorised(RowsOf(run->FittedComponents, run->MeasuredPoints)).DependentColumn(), 1)
      << "K-beta is K-alpha times a constant at one wavelength";

  auto twice = testing_support::BuiltInRun();
  SimulateAndFit(*twice);
  twice->FittedComponents.Add(twice->ElementTable, "Cu", Real6::Store(10.0L));
  QrLeastSquares qr = Factorised(RowsOf(twice->FittedComponents, twice->MeasuredPoints));
  EXPECT_EQ(qr.DependentColumn(), 4);
  EXPECT_EQ(qr.DependentColumn(5), 5);
  long double x[kMaxColumns];
  EXPECT_FALSE(qr.Solve(x));
}

// (AᵀA)⁻¹ from the factor, against the inverse of the exact normal matrix,
// and the sandwich with the variances all 1, which is that inverse again.
TEST(QrLeastSquares, InverseOfTheNormalMatrixAndTheSandwich) {
  auto run = testing_support::BuiltInRun();
  SimulateAndFit(*run);
  const Rows rows = RowsOf(run->FittedComponents, run->MeasuredPoints);
  QrLeastSquares qr = Factorised(rows);
  long double inverse[kMaxColumns][kMaxColumns] = {};
  ASSERT_TRUE(qr.InverseNormal(inverse));
  long double meat[kMaxColumns][kMaxColumns] = {};
  for (std::size_t k = 0; k < rows.y.size(); ++k)
    for (int i = 0; i < rows.m; ++i)
      for (int j = 0; j < rows.m; ++j) meat[i][j] += rows.a[k][i] * rows.a[k][j];
  // inverse · AᵀA = I
  for (int i = 0; i < rows.m; ++i) {
    for (int j = 0; j < rows.m; ++j) {
      long double s = 0.0L;
      for (int p = 0; p < rows.m; ++p) s += inverse[i][p] * meat[p][j];
      EXPECT_NEAR(static_cast<double>(s), i == j ? 1.0 : 0.0, 1e-12) << i << " " << j;
    }
  }
  long double covariance[kMaxColumns][kMaxColumns] = {};
  SandwichCovariance(rows.m, inverse, meat, covariance);
  for (int i = 0; i < rows.m; ++i)
    for (int j = 0; j < rows.m; ++j)
      EXPECT_NEAR(static_cast<double>(covariance[i][j] / inverse[i][i]),
                  static_cast<double>(inverse[i][j] / inverse[i][i]), 1e-12);
}

// A factor made from kept reflections and other values gives the bits of
// factorising the rows with those values: the minimum, the residual and the
// inverse, over one to several blocks of rows, with columns that a block
// holds only zeros of (no reflection there).
TEST(QrLeastSquares, KeptReflectionsGiveTheFactorOfOtherValues) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> any(-3.0, 3.0);
  for (const int rows : {5, 31, 32, 33, 100}) {
    for (const int columns : {1, 3, 6}) {
      std::vector<long double> a(static_cast<std::size_t>(rows * columns));
      for (int k = 0; k < rows; ++k)
        for (int j = 0; j < columns; ++j)
          a[static_cast<std::size_t>(k * columns + j)] = (j == columns - 1 && k < 40) ? 0.0L : any(random) / 7.0L;
      QrReflections kept;
      QrLeastSquares recorded(columns);
      recorded.RecordInto(&kept);
      for (int k = 0; k < rows; ++k) recorded.AddRow(&a[static_cast<std::size_t>(k * columns)], 0.0L);
      recorded.Keep();
      for (int draw = 0; draw < 5; ++draw) {
        std::vector<long double> y(static_cast<std::size_t>(rows));
        for (long double& v : y) v = any(random) * 1000.0L / 3.0L;
        QrLeastSquares whole(columns);
        for (int k = 0; k < rows; ++k)
          whole.AddRow(&a[static_cast<std::size_t>(k * columns)], y[static_cast<std::size_t>(k)]);
        QrLeastSquares again(kept, y.data());
        long double x_whole[kMaxColumns] = {}, x_again[kMaxColumns] = {};
        ASSERT_EQ(whole.Solve(x_whole), again.Solve(x_again)) << rows << " x " << columns;
        for (int j = 0; j < columns; ++j) ASSERT_EQ(std::memcmp(&x_whole[j], &x_again[j], 10), 0) << rows << " " << j;
        const long double r_whole = whole.ResidualSquares(), r_again = again.ResidualSquares();
        ASSERT_EQ(std::memcmp(&r_whole, &r_again, 10), 0) << rows << " x " << columns;
        long double i_whole[kMaxColumns][kMaxColumns], i_again[kMaxColumns][kMaxColumns];
        ASSERT_EQ(whole.InverseNormal(i_whole), again.InverseNormal(i_again));
        EXPECT_EQ(whole.DependentColumn(), again.DependentColumn());
      }
    }
  }
}

}  // namespace
}  // namespace lamspec
