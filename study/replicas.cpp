#include "study/replicas.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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
  const auto run = std::make_unique<lamspec::Run>();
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
    const ReplicaRow row = RunReplica(*run, plan.Model, static_cast<std::uint32_t>(plan.First + i));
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

  Window window(std::max(kMinWindow, kRowsPerThread * static_cast<std::uint64_t>(jobs)));
  const std::uint64_t size = window.rows.size();
  BlockStopSignals();
  std::vector<std::thread> threads;
  for (int t = 0; t < jobs; ++t) threads.emplace_back(Work, std::cref(plan), std::ref(window));
  UnblockStopSignals();

  std::vector<ReplicaRow> batch;
  batch.reserve(size);
  std::string text;
  std::uint64_t written = 0;
  int stopped = 0;
  bool unusable_unit = false;
  while (written < plan.Count && stopped == 0 && !unusable_unit) {
    batch.clear();
    {
      std::unique_lock lock(window.mutex);
      window.filled.wait_for(lock, kWriterWake,
                             [&] { return window.ready[window.written % size] || window.unusable_unit; });
      unusable_unit = window.unusable_unit;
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
  {
    std::lock_guard lock(window.mutex);
    window.stop = true;
  }
  window.room.notify_all();
  for (std::thread& thread : threads) thread.join();

  progress.Clear();
  if (unusable_unit) {
    csv.Discard();
    json.Discard();
    ReleaseStopSignals();
    return kNoCoprocessor;
  }
  const int ended = FinishFiles(csv, json, stopped, [&] { return summary.Json(plan.First); });
  if (ended == 0) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    TellWritten(csv, json, plan.Count, took.count(), summary.Headline());
  }
  return ended;
}

}  // namespace study
