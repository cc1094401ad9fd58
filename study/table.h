// replicas.csv: the table of a study's replicas, one row per replica in
// replica order, with two lines before the rows:
//
//   # lamspec replicas: --elements Cu=1000,Ni=1000 --seed 0
//   replica,first_state,evaluations,stop,objective,relative_error_percent,Cu_alpha_amplitude,...
//
// The first line names the setup (the options that make it again), the
// second the columns: the replica, the generator's state before its first
// draw, the fit's evaluations, how it stopped, its objective, the relative
// error in per cent, and for every line (K-alpha then K-beta of each element)
// its fitted amplitude and standard error. Numbers are written in the
// shortest form that reads back to the same double (as lamspec.json writes
// them), a standard error that is not known as an empty field; lines end with
// LF. The same bytes on every platform.
//
// Reading a table back takes only what the writer writes: a line is read as
// numbers, written again and compared with itself, so a table that reads
// back is one lamspec wrote.
#pragma once

#include <string>
#include <string_view>

#include "model/run.h"
#include "study/replica.h"

namespace study {

// The first two lines, each with its line end.
std::string SetupLine(const lamspec::ModelSetup& setup);
std::string HeaderLine(const lamspec::ModelSetup& setup);

// Appends the row of a replica with its line end.
void AppendRow(std::string& out, const ReplicaRow& row);

// The setup of a first line (without its line end): false, with what is
// wrong in `why`, when the line is not one SetupLine writes.
[[nodiscard]] bool ReadSetupLine(std::string_view line, lamspec::ModelSetup& setup, std::string& why);

// A row (without its line end) of a table of `setup`: false, with what is
// wrong in `why`, when it is not a row AppendRow writes for a replica of
// that setup (its generator state included).
[[nodiscard]] bool ReadRow(std::string_view line, const lamspec::ModelSetup& setup, ReplicaRow& row, std::string& why);

}  // namespace study
