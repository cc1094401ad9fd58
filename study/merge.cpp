/*
 * Joins several replicas.csv tables into one study, or only checks that they could be joined. Each
 * file is read once through LineReader, and its rows go into a Spool while setup, columns, row
 * order, row count and SHA-256 are checked. MergeInputs then sorts the resulting Shards by first
 * replica, refuses overlaps and gaps, and computes chosen rows again. CheckMerge stops there;
 * MergeStudies goes on to copy the spooled rows into the new table and the summary. What is wrong
 * with the input comes back as a MergeRefusal, while a failing scratch file goes to rt::RunError.
 */
#include "study/merge.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "cmdline/cmdline.h"
#include "options/options.h"
#include "runtime/console.h"
#include "runtime/reason.h"
#include "runtime/runerror.h"
#include "runtime/sha256.h"
#include "runtime/textfile.h"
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
// Rows of each file run again besides its first and last with --verify
// sample.
constexpr int kRandomRowsRunAgain = 3;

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

MergeRefusal Refusal(std::string_view file, std::uint64_t line, std::string problem,
                     int exit_code = kExitRefusedMerge) {
  return {std::string(file), line, std::move(problem), exit_code};
}

// A file read once, line by line, each line without its LF; the SHA-256 of
// the lines before the last one read is kept for the trailer's check.
class LineReader {
 public:
  // kEnd is an end of file right after an LF or in an empty file; kCut is an end with characters
  // still waiting for their LF. After kCut, kTooLong or kFailed the line is incomplete and number_
  // has not counted it.
  enum class Got { kLine, kEnd, kCut, kTooLong, kFailed };

  // The path is copied first because fopen needs a terminated string, which a string_view does not
  // promise. This relies on path_ being declared before file_, since members are initialised in
  // the order of declaration.
  explicit LineReader(std::string_view path) : path_(path), file_(std::fopen(path_.c_str(), "rb")) {
    if (file_ == nullptr) error_ = errno;
  }
  ~LineReader() {
    if (file_ != nullptr) std::fclose(file_);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The refusal of a file that cannot be opened.
  std::optional<MergeRefusal> OpenFailure() const {
    // To be asked before the first Next, which hands file_ to fread without looking whether it is
    // null.
    if (file_ != nullptr) return std::nullopt;
    return Refusal(path_, 0, "cannot be read: " + rt::ReasonOf(error_), kExitUnreadable);
  }

  // Gathers a line from as many buffer fills as it spans: a piece without an LF is appended and
  // the loop reads on. The caller's string is reused, so its former content is lost even when no
  // line follows.
  Got Next(std::string& line) {
    line.clear();
    for (;;) {
      if (at_ == end_) {
        const std::size_t n = std::fread(buffer_, 1, sizeof buffer_, file_);
        if (n == 0) {
          if (std::ferror(file_) != 0) {
            error_ = errno;
            return Got::kFailed;
          }
          return line.empty() ? Got::kEnd : Got::kCut;
        }
        at_ = 0;
        end_ = n;
      }
      const char* const from = buffer_ + at_;
      const auto* const lf = static_cast<const char*>(std::memchr(from, '\n', end_ - at_));
      const std::size_t take = lf != nullptr ? static_cast<std::size_t>(lf - from) : end_ - at_;
      // Tested before appending, so a file without any LF is given up after at most 4096
      // characters instead of being gathered whole in memory. The LF is not counted.
      if (line.size() + take > kMaxLine) return Got::kTooLong;
      line.append(from, take);
      at_ += take;
      if (lf != nullptr) {
        ++at_;
        ++number_;
        // The digest runs one line behind: the previous line is added only when the next one is
        // complete. Once the trailer has been read, the digest thus covers all lines before it and
        // not the trailer itself. The LF goes back on because the hash is over the bytes of the
        // file.
        digest_.Add(last_);
        last_ = line + "\n";
        return Got::kLine;
      }
    }
  }

  // Why the line after the last one read could not be read.
  MergeRefusal RefusalOf(Got got) const {
    // number_ counts complete lines, so the line at fault is number_ + 1. The wording for kEnd
    // holds only while no row has been read; ReadFile words an end after rows itself.
    switch (got) {
      case Got::kLine:
        break;
      case Got::kEnd:
        return Refusal(path_, number_ + 1,
                       number_ == 0   ? "an empty file, not a replicas.csv of lamspec"
                       : number_ == 1 ? "the file ends after its first line (a cut file)"
                                      : "no rows: the file holds no replica");
      case Got::kCut:
        return Refusal(path_, number_ + 1, "the file ends within this line (a cut file)");
      case Got::kTooLong:
        return Refusal(path_, number_ + 1, "a line too long for a table of lamspec (a garbled file)");
      case Got::kFailed:
        break;
    }
    return Refusal(path_, number_ + 1, "cannot be read: " + rt::ReasonOf(error_), kExitUnreadable);
  }

  const std::string& Path() const { return path_; }
  std::uint64_t Number() const { return number_; }
  // The SHA-256 of the lines before the last one read.
  std::string DigestBefore() const { return digest_.Hex(); }

 private:
  std::string path_;
  std::FILE* file_;
  int error_ = 0;
  char buffer_[kReadSize];
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t number_ = 0;  // lines read
  rt::Sha256 digest_;         // of the lines before the last one read
  std::string last_;          // the last line read, with its LF
};

// The rows of every file as they were read, one after another, in an
// unnamed scratch file of the system's temporary folder: the merge writes
// exactly what it checked, and reads no file twice.
class Spool {
 public:
  Spool() = default;
  ~Spool() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  std::uint64_t Size() const { return size_; }

