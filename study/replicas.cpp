#include "study/replicas.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/console.h"
#include "study/output.h"
#include "study/platform.h"
#include "study/progress.h"
#include "study/replica.h"
#include "study/statistics.h"
#include "study/table.h"
#include "study/threads.h"

namespace study {

int RunStudy(const StudyPlan& plan) {
  const auto started = std::chrono::steady_clock::now();
  const int jobs = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(plan.Jobs), plan.Count));
  const std::string scratch_folder = plan.Folder.empty() ? "." : plan.Folder;
  // From before the first file exists, so that no signal can leave one.
  CatchStopSignals();
  PendingFile csv(plan.Folder, "replicas.csv");
  PendingFile json(plan.Folder, "replicas.json");
  Summary summary(plan.Model, scratch_folder);
  csv.Write(SetupLine(plan.Model) + HeaderLine(plan.Model));
  Progress progress(plan.Count, plan.Progress);

  // Nothing a study cannot start is left behind: its files go, one line
  // says why.
  const auto give_up = [&](const std::string& why) {
    csv.Discard();
    json.Discard();
    ReleaseStopSignals();
    rt::console::WriteErrorLine("lamspec: the study cannot start (" + why + "); nothing was written");
    return kNoThreads;
  };
  // Everything the writer holds is taken before a thread starts. Should the
  // writer run out of memory later, the threads stop and are joined (the
  // threads' destructor) before the failure goes on up (to the study's end
  // in study.cpp).
  std::unique_ptr<ReplicaThreads> owned;
  std::vector<ReplicaRow> batch;
  try {
    owned = std::make_unique<ReplicaThreads>(plan.Model, plan.First, plan.Count, jobs);
    batch.reserve(owned->WindowSize());
  } catch (const std::bad_alloc&) {
    return give_up("no memory for its window of rows");
  }
  ReplicaThreads& threads = *owned;
  std::string why;  // why a thread could not start
  BlockStopSignals();
  const int running = threads.Start(why);
  UnblockStopSignals();
  if (running > 0 && running < jobs) {
    rt::console::WriteErrorLine("lamspec: " + std::to_string(running) + " of " + std::to_string(jobs) +
                                " threads could start (" + why + "); the study goes on with them");
  }

  std::string text;
  std::uint64_t written = 0;
  int stopped = 0;
  ReplicaThreads::State state = ReplicaThreads::State::kGoing;
  while (written < plan.Count && stopped == 0 && state == ReplicaThreads::State::kGoing) {
    state = threads.Take(batch);
    text.clear();
    for (const ReplicaRow& row : batch) {
      AppendRow(text, row);
      summary.Add(row);
    }
    csv.Write(text);
    written += batch.size();
    progress.Update(written);
    stopped = StopSignal();
  }
  threads.StopAndJoin();

  progress.Clear();
  if (state == ReplicaThreads::State::kNoThread)
    return give_up("no thread could start: " + (why.empty() ? std::string("no memory for its run") : why));
  if (state == ReplicaThreads::State::kUnusableUnit) {
    csv.Discard();
    json.Discard();
    ReleaseStopSignals();
    return kNoCoprocessor;
  }
  const int ended = FinishFiles(csv, json, stopped, written,
                                [&](const std::string& table) { return summary.Json(plan.First, table); });
  if (ended == 0) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    TellWritten(csv, json, plan.Count, took.count(), summary.Headline());
  }
  return ended;
}

}  // namespace study
