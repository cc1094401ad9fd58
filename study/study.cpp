/*
 * Starts a merge or a study from the parsed options and turns the number it returns into an
 * Outcome: zero is done, two reserved codes have outcomes of their own, and other values go to
 * EndBySignal. A study's thread count is settled before its output folder is made, so a refused
 * SLURM_CPUS_PER_TASK leaves no folder behind.
 */
#include "study/study.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <new>
#include <string_view>

#include "cmdline/cmdline.h"
#include "runtime/console.h"
#include "study/merge.h"
#include "study/output.h"
#include "study/platform.h"
#include "study/replicas.h"

namespace study {

std::optional<cmdline::Refusal> FindDefaultJobs(int& jobs) {
  jobs = std::min(UsableCpus(), options::kMaxJobs);
  const char* const slurm = std::getenv("SLURM_CPUS_PER_TASK");
  if (slurm != nullptr && *slurm != '\0') {
    const std::string_view text = slurm;
    int cpus = 0;
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), cpus);
    // Parsing stops at the first character that is no digit, so 4x yields 4 with at short of the
    // end and is refused, as are 0 and a number too large for int.
    if (error != std::errc{} || at != text.data() + text.size() || cpus < 1) {
      return cmdline::Refusal::OfValue("SLURM_CPUS_PER_TASK", text,
                                       "not a whole number of CPUs from 1 up (or give --jobs)");
    }
    // The variable can lower the count but not raise it: with 16 usable CPUs, 4 gives 4 and 64
    // leaves 16.
    jobs = std::min(jobs, cpus);
  }
  return std::nullopt;
}

int DefaultJobs() {
  int jobs = 0;
  if (const std::optional<cmdline::Refusal> refusal = FindDefaultJobs(jobs))
    cmdline::Refuse(options::kProgram, *refusal);
  return jobs;
}

Outcome Main(const options::Setup& setup) {
  int stopped = 0;
  try {
    if (setup.Merge) {
      stopped = MergeStudies(setup.MergeFiles, setup.OutDir, setup.VerifyAll ? Verify::kAll : Verify::kSample);
    } else {
      StudyPlan plan;
      plan.Model = setup.Model;
      plan.First = setup.First;
      plan.Count = setup.Replicas;
      plan.Jobs = setup.Jobs > 0 ? setup.Jobs : DefaultJobs();
      // Once every setting is checked: nothing made before a refusal.
      if (!setup.OutDir.empty()) {
        if (const auto refusal = options::MakeOutputFolder(setup.OutDir)) cmdline::Refuse(options::kProgram, *refusal);
      }
      plan.Folder = std::string(setup.OutDir);
      plan.Progress = StandardErrorIsTerminal();
      stopped = RunStudy(plan);
    }
  } catch (const std::bad_alloc&) {
    // The threads have stopped (RunStudy joins them first): the files go,
    // one line says why.
    RemoveTemporaryFiles();
    rt::console::WriteErrorLine("lamspec: not enough memory for the study; nothing was written");
    // _Exit runs no destructors and no exit handlers, so the temporary files must be removed
    // before it.
    std::_Exit(kExitNoThreads);
  }
  if (stopped == kNoCoprocessor) return Outcome::kNoCoprocessor;
  if (stopped == kNoThreads) return Outcome::kNoThreads;
  if (stopped != 0) EndBySignal(stopped);
  return Outcome::kDone;
}

}  // namespace study
