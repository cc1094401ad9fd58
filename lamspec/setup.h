// What one call of lamspec is asked to do, from its command line: the model's
// setup (elements and amplitudes, seed, replica), where the results go and
// which extra outputs are wanted. Bad values are refused before anything
// starts, with one line on standard error and exit code 64.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "lamspec/resultfiles.h"
#include "model/run.h"

namespace lamspec {

// The largest true amplitude a setup takes.
inline constexpr long double kMaxAmplitude = 100000.0L;

// The most replicas one study runs.
inline constexpr std::uint32_t kMaxReplicas = 1000000000;
// The most threads of a study.
inline constexpr int kMaxJobs = 1024;

struct Setup {
  ModelSetup Model = BuiltInSetup();
  std::string_view OutDir;  // the folder of the result files; empty: the current folder
  bool Json = false;        // also write lamspec.json
  bool NoWait = false;      // end without reading the final line
  // A study of many replicas (--replicas, --first, --jobs): replicas First
  // to First + Replicas - 1 of the model's setup; Replicas 0 for none.
  std::uint32_t Replicas = 0;
  std::uint32_t First = 0;
  int Jobs = 0;  // threads; 0: as many as the process may use
  // Joining the replicas.csv files of several studies (--merge FILE...).
  bool Merge = false;
  std::vector<std::string_view> MergeFiles;
  // A file of measured points to fit, "-" for standard input; empty: the
  // run simulates its points.
  std::string_view DataFile;
  // A labelled figure of the run to write at its end (.svg, .pdf or .png);
  // empty: none.
  std::string_view Figure;

  bool DataMode() const { return !DataFile.empty(); }
  // The final line is read from standard input unless told not to, or
  // unless standard input held the data.
  bool Waits() const { return !NoWait && DataFile != "-"; }
  // The files the run makes (ResultFiles bits): the four result files, or
  // with measured points of one's own only model3.dat; and the summary.
  unsigned Files() const {
    return (DataMode() ? ResultFiles::kFitted : ResultFiles::kLegacy) | (Json ? ResultFiles::kSummary : 0u);
  }
};

// The command line read into a setup. Answers --help (with `help`) and
// --version, refuses bad options and values (exit code 64), and creates the
// output folder, parents too, when it is missing (for --merge only once the
// files are known to be good: MakeOutputFolder). Returns only for a run.
Setup ReadSetup(int argc, const char* const* argv, std::string_view help);

// Creates the output folder, parents too, when it is missing; one that
// cannot be made is refused like a bad --outdir (exit code 64).
void MakeOutputFolder(std::string_view folder);

// The most replicas of `elements` elements whose draws all differ: the
// generator repeats itself after 2^32 draws.
std::uint64_t ReplicasInPeriod(int elements);

// Reads the file of measured points ("-" for standard input) into `points`.
// A file that cannot be read, or holds no good points, ends the program with
// one line on standard error naming the file (and the line) and exit code 66
// or 65.
void LoadMeasuredPoints(std::string_view file, MeasuredPointSet& points);

}  // namespace lamspec