  // The scratch file is made at the first call, so a merge refused before any row leaves none
  // behind. The offset of the next byte is Size(), which callers note before they append.
  void Append(std::string_view bytes) {
    if (file_ == nullptr) {
      const std::string folder = TemporaryFolder();
      rt::SystemError error;
      file_ = OpenScratchFile(folder, error);
      if (file_ == nullptr)
        rt::RunError(rt::ErrorCodeFromErrno(error, rt::FileOperation::kCreate),
                     "creation of a scratch file in " + folder);
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) Fail("write to");
    size_ += bytes.size();
  }

  // Calls take(line) for each line (without its LF) of the `size` bytes
  // from `offset`.
  template <class Take>
  void ForEachLine(std::uint64_t offset, std::uint64_t size, Take take) {
    // Without rows the scratch file may not exist yet, and file_ would be null below.
    if (size == 0) return;
    // A stream open for both writing and reading needs a flush or a seek between the two; the
    // flush also brings a failed write to light here.
    if (std::fflush(file_) != 0 || Seek(offset) != 0) Fail("read from");
    std::string line;
    char buffer[kReadSize];
    while (size > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof buffer));
      if (std::fread(buffer, 1, want, file_) != want) Fail("read from");
      size -= want;
      for (std::string_view rest(buffer, want); !rest.empty();) {
        const std::size_t lf = rest.find('\n');
        line.append(rest.substr(0, lf));
        // The piece after the last LF stays in line and is completed from the next buffer. The
        // range has to end with an LF, as a shard's does, or its last piece would never reach
        // take.
        if (lf == std::string_view::npos) break;
        take(std::string_view(line));
        line.clear();
        rest.remove_prefix(lf + 1);
      }
    }
    // Back to the end, so that a later Append adds after the existing rows instead of overwriting
    // them.
    std::fseek(file_, 0, SEEK_END);
  }

 private:
  // Past 2 GB too.
  int Seek(std::uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(file_, static_cast<long long>(offset), SEEK_SET);
#else
    return fseeko(file_, static_cast<off_t>(offset), SEEK_SET);
#endif
  }

  [[noreturn]] void Fail(const char* what) {
    // The text chooses the error code: exactly "write to" takes the cause from errno, and other
    // wordings count as a failed disk read. errno therefore has to be still that of the failed
    // call.
    rt::RunError(std::string_view(what) == "write to" ? rt::ErrorCodeFromErrno({errno}, rt::FileOperation::kWrite)
                                                      : rt::kErrorDiskRead,
                 std::string(what) + " the merge's scratch file");
  }

  std::FILE* file_ = nullptr;
  std::uint64_t size_ = 0;
};

