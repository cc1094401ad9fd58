#include "study/merge.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "cmdline/cmdline.h"
#include "options/options.h"
#include "runtime/console.h"
#include "runtime/sha256.h"
#include "study/output.h"
#include "study/platform.h"
#include "study/replica.h"
#include "study/statistics.h"
#include "study/table.h"

namespace study {
namespace {

// The longest line of a table: a row of ten elements takes about 1000
// characters.
constexpr std::size_t kMaxLine = 4096;
constexpr std::size_t kReadSize = std::size_t{1} << 16;
constexpr std::uint64_t kFirstRowLine = 3;
// Rows between two looks at the stop signals.
constexpr std::uint64_t kRowsPerLook = 4096;

// A path as a message shows it: its control characters made visible. Windows
// file names hold none, and there a backslash is just the separator.
std::string Shown(std::string_view path) {
#ifdef _WIN32
  return std::string(path);
#else
  char shown[1024];
  return std::string(cmdline::ShowControls(path, shown));
#endif
}

[[noreturn]] void Refuse(std::string_view file, std::uint64_t line, std::string_view problem) {
  std::string text = "lamspec: " + Shown(file);
  if (line > 0) text += ":" + std::to_string(line);
  text += ": ";
  text += problem;
  // A file that changes while it is merged is found out only when the
  // merged files are being written: they go.
  RemoveTemporaryFiles();
  rt::console::WriteErrorLine(text);
  std::exit(kExitRefusedMerge);
}

// A file read line by line, each line without its LF.
class LineReader {
 public:
  enum class Got { kLine, kEnd, kCut, kTooLong, kFailed };

