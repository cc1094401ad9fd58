// Statistical special functions for the fit's report (stand-in until the
// full implementation lands).
#pragma once

namespace lamspec {

double RegularizedGammaP(double a, double x);
double RegularizedGammaQ(double a, double x);
double ChiSquareProbability(double chi2, double dof);
double RegularizedBetaI(double a, double b, double x);
double StudentTUpper(double t, double dof);
double StudentTQuantile(double p, double dof);
double NormalUpper(double z);
double NormalQuantile(double p);

}  // namespace lamspec
