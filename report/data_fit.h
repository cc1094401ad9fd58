// The start of a fit of measured points of one's own, and what refuses it
// before it is made: fewer points than fitted parameters and one degree of
// freedom, more points than the simplex takes, or amplitudes the points
// cannot tell apart where the exact solver needs them apart. The program
// reads the points from a file (--data) and the Python module takes them
// from arrays; both refuse with these words.
#pragma once

#include <string>

#include "model/run.h"
#include "options/options.h"

namespace lamspec {

// Starts the model of the elements to fit (StartDataModel) over the points
// the run holds, and tells why a fit of them cannot be made: empty when it
// can ("3 measured points for 4 fitted amplitudes: a fit needs at least 5
// (one degree of freedom)").
std::string StartDataFit(Run& run, const options::Setup& setup);

}  // namespace lamspec
