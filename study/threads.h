// Replicas First … First + Count - 1 of one setup, computed by a number of
// threads and handed to the thread that asked for them in replica order:
// the engine of a study, whatever it does with the rows (the program writes
// replicas.csv, the Python module fills an array).
//
// Each thread holds one run value, reused for every replica it takes, and
// starts with the arithmetic units set and checked as the program's start
// sets them. Threads take the next replica as they become free; a finished
// row waits in a window of rows until every replica before it is taken,
// and a thread that gets too far ahead waits for room, so the memory does
// not grow with Count. The rows are the same whatever the number of
// threads.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "model/run.h"
#include "study/replica.h"

namespace study {

class ReplicaThreads {
 public:
  // The window of rows for `jobs` threads (std::bad_alloc when there is no
  // memory for it); no thread starts yet.
  ReplicaThreads(const lamspec::ModelSetup& model, std::uint32_t first, std::uint32_t count, int jobs);
  // Stops the threads and waits for them.
  ~ReplicaThreads();
  ReplicaThreads(const ReplicaThreads&) = delete;
  ReplicaThreads& operator=(const ReplicaThreads&) = delete;

  // Starts the threads. Returns how many started: the system may give no
  // more (a limit on processes or on memory), with why in `why`.
  int Start(std::string& why);

  enum class State {
    kGoing,         // rows come, or all have come
    kUnusableUnit,  // a thread's arithmetic unit did not keep the control word
    kNoThread,      // every thread that started lacked the memory for its run value
    kFault,         // a thread's replica failed: StopAndJoin throws its exception
  };
  // Waits up to a tenth of a second for the next row, then puts every row
  // that is ready, in replica order, into `batch` (emptied first).
  State Take(std::vector<ReplicaRow>& batch);
  // The most rows one Take gives.
  std::size_t WindowSize() const;

  // Stops the threads and waits for them; then throws the exception a
  // thread's replica ended with, if one did.
  void StopAndJoin();

 private:
  struct Window;
  static void Work(Window& window);

  std::unique_ptr<Window> window_;
  std::vector<std::thread> threads_;
};

}  // namespace study
