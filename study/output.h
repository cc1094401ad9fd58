// A study's result files, each written under a temporary name of its own in
// the output folder ("replicas.csv.1f0c93a5d2e4b6a7.tmp": unpredictable,
// created only where nothing of that name exists and never through a
// link), and put in place when both are complete:
//
//   1. the table gets its trailer line; both files are written out, synced
//      to the disk and closed;
//   2. the old replicas.json is removed, so that an old summary never
//      stands beside a new table;
//   3. the table is renamed into place, the folder synced;
//   4. the summary is renamed into place, the folder synced.
//
// A study that is stopped or fails before step 2 leaves the files of the
// study before it; one killed between steps 2 and 4 leaves a table without
// its summary, which is an unfinished study (and the summary names the
// SHA-256 of its table, so a pair that does not belong together shows).
//
// A failure to create, write, sync or rename a file ends the program with
// the run-time error report, as every other file of lamspec does; the
// temporary files of the study are removed first, from whichever thread the
// report comes (an arithmetic fault in a replica, say).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "runtime/sha256.h"

namespace study {

class PendingFile {
 public:
  // Creates the temporary file for `name` in `folder` ("" for the current
  // folder).
  PendingFile(const std::string& folder, const char* name);
  // Removes the temporary file unless it was committed.
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Bytes are gathered and written in large pieces.
  void Write(std::string_view bytes);
  // The SHA-256 of every byte written so far.
  std::string Sha256() const { return digest_.Hex(); }
  // Writes what is gathered, syncs the file to the disk and closes it.
  void Close();
  // Gives the closed file its own name, replacing a file of that name.
  void PutInPlace();
  // Closes the temporary file and removes it.
  void Discard();
  // The path of the finished file.
  const std::string& Path() const { return path_; }

 private:
  void Flush();

  std::string path_;
  std::string temporary_;
  std::string pending_;
  rt::Sha256 digest_;
  int fd_ = -1;
  int slot_ = -1;  // in the list of temporary files removed on a fault
};

// The end of a study or a merge whose `rows` rows are all in `table`:
// unless a stop signal came (`stopped`, or one that comes meanwhile), writes
// the table's trailer, the summary's text (made from the SHA-256 of the
// whole table) and puts both files in place in the order above; otherwise
// removes both. The stop signals are given back their action. Returns 0 or
// the signal.
int FinishFiles(PendingFile& table, PendingFile& summary, int stopped, std::uint64_t rows,
                const std::function<std::string(const std::string& table_sha256)>& text);

// The end of a study or merge that wrote its files, on standard error: where
// they went, how many replicas in what time, and the summary's headline.
void TellWritten(const PendingFile& table, const PendingFile& summary, std::uint64_t replicas, double seconds,
                 const std::string& headline);

// Removes the temporary files of the study, as the process is about to end
// from whichever thread calls this; a second call, from another thread,
// waits there for the process to end.
void RemoveTemporaryFiles();

// The folder's path with a separator, ready for a file name ("" stays "").
std::string InFolder(std::string_view folder, std::string_view name);

}  // namespace study
