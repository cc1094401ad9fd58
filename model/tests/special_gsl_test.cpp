// The distribution functions against GSL's, on tables of arguments where
// GSL's own values are good to well under 1e-10:
// - its incomplete gamma except within a few standard deviations of the
//   middle for shapes above 1e4, where its series and uniform expansion are
//   good to only 1e-6 .. 1e-9;
// - its incomplete beta for parameters up to some 1e3 (beyond, its error
//   grows towards 1e-9);
// - its t distribution where it is computed from the incomplete beta (at
//   most 30 degrees of freedom, or t² ≥ 10 dof; elsewhere it is an
//   asymptotic expansion good to some 1e-7);
// - its t quantiles away from the middle and the furthest tails.
// The rest is compared with closed forms and exact sums in special_test.cpp.
// Each test records the largest relative difference it saw as the property
// worst_relative_difference.
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_sf_gamma.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "model/special.h"
#include "model/tests/special_check.h"

namespace lamspec {
namespace {

class SpecialGsl : public testing::Test {
 protected:
  // GSL reports an underflow as an error, which would otherwise stop the
  // program; the value it returns (0) is what is compared.
  void SetUp() override { gsl_set_error_handler_off(); }
  void TearDown() override { RecordProperty("worst_relative_difference", testing_support::Digits(worst_)); }

  testing::AssertionResult AgreesWith(double ours, double gsl) {
    worst_ = std::max(worst_, testing_support::RelativeDifference(ours, gsl));
    return testing_support::Close(ours, gsl);
  }