// The rows of one input file. Both first and last belong to it, and the replicas are consecutive,
// so rows is last - first + 1; size counts bytes in the spool, LFs included.
struct Shard {
  std::string path;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  std::uint64_t rows = 0;
  std::uint64_t offset = 0;  // of its rows in the spool
  std::uint64_t size = 0;
};

// Everything a merge reads before it writes: the setup, the files' rows in
// the spool, in replica order.
class MergeInputs {
 public:
  std::optional<MergeRefusal> Read(const std::vector<std::string_view>& files, Verify verify) {
    if (files.empty()) return Refusal("--merge", 0, "no replicas.csv files given");
    for (const std::string_view path : files) {
      if (auto refusal = ReadFile(path)) return refusal;
    }
    // Files may be given in any order. Among files that start with the same replica the given
    // order stays, so the refusal names the later one.
    std::stable_sort(shards_.begin(), shards_.end(), [](const Shard& a, const Shard& b) { return a.first < b.first; });
    for (std::size_t i = 1; i < shards_.size(); ++i) {
      const Shard& a = shards_[i - 1];
      const Shard& b = shards_[i];
      // Comparing neighbours is enough, since earlier pairs have already been found to join. If a
      // ends with 10, b has to start with 11: 10 is an overlap, and 12 leaves replica 11 in no
      // file. The lowest replica may be any number.
      if (b.first <= a.last) {
        return Refusal(b.path, kFirstRowLine,
                       "replica " + std::to_string(b.first) + " is in " + Shown(a.path) + " too (it holds replicas " +
                           std::to_string(a.first) + " to " + std::to_string(a.last) + ")");
      }
      if (b.first > a.last + 1) {
        return Refusal(b.path, kFirstRowLine,
                       "replicas " + std::to_string(a.last + 1) + " to " + std::to_string(b.first - 1) +
                           " are in no file (" + Shown(a.path) + " ends with replica " + std::to_string(a.last) + ")");
      }
    }
    for (const Shard& shard : shards_) {
      if (auto refusal = RunAgain(shard, verify)) return refusal;
    }
    return std::nullopt;
  }

  const lamspec::ModelSetup& Setup() const { return setup_; }
  const std::string& SetupText() const { return setup_line_; }
  const std::vector<Shard>& Shards() const { return shards_; }
  Spool& Rows() { return spool_; }

