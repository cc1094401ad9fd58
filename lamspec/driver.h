// The run of lamspec from start-up to shutdown.
#pragma once

#include "runtime/real6.h"

namespace lamspec {

// Start-up message, model, graphics, the four result files.
void StartUp();
// Spectrum, curves, estimate, measurement, fit, error report, caption and
// fitted lines.
void RunModel();
// The synthetic spectrum of TrueComponents over the grid: one polyline vertex
// and one lamspec.dat row per grid point, then the two line curves of every
// true component. The polyline continues from the current point.
void SynthesiseSpectrum();
// Closes the files, waits for one line of input, closes graphics.
void ShutDown();

// The relative amplitude error of the fit in per cent, pairing item i of
// the true components with item i of the fitted ones.
rt::Real6 RelativeAmplitudeError();

}  // namespace lamspec