  double worst_ = 0;
};

// The points a distribution of mean m and standard deviation s is taken
// at: far tails, the shoulders and the middle, inside (lo, hi).
std::vector<double> Around(double m, double s, double lo, double hi) {
  std::vector<double> at;
  for (double k : {-30.0, -8.0, -3.0, -1.0, -0.1, 0.0, 0.1, 1.0, 3.0, 8.0, 30.0}) {
    const double x = m + k * s;
    if (x > lo && x < hi) at.push_back(x);
  }
  return at;
}

constexpr double kGammaShapes[] = {0.5, 0.7, 1.5, 3.0, 10.0, 19.5, 20.5, 45.5, 1e3, 1e4, 1e5, 1e6};

// Whether GSL's P(a, x) and Q(a, x) are compared with: not within three
// standard deviations of the middle of shapes above 1e4.
bool GslGammaIsAccurate(double a, double x) { return a <= 1e4 || std::fabs(x - a) >= 3 * std::sqrt(a); }

std::vector<double> GammaPoints(double a) {
  std::vector<double> at = Around(a, std::sqrt(a), 0, 1e300);
  // The switch from the series to the continued fraction, and far out.
  for (double x : {a + 1 - 1e-9, a + 1, 1e-3 * a, 0.5 * a, 2 * a, 10 * a, 1e-300}) at.push_back(x);
  std::erase_if(at, [a](double x) { return !GslGammaIsAccurate(a, x); });
  return at;
}

TEST_F(SpecialGsl, LowerIncompleteGamma) {
  for (double a : kGammaShapes) {
    for (double x : GammaPoints(a)) {
      EXPECT_TRUE(AgreesWith(RegularizedGammaP(a, x), gsl_sf_gamma_inc_P(a, x))) << "P(" << a << ", " << x << ")";
    }
  }
}

TEST_F(SpecialGsl, UpperIncompleteGamma) {
  for (double a : kGammaShapes) {
    for (double x : GammaPoints(a)) {
      EXPECT_TRUE(AgreesWith(RegularizedGammaQ(a, x), gsl_sf_gamma_inc_Q(a, x))) << "Q(" << a << ", " << x << ")";
    }
  }
}

TEST_F(SpecialGsl, ChiSquare) {
  for (double dof : {1.0, 2.0, 3.0, 7.5, 40.0, 1000.0, 2e6}) {
    for (double chi2 : Around(dof, std::sqrt(2 * dof), 0, 1e300)) {
      if (!GslGammaIsAccurate(dof / 2, chi2 / 2)) continue;
      EXPECT_TRUE(AgreesWith(ChiSquareProbability(chi2, dof), gsl_cdf_chisq_Q(chi2, dof)))
          << "χ² " << chi2 << ", dof " << dof;
    }
  }
}

TEST_F(SpecialGsl, IncompleteBeta) {
  const double shapes[] = {0.5, 1.0, 2.5, 10.0, 100.0, 1e3};
  const auto check = [this](double a, double b) {
    const double m = a / (a + b);
    std::vector<double> at = Around(m, std::sqrt(m * (1 - m) / (a + b + 1)), 0, 1);
    for (double x : {1e-8, 1e-3, 0.1, 0.5, 0.9, 0.999, 1 - 1e-8}) at.push_back(x);
    for (double x : at) {
      EXPECT_TRUE(AgreesWith(RegularizedBetaI(a, b, x), gsl_sf_beta_inc(a, b, x)))
          << "I_" << x << "(" << a << ", " << b << ")";
    }
  };
  for (double a : shapes) {
    for (double b : shapes) check(a, b);
  }
  // One large shape with a small one.
  for (double small : {0.5, 3.0}) {
    check(2e4, small);
    check(small, 2e4);
  }
}

TEST_F(SpecialGsl, StudentTUpperTail) {
  const double ts[] = {0, 1e-6, 0.5, 1, 2, 3, 5, 20, 1e3, 1e8};
  for (double dof : {1.0, 1.5, 2.0, 3.0, 5.0, 10.0, 29.5, 30.0}) {
    for (double t : ts) {
      EXPECT_TRUE(AgreesWith(StudentTUpper(t, dof), gsl_cdf_tdist_Q(t, dof))) << "t " << t << ", dof " << dof;
      EXPECT_TRUE(AgreesWith(StudentTUpper(-t, dof), gsl_cdf_tdist_Q(-t, dof))) << "t " << -t << ", dof " << dof;
    }
  }
  // More degrees of freedom, far enough out for GSL's incomplete beta.
  for (double dof : {50.0, 1e3, 4e4}) {
    for (double k : {1.0, 1.5, 3.0, 1e3}) {
      const double t = k * std::sqrt(10 * dof);
      EXPECT_TRUE(AgreesWith(StudentTUpper(t, dof), gsl_cdf_tdist_Q(t, dof))) << "t " << t << ", dof " << dof;
    }
  }
}

TEST_F(SpecialGsl, StudentTQuantiles) {
  for (double dof : {1.5, 2.5, 3.0, 5.0, 10.0, 29.5, 100.0, 1e3, 1e4, 1e6}) {
    for (double p : {1e-9, 1e-6, 1e-3, 0.025, 0.1, 0.3, 0.45}) {
      EXPECT_TRUE(AgreesWith(StudentTQuantile(p, dof), gsl_cdf_tdist_Pinv(p, dof))) << p << ", dof " << dof;
      const double upper = 1 - p;
      EXPECT_TRUE(AgreesWith(StudentTQuantile(upper, dof), gsl_cdf_tdist_Qinv(1 - upper, dof)))
          << upper << ", dof " << dof;
    }
  }
}

// The two-sided 95% interval's factor for every number of degrees of
// freedom a fit of up to 10000 points can have.
TEST_F(SpecialGsl, StudentTQuantileOfTheTwoSided95PercentInterval) {
  for (int dof = 1; dof <= 10000; ++dof) {
    EXPECT_TRUE(AgreesWith(StudentTQuantile(0.975, dof), gsl_cdf_tdist_Pinv(0.975, dof))) << "dof " << dof;
  }
}

TEST_F(SpecialGsl, NormalUpperTail) {
  for (double z : {-8.0, -2.0, -0.5, 0.0, 1e-8, 0.5, 1.959963984540054, 5.0, 10.0, 20.0, 37.0}) {
    EXPECT_TRUE(AgreesWith(NormalUpper(z), gsl_cdf_ugaussian_Q(z))) << z;
  }
}

TEST_F(SpecialGsl, NormalQuantile) {
  for (double p : {1e-300, 1e-100, 1e-12, 1e-6, 1e-3, 0.025, 0.3, 0.5, 0.7, 0.975, 1 - 1e-6, 1 - 1e-12}) {
    EXPECT_TRUE(AgreesWith(NormalQuantile(p), gsl_cdf_ugaussian_Pinv(p))) << p;
  }
}

}  // namespace
}  // namespace lamspec
