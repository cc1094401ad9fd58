#include "study/replicas.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "runtime/console.h"
#include "runtime/fpu.h"
#include "study/output.h"
#include "study/platform.h"
#include "study/progress.h"
#include "study/replica.h"
#include "study/statistics.h"
#include "study/table.h"

namespace study {
namespace {

constexpr std::uint64_t kRowsPerThread = 32;
constexpr std::uint64_t kMinWindow = 256;
constexpr auto kWriterWake = std::chrono::milliseconds(100);

// What the threads share, behind one mutex: the next replica to take, the
// window of finished rows, and how far the writer has come.
struct Window {
  explicit Window(std::uint64_t size) : rows(size), ready(size, false) {}
  std::mutex mutex;
  std::condition_variable room;    // the writer has made room, or the study stops
  std::condition_variable filled;  // the row the writer waits for is in
  std::vector<ReplicaRow> rows;    // replica First + i in rows[i % size]
  std::vector<bool> ready;
  std::uint64_t next = 0;     // replicas taken so far
  std::uint64_t written = 0;  // replicas handed to the writer so far
  bool stop = false;
  bool unusable_unit = false;  // a thread's arithmetic unit did not keep the control word
  int working = 0;             // threads started that could take their run value
};

void Work(const StudyPlan& plan, Window& window) {
  // As at the program's start: a unit that does not keep the control word
  // is no coprocessor this program can use.
  if (!rt::SetProgramFpuControl()) {
    {
      std::lock_guard lock(window.mutex);
      window.stop = true;
      window.unusable_unit = true;
    }
    window.filled.notify_one();
    window.room.notify_all();
    return;
  }
  std::unique_ptr<lamspec::Run> run;
  std::unique_ptr<lamspec::ReplicaPoints> shared;
  try {
    run = std::make_unique<lamspec::Run>();
    shared = std::make_unique<lamspec::ReplicaPoints>();
  } catch (const std::bad_alloc&) {
    // No memory for its run value: the thread is one that did not start.
    {
      std::lock_guard lock(window.mutex);
      --window.working;
    }
    window.filled.notify_one();
    return;
  }
  const std::uint64_t size = window.rows.size();
  for (;;) {
    std::uint64_t i = 0;
    {
      std::unique_lock lock(window.mutex);
      window.room.wait(lock,
                       [&] { return window.stop || window.next >= plan.Count || window.next < window.written + size; });
      if (window.stop || window.next >= plan.Count) return;
      i = window.next++;
    }
    const ReplicaRow row = RunReplica(*run, plan.Model, static_cast<std::uint32_t>(plan.First + i), shared.get());
    std::lock_guard lock(window.mutex);
    window.rows[i % size] = row;
    window.ready[i % size] = true;
    if (i == window.written) window.filled.notify_one();
  }
}

}  // namespace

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
  // Everything the writer holds is taken before a thread starts.
  std::unique_ptr<Window> owned;
  std::vector<ReplicaRow> batch;
  try {
    owned = std::make_unique<Window>(std::max(kMinWindow, kRowsPerThread * static_cast<std::uint64_t>(jobs)));
    batch.reserve(owned->rows.size());
  } catch (const std::bad_alloc&) {
    return give_up("no memory for its window of rows");
  }
  Window& window = *owned;
  const std::uint64_t size = window.rows.size();
  BlockStopSignals();
  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(jobs));
  // Should the writer run out of memory, the threads stop and are joined
  // before the failure goes on up (to the study's end in study.cpp).
  struct Joiner {
    Window& window;
    std::vector<std::thread>& threads;
    ~Joiner() { StopAndJoin(); }
    void StopAndJoin() {
      {
        std::lock_guard lock(window.mutex);
        window.stop = true;
      }
      window.room.notify_all();
      for (std::thread& thread : threads) {
        if (thread.joinable()) thread.join();
      }
    }
  } joiner{window, threads};
  std::string why;  // why a thread could not start
  window.working = jobs;
  for (int t = 0; t < jobs; ++t) {
    // The system may give no more threads (a limit on processes or on
    // memory): the study goes on with those it has.
    try {
      threads.emplace_back(Work, std::cref(plan), std::ref(window));
      continue;
    } catch (const std::system_error& error) {
      why = error.code().message();
    } catch (const std::bad_alloc&) {
      why = "no memory for it";
    }
    std::lock_guard lock(window.mutex);
    window.working -= jobs - t;
    break;
  }
  UnblockStopSignals();
  if (!threads.empty() && static_cast<int>(threads.size()) < jobs) {
    rt::console::WriteErrorLine("lamspec: " + std::to_string(threads.size()) + " of " + std::to_string(jobs) +
                                " threads could start (" + why + "); the study goes on with them");
  }

  std::string text;
  std::uint64_t written = 0;
  int stopped = 0;
  bool unusable_unit = false;
  bool no_thread = false;
  while (written < plan.Count && stopped == 0 && !unusable_unit && !no_thread) {
    batch.clear();
    {
      std::unique_lock lock(window.mutex);
      window.filled.wait_for(lock, kWriterWake, [&] {
        return window.ready[window.written % size] || window.unusable_unit || window.working == 0;
      });
      unusable_unit = window.unusable_unit;
      no_thread = window.working == 0 && !window.ready[window.written % size];
      while (window.written < plan.Count && window.ready[window.written % size]) {
        batch.push_back(window.rows[window.written % size]);
        window.ready[window.written % size] = false;
        ++window.written;
      }
    }
    if (!batch.empty()) window.room.notify_all();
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
  joiner.StopAndJoin();

  progress.Clear();
  if (no_thread) return give_up("no thread could start: " + (why.empty() ? std::string("no memory for its run") : why));
  if (unusable_unit) {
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