 private:
  // Rows are spooled before the trailer has vouched for them, so after a refusal the spool holds
  // rows that belong to no shard and the object is not to be used further.
  std::optional<MergeRefusal> ReadFile(std::string_view path) {
    LineReader reader(path);
    if (auto refusal = reader.OpenFailure()) return refusal;
    std::string line;
    std::string why;
    LineReader::Got got = reader.Next(line);
    if (got != LineReader::Got::kLine) return reader.RefusalOf(got);
    // The first file given sets the setup for the merge, and later ones have to repeat its line
    // character for character. Parsing a differing line only decides which message is given.
    if (shards_.empty()) {
      if (!ReadSetupLine(line, setup_, why)) return Refusal(path, 1, why);
      setup_line_ = line;
    } else if (line != setup_line_) {
      lamspec::ModelSetup other;
      return Refusal(path, 1,
                     ReadSetupLine(line, other, why)
                         ? "another setup than " + Shown(shards_.front().path) + " (" + setup_line_ + ")"
                         : why);
    }
    got = reader.Next(line);
    if (got != LineReader::Got::kLine) return reader.RefusalOf(got);
    if (line + "\n" != HeaderLine(setup_)) return Refusal(path, 2, "not the column line of this setup");

    Shard shard{.path = std::string(path), .offset = spool_.Size()};
    ReplicaRow row;
    for (;;) {
      got = reader.Next(line);
      if (got == LineReader::Got::kEnd && shard.rows > 0)
        return Refusal(path, reader.Number() + 1, "the file ends without its trailer line (a cut file)");
      if (got != LineReader::Got::kLine) return reader.RefusalOf(got);
      // A trailer counts as one only after a row; in place of the first row it goes to ReadRow
      // like any other line. Every shard therefore has at least one row.
      if (shard.rows > 0 && IsTrailer(line)) break;
      if (!ReadRow(line, setup_, row, why)) return Refusal(path, reader.Number(), why);
      if (shard.rows > 0 && row.Replica != shard.last + 1) {
        return Refusal(path, reader.Number(),
                       "replica " + std::to_string(row.Replica) + " follows replica " + std::to_string(shard.last) +
                           " (the rows of a file are consecutive replicas)");
      }
      if (shard.rows == 0) shard.first = row.Replica;
      shard.last = row.Replica;
      ++shard.rows;
      spool_.Append(line);
      spool_.Append("\n");
    }
    std::uint64_t count = 0;
    std::string digest;
    if (!ReadTrailer(line, count, digest)) return Refusal(path, reader.Number(), "a garbled trailer line");
    if (count != shard.rows) {
      return Refusal(path, reader.Number(),
                     "the trailer counts " + std::to_string(count) + " rows where the file holds " +
                         std::to_string(shard.rows) + " (a cut or changed file)");
    }
    // This has to come before the next call of Next, because one more complete line would bring
    // the trailer into the digest.
    if (digest != reader.DigestBefore())
      return Refusal(path, reader.Number(),
                     "the lines before the trailer are not those its SHA-256 names (a changed file)");
    got = reader.Next(line);
    if (got == LineReader::Got::kLine || got == LineReader::Got::kCut)
      return Refusal(path, reader.Number() + (got == LineReader::Got::kCut ? 1 : 0),
                     "something after the trailer line");
    if (got != LineReader::Got::kEnd) return reader.RefusalOf(got);
    shard.size = spool_.Size() - shard.offset;
    shards_.push_back(shard);
    return std::nullopt;
  }

  // The shard's chosen rows computed again, each compared bit for bit with
  // the row the file holds.
  std::optional<MergeRefusal> RunAgain(const Shard& shard, Verify verify) {
    // Indices within the shard, not replica numbers. The set drops duplicates, so a sample is at
    // most five rows, and a single one for a shard of one row. With rows at 0 the subtraction
    // would wrap around.
    std::set<std::uint64_t> chosen = {0, shard.rows - 1};
    if (verify == Verify::kSample) {
      static std::random_device source;
      std::uniform_int_distribution<std::uint64_t> any(0, shard.rows - 1);
      for (int i = 0; i < kRandomRowsRunAgain; ++i) chosen.insert(any(source));
    }
    if (run_ == nullptr) run_ = std::make_unique<lamspec::Run>();
    std::optional<MergeRefusal> refusal;
    std::uint64_t index = 0;
    std::string again;
    spool_.ForEachLine(shard.offset, shard.size, [&](std::string_view line) {
      const std::uint64_t i = index++;
      // ForEachLine cannot be stopped early, so lines after a refusal are passed over here. The
      // index is advanced before this test, or the rows after a skipped one would be compared with
      // the wrong replica.
      if (refusal || (verify == Verify::kSample && chosen.count(i) == 0)) return;
      const std::uint32_t replica = shard.first + static_cast<std::uint32_t>(i);
      again.clear();
      AppendRow(again, RunReplica(*run_, setup_, replica));
      // The computed row ends with an LF and the spooled line comes without one, hence the 1.
      if (again.size() == line.size() + 1 && again.compare(0, line.size(), line) == 0) return;
      refusal = Refusal(shard.path, kFirstRowLine + i,
                        "replica " + std::to_string(replica) + " computed again gives " + FirstDifference(again, line) +
                            " (a forged or changed row)");
    });
    return refusal;
  }

