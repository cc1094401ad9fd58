// Studies of many noise draws: `--replicas N` (with `--first K` and
// `--jobs J`) runs replicas K … K + N - 1 of the setup on J threads into
// replicas.csv and replicas.json, and `--merge FILE...` joins the
// replicas.csv files of several such studies (replicas.h, merge.h).
#pragma once

#include <optional>

#include "cmdline/cmdline.h"
#include "options/options.h"

namespace study {

// Whether the command line asks for a study or a merge.
inline bool Asked(const options::Setup& setup) { return setup.Replicas > 0 || setup.Merge; }

// The threads a study takes without --jobs: the CPUs the process may use,
// and no more than Slurm's SLURM_CPUS_PER_TASK where that is set (a bad
// value is refused with exit code 64).
int DefaultJobs();
// The same, or the refusal of a bad SLURM_CPUS_PER_TASK, for a caller that
// tells it itself.
std::optional<cmdline::Refusal> FindDefaultJobs(int& jobs);

// How a study or a merge ended, when not by a stop signal.
enum class Outcome {
  kDone,
  // A thread's arithmetic unit did not keep the control word it was given:
  // no coprocessor the program can use. Nothing was left behind.
  kNoCoprocessor,
  // Not one of the study's threads could start; one line said so, and
  // nothing was left behind.
  kNoThreads,
};

// A study none of whose threads could start (EX_OSERR of sysexits.h).
inline constexpr int kExitNoThreads = 71;

// Runs the study or the merge the setup asks for. A stop signal ends the
// process as that signal does, its files removed.
Outcome Main(const options::Setup& setup);

}  // namespace study
