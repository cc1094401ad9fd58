// Joining the replicas.csv files of studies of one setup with different
// --first into the replicas.csv and replicas.json that one study over the
// whole range writes, byte for byte. The files may come in any order; they
// must hold one setup (the same first line), well-formed rows, and ranges of
// replicas that neither overlap nor leave a gap. Anything else is refused
// before anything is written, with one line on standard error naming the
// file and line ("lamspec: part2/replicas.csv:3: ...") and exit code 65.
#pragma once

#include <string_view>
#include <vector>

namespace study {

// A merge that is refused (EX_DATAERR of sysexits.h).
inline constexpr int kExitRefusedMerge = 65;

// Writes the merged files into `folder` ("" for the current folder), which
// is made when it is missing. Returns 0, or the stop signal that ended it
// early, its files removed again.
int MergeStudies(const std::vector<std::string_view>& files, std::string_view folder);

}  // namespace study
