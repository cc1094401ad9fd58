// Joining the replicas.csv files of studies of one setup with different
// --first into the replicas.csv and replicas.json that one study over the
// whole range writes, byte for byte. The files may come in any order; they
// must hold one setup (the same first line), well-formed rows, a trailer
// whose count and SHA-256 are those of the file, and ranges of replicas
// that neither overlap nor leave a gap; and the rows computed again must be
// the rows: every row is a replica the merge can run itself, so a sample of
// each file's rows (or all of them) is run again and compared bit for bit.
//
// Each file is opened and read once, to its end: a pipe or a process
// substitution as well as a file, and what is checked is what is joined
// (the rows wait in an unnamed scratch file). Until every file has been
// read and checked nothing is created, and the stop signals keep their
// default action, so that INT, TERM or HUP end a merge that waits for a
// pipe. Anything refused is one line on standard error naming the file and
// line ("lamspec: part2/replicas.csv:3: ..."), exit code 65, or 66 for a
// file that cannot be opened or read, and nothing written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace study {

// A merge that is refused (EX_DATAERR of sysexits.h), and a file that
// cannot be opened or read (EX_NOINPUT), as for a file of measured points.
inline constexpr int kExitRefusedMerge = 65;
inline constexpr int kExitUnreadable = 66;

// How many rows of each file are run again: the first, the last and a few
// chosen at random, or every one.
enum class Verify { kSample, kAll };

// Why a merge is refused: the file (or "--merge"), the line (0 for none),
// what is wrong, and the exit code.
struct MergeRefusal {
  std::string file;
  std::uint64_t line = 0;
  std::string problem;
  int exit_code = kExitRefusedMerge;
  // "FILE:LINE: PROBLEM", the file's control characters shown.
  std::string Text() const;
};

// Reads and checks the files as a merge does, without writing anything.
std::optional<MergeRefusal> CheckMerge(const std::vector<std::string_view>& files, Verify verify);

// Writes the merged files into `folder` ("" for the current folder), which
// is made when it is missing, once every file is read and checked. Returns
// 0, or the stop signal that ended it early, its files removed again.
int MergeStudies(const std::vector<std::string_view>& files, std::string_view folder, Verify verify);

}  // namespace study
