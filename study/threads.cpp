#include "study/threads.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>

#include "runtime/fpu.h"

namespace study {

namespace {

constexpr std::uint64_t kRowsPerThread = 32;
constexpr std::uint64_t kMinWindow = 256;
constexpr auto kTakerWake = std::chrono::milliseconds(100);

}  // namespace

// What the threads share, behind one mutex: the next replica to take, the
// window of finished rows, and how far the taker has come.
struct ReplicaThreads::Window {
  Window(const lamspec::ModelSetup& setup, std::uint32_t from, std::uint32_t replicas, std::uint64_t size)
      : model(setup), first(from), count(replicas), rows(size), ready(size, false) {}
  const lamspec::ModelSetup model;
  const std::uint32_t first;
  const std::uint32_t count;
  std::mutex mutex;
  std::condition_variable room;    // the taker has made room, or the threads stop
  std::condition_variable filled;  // the row the taker waits for is in
  std::vector<ReplicaRow> rows;    // replica first + i in rows[i % size]
  std::vector<bool> ready;
  std::uint64_t next = 0;   // replicas taken by the threads so far
  std::uint64_t taken = 0;  // replicas handed to the taker so far
  bool stop = false;
  bool unusable_unit = false;  // a thread's arithmetic unit did not keep the control word
  int working = 0;             // threads started that could take their run value
  std::exception_ptr fault;    // what a thread's replica ended with
};

void ReplicaThreads::Work(Window& window) {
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
  // What every replica of the setup shares, kept by the thread's first.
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
                       [&] { return window.stop || window.next >= window.count || window.next < window.taken + size; });
      if (window.stop || window.next >= window.count) return;
      i = window.next++;
    }
    ReplicaRow row;
    try {
      row = RunReplica(*run, window.model, static_cast<std::uint32_t>(window.first + i), shared.get());
    } catch (...) {
      // A replica that cannot be computed (memory, or a fault its host
      // takes as an exception) stops them all.
      {
        std::lock_guard lock(window.mutex);
        if (!window.fault) window.fault = std::current_exception();
        window.stop = true;
      }
      window.filled.notify_one();
      window.room.notify_all();
      return;
    }
    std::lock_guard lock(window.mutex);
    window.rows[i % size] = row;
    window.ready[i % size] = true;
    if (i == window.taken) window.filled.notify_one();
  }
}

ReplicaThreads::ReplicaThreads(const lamspec::ModelSetup& model, std::uint32_t first, std::uint32_t count, int jobs) {
  const std::uint64_t size = std::max(kMinWindow, kRowsPerThread * static_cast<std::uint64_t>(jobs));
  window_ = std::make_unique<Window>(model, first, count, size);
  threads_.reserve(static_cast<std::size_t>(jobs));
  window_->working = jobs;
}

ReplicaThreads::~ReplicaThreads() {
  // A fault is dropped here: the taker, going away, has its own.
  try {
    StopAndJoin();
  } catch (...) {
  }
}

int ReplicaThreads::Start(std::string& why) {
  Window& window = *window_;
  const int jobs = window.working;
  for (int t = 0; t < jobs; ++t) {
    try {
      threads_.emplace_back(Work, std::ref(window));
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
  return static_cast<int>(threads_.size());
}

ReplicaThreads::State ReplicaThreads::Take(std::vector<ReplicaRow>& batch) {
  Window& window = *window_;
  const std::uint64_t size = window.rows.size();
  batch.clear();
  State state = State::kGoing;
  {
    std::unique_lock lock(window.mutex);
    window.filled.wait_for(lock, kTakerWake, [&] {
      return window.ready[window.taken % size] || window.unusable_unit || window.working == 0 || window.fault;
    });
    if (window.fault) return State::kFault;
    if (window.unusable_unit) state = State::kUnusableUnit;
    if (window.working == 0 && !window.ready[window.taken % size]) state = State::kNoThread;
    while (window.taken < window.count && window.ready[window.taken % size]) {
      batch.push_back(window.rows[window.taken % size]);
      window.ready[window.taken % size] = false;
      ++window.taken;
    }
  }
  if (!batch.empty()) window.room.notify_all();
  return state;
}

std::size_t ReplicaThreads::WindowSize() const { return window_->rows.size(); }

void ReplicaThreads::StopAndJoin() {
  Window& window = *window_;
  {
    std::lock_guard lock(window.mutex);
    window.stop = true;
  }
  window.room.notify_all();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  std::exception_ptr fault;
  {
    std::lock_guard lock(window.mutex);
    std::swap(fault, window.fault);
  }
  if (fault) std::rethrow_exception(fault);
}

}  // namespace study
