// Every option of lamspec in one table, and what one call of the program is
// asked to do. Each option's name, the form of its value, the values it
// accepts and its help come from the table: the help's list of options, the
// parser's table and every refusal are made from it, and the bash
// completion reads its list from the help. Nothing here writes, exits or
// creates anything: a value that is not accepted comes back as a refusal,
// for the program to tell (and a study's setup line to judge).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/cmdline.h"
#include "model/line_table.h"
#include "model/run.h"
#include "runtime/json.h"

namespace options {

inline constexpr std::string_view kProgramName = "lamspec";
// The lines --version gives after the version line: where the reference
// line data come from ("Line data: xraylib 4.0.0").
std::string VersionNotes();
inline constexpr cmdline::Program kProgram{.name = kProgramName, .help = {}, .make_version_notes = VersionNotes};

// The largest and the least true amplitude a setup takes. Below about
// 2⁻⁶⁴ the squares of the amplitudes fall out of the 6-byte range and the
// relative error divides by zero; the least leaves a wide margin.
inline constexpr long double kMaxAmplitude = 100000.0L;
inline constexpr long double kMinAmplitude = 1e-18L;
// The most replicas one study runs.
inline constexpr std::uint32_t kMaxReplicas = 1000000000;
// The most threads of a study.
inline constexpr int kMaxJobs = 1024;

// The options, in the order of the help.
enum Id : std::size_t {
  kElements,
  kSeed,
  kReplica,
  kOutDir,
  kJson,
  kNoWait,
  kFigure,
  kData,
  kSolver,
  kNoise,
  kWeighted,
  kLineData,
  kLines,
  kKBeta,
  kShape,
  kWidth,
  kWidthLaw,
  kBackground,
  kTrueBackground,
  kAxis,
  kFree,
  kFigureSize,
  kReplicas,
  kFirst,
  kJobs,
  kMerge,
  kVerify,
  kCount
};

struct Fact {
  enum class Kind { kFlag, kWholeNumber, kText, kChoice };
  std::string_view name = {};   // with its dashes: "--seed"
  std::string_view value = {};  // the value's form in the help ("N"); empty for a flag
  Kind kind = Kind::kFlag;
  // A whole number's range.
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  // What a text value may be, as the refusals say it; a whole number's is
  // made from its range, a choice's from its words.
  std::string_view accepts = {};
  // The help's words for it, wrapped to the help's width when it is made.
  std::string_view help = {};
  // A choice's words, "|" between them, the default first.
  std::string_view choices = {};
  bool operands = false;  // takes the command line's operands (--merge FILE...)
};

const Fact& FactOf(Id id);
// What the option's value may be, as the refusals say it: "a whole number
// from 0 to 4294967295".
std::string Accepts(Id id);
// The table as the command-line parser takes it.
std::span<const cmdline::Option> ParserTable();
// The "Options:" section of the help: every option of the table, then
// --help and --version, each with its words wrapped within 80 columns.
std::string OptionsHelp();

// What one call of lamspec is asked to do.
struct Setup {
  lamspec::ModelSetup Model = lamspec::BuiltInSetup();
  std::string_view OutDir;  // the folder of the result files; empty: the current folder
  bool Json = false;        // also write lamspec.json
  bool NoWait = false;      // end without reading the final line
  // A study of many replicas (--replicas, --first, --jobs): replicas First
  // to First + Replicas - 1 of the model's setup; Replicas 0 for none.
  std::uint32_t Replicas = 0;
  std::uint32_t First = 0;
  int Jobs = 0;  // threads; 0: as many as the process may use
  // Joining the replicas.csv files of several studies (--merge FILE...).
  bool Merge = false;
  std::vector<std::string_view> MergeFiles;
  bool VerifyAll = false;  // --verify all: every row of the files run again
  // A file of measured points to fit, "-" for standard input; empty: the
  // run simulates its points.
  std::string_view DataFile;
  // A labelled figure of the run to write at its end (.svg, .pdf or .png);
  // empty: none. Its size in mm (0: the figure's own).
  std::string_view Figure;
  double FigureWidth = 0.0, FigureHeight = 0.0;
  // A line table of one's own (--lines), read by the caller.
  std::string_view LinesFile;
  bool ReferenceLines = false;  // --line-data reference

  bool DataMode() const { return !DataFile.empty(); }
  // The final line is read from standard input unless told not to, or
  // unless standard input held the data.
  bool Waits() const { return !NoWait && DataFile != "-"; }
};

// Where the elements' lines come from beyond the built-in table: the
// reference data's lookup, and a table of one's own that the caller has
// read (--lines), under its file's name.
struct LineSources {
  enum class Origin { kBuiltIn, kReference, kFile };
  Origin From = Origin::kBuiltIn;  // ReadElements' table (Read sets it from the options)
  const lamspec::ElementLines* (*Reference)(std::string_view symbol) = nullptr;
  std::span<const lamspec::ElementLines> File;
  std::string_view FileName;
};

// The parsed arguments read into `setup`: every value checked, and the
// options that do not go together refused. The output folder is not made
// here.
[[nodiscard]] std::optional<cmdline::Refusal> Read(const cmdline::Arguments& args, Setup& setup,
                                                   const LineSources& sources = {});

// The elements of an --elements value, each SYM=AMP, or with
// `with_amplitudes` false SYM alone: false with the problem in `why` (what
// the item is and what is wrong with it, without the accepted forms). The
// symbols are those of the setup's line table: the built-in one unless
// `model.Lines.FromTable`, when each element's entry goes to
// `model.Lines.Entries` (from the reference data, or else from `file`).
[[nodiscard]] bool ReadElements(std::string_view text, bool with_amplitudes, lamspec::ModelSetup& model,
                                std::string& why, const LineSources& sources = {});

// The most replicas of `elements` elements whose draws all differ: the
// generator repeats itself after 2^32 draws.
std::uint64_t ReplicasInPeriod(int elements);

// The output folder made by the runtime, parents too, when it is missing;
// one that cannot be made is refused as a bad --outdir.
[[nodiscard]] std::optional<cmdline::Refusal> MakeOutputFolder(std::string_view folder);

// Opens a summary's object with the name and version of the program that
// wrote it, its first two keys (lamspec.json, replicas.json).
void BeginSummary(rt::JsonWriter& json);

}  // namespace options
