// A study: replicas First … First + Count - 1 of one setup, computed by a
// number of threads (threads.h) and written in replica order to
// replicas.csv, with what they say together in replicas.json (table.h,
// statistics.h). The memory a study takes does not grow with Count, and
// the files are the same whatever the number of threads.
#pragma once

#include <cstdint>
#include <string>

#include "model/run.h"

namespace study {

struct StudyPlan {
  lamspec::ModelSetup Model;  // its Replica is not used
  std::uint32_t First = 0;
  std::uint32_t Count = 1;
  int Jobs = 1;
  std::string Folder;     // of the result files; "" for the current folder
  bool Progress = false;  // a progress line on standard error
};

// What a study returns when one of its threads found an arithmetic unit
// that does not keep the control word it is given: no coprocessor the
// program can use.
inline constexpr int kNoCoprocessor = -1;
// What a study returns when not one of its threads could start (the system
// gave none, or no memory for its run value); it has said so on standard
// error and removed its files.
inline constexpr int kNoThreads = -2;

// Runs the study and writes its two files. Returns 0, or the stop signal
// (SIGINT, SIGTERM, SIGHUP) that ended it early, or kNoCoprocessor or
// kNoThreads, its files removed again. When only some of its threads can
// start, it says so once and goes on with them.
int RunStudy(const StudyPlan& plan);

}  // namespace study
