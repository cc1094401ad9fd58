// The run of lamspec from start-up to shutdown.
#pragma once

#include "runtime/real6.h"

namespace lamspec {

// Start-up message, model, graphics, the four result files.
void StartUp();
// Spectrum, curves, estimate, measurement, fit, error report, caption and
// fitted lines.
void RunModel();
// Closes the files, waits for one line of input, closes graphics.
void ShutDown();

// The relative amplitude error of the fit in per cent, pairing item i of
// the true components with item i of the fitted ones.
rt::Real6 RelativeAmplitudeError();

}  // namespace lamspec