  explicit LineReader(std::string_view path) : path_(path), file_(std::fopen(path_.c_str(), "rb")) {
    if (file_ == nullptr) Refuse(path_, 0, std::string("cannot be read: ") + std::strerror(errno));
  }
  ~LineReader() { std::fclose(file_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  Got Next(std::string& line) {
    line.clear();
    for (;;) {
      if (at_ == end_) {
        const std::size_t n = std::fread(buffer_, 1, sizeof buffer_, file_);
        if (n == 0) {
          if (std::ferror(file_) != 0) return Got::kFailed;
          return line.empty() ? Got::kEnd : Got::kCut;
        }
        at_ = 0;
        end_ = n;
      }
      const char* const from = buffer_ + at_;
      const auto* const lf = static_cast<const char*>(std::memchr(from, '\n', end_ - at_));
      const std::size_t take = lf != nullptr ? static_cast<std::size_t>(lf - from) : end_ - at_;
      if (line.size() + take > kMaxLine) return Got::kTooLong;
      line.append(from, take);
      at_ += take;
      if (lf != nullptr) {
        ++at_;
        ++number_;
        // What a trailer's digest covers: every line before it.
        digest_.Add(before_);
        before_ = line + "\n";
        return Got::kLine;
      }
    }
  }

  // A line that must be there: a missing or bad one is refused.
  void Expect(std::string& line) {
    if (const Got got = Next(line); got != Got::kLine) RefuseLine(got);
  }

  // Refuses the line that could not be read.
  [[noreturn]] void RefuseLine(Got got) {
    switch (got) {
      case Got::kLine:
        break;
      case Got::kEnd:
        Refuse(path_, number_ + 1,
               number_ == 0   ? "an empty file, not a replicas.csv of lamspec"
               : number_ == 1 ? "the file ends after its first line (a cut file)"
                              : "no rows: the file holds no replica");
      case Got::kCut:
        Refuse(path_, number_ + 1, "the file ends within this line (a cut file)");
      case Got::kTooLong:
        Refuse(path_, number_ + 1, "a line too long for a table of lamspec (a garbled file)");
      case Got::kFailed:
        Refuse(path_, number_ + 1, std::string("cannot be read: ") + std::strerror(errno));
    }
    std::abort();  // a line that was read is no refusal
  }

  const std::string& Path() const { return path_; }
  std::uint64_t Number() const { return number_; }
  // The SHA-256 of the lines before the last line read.
  std::string DigestBefore() const { return digest_.Hex(); }

 private:
  std::string path_;
  std::FILE* file_;
  char buffer_[kReadSize];
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t number_ = 0;  // lines read
  rt::Sha256 digest_;         // of the lines before the last one read
  std::string before_;        // the last line read, with its LF
};

struct Shard {
  std::string path;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
};

// Reads the file's rows after its two first lines, calling take(line, row)
// for each; refuses a bad row and a replica out of sequence.
template <class Take>
void ReadRows(LineReader& reader, const lamspec::ModelSetup& setup, Take take) {
  std::string line;
  ReplicaRow row;
  std::string why;
  bool any = false;
  std::uint32_t previous = 0;
  std::uint64_t rows = 0;
  for (;;) {
    const LineReader::Got got = reader.Next(line);
    if (got == LineReader::Got::kEnd && any)
      Refuse(reader.Path(), reader.Number() + 1, "the file ends without its trailer line (a cut file)");
    if (got != LineReader::Got::kLine) reader.RefuseLine(got);
    if (any && IsTrailer(line)) {
      std::uint64_t count = 0;
      std::string digest;
      if (!ReadTrailer(line, count, digest)) Refuse(reader.Path(), reader.Number(), "a garbled trailer line");
      if (count != rows)
        Refuse(reader.Path(), reader.Number(),
               "the trailer counts " + std::to_string(count) + " rows where the file holds " + std::to_string(rows) +
                   " (a cut or changed file)");
      if (digest != reader.DigestBefore())
        Refuse(reader.Path(), reader.Number(),
               "the file's bytes are not those its trailer's SHA-256 names (a changed file)");
      if (reader.Next(line) != LineReader::Got::kEnd)
        Refuse(reader.Path(), reader.Number(), "lines after the trailer line");
      return;
    }
    if (!ReadRow(line, setup, row, why)) Refuse(reader.Path(), reader.Number(), why);
    if (any && row.Replica != previous + 1) {
      Refuse(reader.Path(), reader.Number(),
             "replica " + std::to_string(row.Replica) + " follows replica " + std::to_string(previous) +
                 " (the rows of a file are consecutive replicas)");
    }
    any = true;
    ++rows;
    previous = row.Replica;
    take(line, row);
  }
}

}  // namespace

int MergeStudies(const std::vector<std::string_view>& files, std::string_view folder) {
  const auto started = std::chrono::steady_clock::now();
  if (files.empty()) Refuse("--merge", 0, "no replicas.csv files given");

  // All files are read and checked before anything is written.
  std::string setup_line;
  lamspec::ModelSetup setup;
  std::vector<Shard> shards;
  std::string line;
  std::string why;
  for (const std::string_view path : files) {
    LineReader reader(path);
    reader.Expect(line);
    if (shards.empty()) {
      if (!ReadSetupLine(line, setup, why)) Refuse(path, 1, why);
      setup_line = line;
    } else if (line != setup_line) {
      lamspec::ModelSetup other;
      Refuse(path, 1,
             ReadSetupLine(line, other, why)
                 ? "another setup than " + Shown(shards.front().path) + " (" + setup_line + ")"
                 : why);
    }
    reader.Expect(line);
    if (line + "\n" != HeaderLine(setup)) Refuse(path, 2, "not the column line of this setup");
    Shard shard{.path = std::string(path)};
    bool first_row = true;
    ReadRows(reader, setup, [&](const std::string&, const ReplicaRow& row) {
      if (first_row) shard.first = row.Replica;
      first_row = false;
      shard.last = row.Replica;
    });
    shards.push_back(shard);
  }
  std::stable_sort(shards.begin(), shards.end(), [](const Shard& a, const Shard& b) { return a.first < b.first; });
  for (std::size_t i = 1; i < shards.size(); ++i) {
    const Shard& a = shards[i - 1];
    const Shard& b = shards[i];
    if (b.first <= a.last) {
      Refuse(b.path, kFirstRowLine,
             "replica " + std::to_string(b.first) + " is in " + Shown(a.path) + " too (it holds replicas " +
                 std::to_string(a.first) + " to " + std::to_string(a.last) + ")");
    }
    if (b.first > a.last + 1) {
      Refuse(b.path, kFirstRowLine,
             "replicas " + std::to_string(a.last + 1) + " to " + std::to_string(b.first - 1) + " are in no file (" +
                 Shown(a.path) + " ends with replica " + std::to_string(a.last) + ")");
    }
  }

  if (const auto refusal = options::MakeOutputFolder(folder)) cmdline::Refuse(options::kProgram, *refusal);
  const std::string out(folder);
  CatchStopSignals();
  PendingFile csv(out, "replicas.csv");
  PendingFile json(out, "replicas.json");
  Summary summary(setup, out.empty() ? "." : out);
  csv.Write(setup_line + "\n" + HeaderLine(setup));
  std::uint64_t rows = 0;
  int stopped = 0;
  for (const Shard& shard : shards) {
    LineReader reader(shard.path);
    reader.Expect(line);
    reader.Expect(line);
    ReadRows(reader, setup, [&](const std::string& text, const ReplicaRow& row) {
      csv.Write(text);
      csv.Write("\n");
      summary.Add(row);
      if (++rows % kRowsPerLook == 0 && stopped == 0) stopped = StopSignal();
    });
    if (stopped == 0) stopped = StopSignal();
    if (stopped != 0) break;
  }
  const int ended = FinishFiles(csv, json, stopped, rows,
                                [&](const std::string& table) { return summary.Json(shards.front().first, table); });
  if (ended == 0) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    TellWritten(csv, json, rows, took.count(), summary.Headline());
  }
  return ended;
}

}  // namespace study
