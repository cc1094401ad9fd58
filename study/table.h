// replicas.csv: the table of a study's replicas, one row per replica in
// replica order, with two lines before the rows:
//
//   # lamspec replicas: --elements Cu=1000,Ni=1000 --seed 0
//   replica,first_state,evaluations,stop,objective,relative_error_percent,Cu_alpha_amplitude,...
//
//   ...
//   # rows 2 sha256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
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
// The last line, the trailer, gives the count of rows and the SHA-256 of
// every byte before it (the setup line, the header and the rows), so that a
// table cut at a row's end or changed anywhere is found out. It starts with
// '#', as the setup line does, so that readers told that '#' starts a
// comment (pandas, R, awk) skip both.
//
// Reading a table back takes only what the writer writes: a line is read as
// numbers, written again and compared with itself, so a table that reads
// back is one lamspec wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "model/run.h"
#include "study/replica.h"

namespace study {

// The first two lines, each with its line end.
std::string SetupLine(const lamspec::ModelSetup& setup);
std::string HeaderLine(const lamspec::ModelSetup& setup);

// The trailer line, with its line end, of a table of `rows` rows whose
// bytes before it have the SHA-256 `sha256` (64 lower-case hexadecimal
// digits).
std::string TrailerLine(std::uint64_t rows, std::string_view sha256);
// Whether a line (without its line end) starts as a trailer does: the line
// that must follow a table's last row.
bool IsTrailer(std::string_view line);
// The row count and digest of a trailer line (without its line end): false
// when it is not one TrailerLine writes.
[[nodiscard]] bool ReadTrailer(std::string_view line, std::uint64_t& rows, std::string& sha256);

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