  // "another objective": the column where two rows first differ.
  std::string FirstDifference(std::string_view a, std::string_view b) const {
    const std::string header = HeaderLine(setup_);
    std::size_t column = 0;
    // The commas in the part both rows share give the column: "7,1.5" and "7,1.6" agree up to
    // "7,1.", which holds one comma, so the second name of the header is reported.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()) && a[i] == b[i]; ++i) column += a[i] == ',';
    std::string_view names(header.data(), header.size() - 1);
    for (std::size_t c = 0; c < column && names.find(',') != std::string_view::npos; ++c)
      names.remove_prefix(names.find(',') + 1);
    return "another " + std::string(names.substr(0, names.find(',')));
  }

  lamspec::ModelSetup setup_;
  std::string setup_line_;
  std::vector<Shard> shards_;
  Spool spool_;
  std::unique_ptr<lamspec::Run> run_;
};

}  // namespace

std::string MergeRefusal::Text() const {
  std::string text = Shown(file);
  if (line > 0) text += ":" + std::to_string(line);
  return text + ": " + problem;
}

std::optional<MergeRefusal> CheckMerge(const std::vector<std::string_view>& files, Verify verify) {
  MergeInputs inputs;
  return inputs.Read(files, verify);
}

// Returns what FinishFiles answers, but ends the process itself when the input is refused.
int MergeStudies(const std::vector<std::string_view>& files, std::string_view folder, Verify verify) {
  const auto started = std::chrono::steady_clock::now();
  // All files are read and checked before anything is made.
  MergeInputs inputs;
  if (const std::optional<MergeRefusal> refusal = inputs.Read(files, verify)) {
    rt::console::WriteErrorLine("lamspec: " + refusal->Text());
    std::exit(refusal->exit_code);
  }
  const lamspec::ModelSetup& setup = inputs.Setup();
  const std::vector<Shard>& shards = inputs.Shards();

  if (const auto refusal = options::MakeOutputFolder(folder)) cmdline::Refuse(options::kProgram, *refusal);
  const std::string out(folder);
  CatchStopSignals();
  PendingFile csv(out, "replicas.csv");
  PendingFile json(out, "replicas.json");
  Summary summary(setup, out.empty() ? "." : out);
  csv.Write(inputs.SetupText() + "\n" + HeaderLine(setup));
  std::uint64_t rows = 0;
  int stopped = 0;
  ReplicaRow row;
  std::string why;
  for (const Shard& shard : shards) {
    inputs.Rows().ForEachLine(shard.offset, shard.size, [&](std::string_view line) {
      // Once a signal has been seen, the rest of the shard is read but neither written nor
      // counted, so rows stays the number of rows in the table.
      if (stopped != 0) return;
      // Read as it was when it was checked, unless the scratch file lost it.
      if (!ReadRow(line, setup, row, why)) rt::RunError(rt::kErrorDiskRead, "read from the merge's scratch file");
      csv.Write(line);
      csv.Write("\n");
      summary.Add(row);
      if (++rows % kRowsPerLook == 0) stopped = StopSignal();
    });
    // Another look after each shard, since one with fewer than 4096 rows may pass without any
    // inside the loop.
    if (stopped == 0) stopped = StopSignal();
    if (stopped != 0) break;
  }
  // The shards are sorted and never empty here, as Read refuses an empty list of files, so the
  // front one holds the lowest replica of the study.
  const int ended = FinishFiles(csv, json, stopped, rows,
                                [&](const std::string& table) { return summary.Json(shards.front().first, table); });
  if (ended == 0) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    TellWritten(csv, json, rows, took.count(), summary.Headline());
  }
  return ended;
}

}  // namespace study
