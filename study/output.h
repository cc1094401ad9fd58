// A study's result files, each written under a temporary name in the output
// folder ("replicas.csv.PID.tmp") and renamed to its own name when it is
// complete: a study that is stopped, fails or is killed leaves the files of
// the study before it, or none, never a cut one.
//
// A failure to create, write or rename a file ends the program with the
// run-time error report, as every other file of lamspec does; the temporary
// files of the study are removed first, from whichever thread the report
// comes (an arithmetic fault in a replica, say).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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
  // Writes what is gathered, closes the file and gives it its own name.
  void Commit();
  // Closes the temporary file and removes it.
  void Discard();
  // The path of the finished file.
  const std::string& Path() const { return path_; }

 private:
  void Flush();

  std::string path_;
  std::string temporary_;
  std::string pending_;
  int fd_ = -1;
  int slot_ = -1;  // in the list of temporary files removed on a fault
};

// The end of a study or a merge whose rows are all in `table`: unless a
// stop signal came (`stopped`, or one that comes meanwhile), writes the
// summary's text and puts both files in place; otherwise removes both.
// The stop signals are given back their default action. Returns 0 or the
// signal.
int FinishFiles(PendingFile& table, PendingFile& summary, int stopped, const std::function<std::string()>& text);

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
