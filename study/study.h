// Studies of many noise draws: `--replicas N` (with `--first K` and
// `--jobs J`) runs replicas K … K + N - 1 of the setup on J threads into
// replicas.csv and replicas.json, and `--merge FILE...` joins the
// replicas.csv files of several such studies (replicas.h, merge.h).
#pragma once

#include "lamspec/setup.h"

namespace study {

// Whether the command line asks for a study or a merge.
inline bool Asked(const lamspec::Setup& setup) { return setup.Replicas > 0 || setup.Merge; }

// The threads a study takes without --jobs: the CPUs the process may use,
// and no more than Slurm's SLURM_CPUS_PER_TASK where that is set (a bad
// value is refused with exit code 64).
int DefaultJobs();

// Runs the study or the merge the setup asks for. Returns its exit code; a
// stop signal ends the process as that signal does, its files removed.
int Main(const lamspec::Setup& setup);

}  // namespace study
