/*
 * Turns the command line into a Setup, refusing values and combinations that cannot be run, and
 * reads the measured points for a fit. ReadSetup parses the options, checks each value, then
 * checks which options go together, and only at the end compares file names and creates the output
 * folder. The order matters: the element list must be known before replica numbers can be checked
 * against the generator's period, and the folder before the result paths can be compared. A
 * refusal ends the program, so the code after a check relies on its having passed.
 * LoadMeasuredPoints is a separate step that likewise exits on failure.
 */
#include "lamspec/setup.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "cmdline/cmdline.h"
#include "datafile/datafile.h"
#include "figure/figure.h"
#include "lamspec/resultfiles.h"
#include "runtime/console.h"
#include "runtime/folders.h"
#include "runtime/writeall.h"
#include "tekstr/tekstr.h"

namespace lamspec {
namespace {

constexpr cmdline::Program kProgram{.name = "lamspec", .help = {}};

// The options, in the order of the table below.
enum OptionIndex : std::size_t {
  // The enumerators index kOptions and also name the options in the parsed arguments, so a new
  // option needs the same place in both lists.
  kElements,
  kSeed,
  kReplica,
  kOutDir,
  kJson,
  kNoWait,
  kReplicas,
  kFirst,
  kJobs,
  kMerge,
  kData,
  kFigure,
  kOptionCount
};
constexpr cmdline::Option kOptions[kOptionCount] = {
    {"--elements",
     "SYM=AMP[,SYM=AMP...]: 1 to 10 of Cu, Ni, Fe, Zn, Co, each at most once, 0 < AMP <= 100000; with --data "
     "SYM[,SYM...]"},
    {"--seed", "a whole number from 0 to 4294967295"},
    {"--replica", "a whole number from 0 to 4294967295"},
    {"--outdir", "a folder, created if missing"},
    {"--json", ""},
    {"--no-wait", ""},
    {"--replicas", "a whole number from 1 to 1000000000"},
    {"--first", "a whole number from 0 to 4294967295"},
    {"--jobs", "a whole number from 1 to 1024"},
    {"--merge", "", true},
    {"--data", "a file of measured points, or - for standard input"},
    {"--figure", "a file name ending in .svg, .pdf or .png"},
};

// The number of draws before the generator repeats. It is held in 64 bits because 2^32 itself does
// not fit in 32, and kPeriod - 1 is the default upper limit of WholeNumber.
constexpr std::uint64_t kPeriod = std::uint64_t{1} << 32;

[[noreturn]] void RefuseValue(std::size_t option, std::string_view value, std::string_view problem) {
  cmdline::RefuseValue(kProgram, kOptions[option].name, value, problem);
}

// A whole number `low` … `high` in decimal digits only.
std::uint64_t WholeNumber(std::size_t option, std::string_view text, std::uint64_t low = 0,
                          std::uint64_t high = kPeriod - 1) {
  char problem[128];
  const auto refuse = [&](const char* what) {
    std::snprintf(problem, sizeof problem, "%s (accepted: a whole number from %llu to %llu)", what,
                  static_cast<unsigned long long>(low), static_cast<unsigned long long>(high));
    RefuseValue(option, text, problem);
  };
  // Read into 64 bits, so that a value somewhat above a 32-bit limit is still read exactly and can
  // be reported as out of range.
  std::uint64_t value = 0;
  const char* const end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  // The whole text must be digits: "12x" stops at the x and is refused here. A number too long
  // even for 64 bits is let through, since it is a whole number and the next check gives it the
  // fitting message.
  if (text.empty() || text[0] == '-' || text[0] == '+' || at != end ||
      (error != std::errc{} && error != std::errc::result_out_of_range))
    refuse("not a whole number");
  // Both kinds of excess end here: 5000000000 is read but exceeds the limit, while a number of 30
  // digits leaves value unset and is known only by its error code.
  if (error == std::errc::result_out_of_range || value < low || value > high) refuse("out of range");
  return value;
}

// A replica number is refused at or beyond the generator's period.
void CheckInPeriod(std::size_t option, std::string_view text, std::uint64_t replica, int elements) {
  // With two elements a replica takes 20 draws, so 2^32 / 20 gives 214748364 whole replicas and
  // the last number accepted is 214748363.
  const std::uint64_t replicas = ReplicasInPeriod(elements);
  if (replica < replicas) return;
  char problem[256];
  std::snprintf(problem, sizeof problem,
                "beyond the noise generator's period (accepted: 0 to %llu with %d element%s: its 2^32 draws "
                "hold that many replicas of %llu draws)",
                static_cast<unsigned long long>(replicas - 1), elements, elements == 1 ? "" : "s",
                static_cast<unsigned long long>(DrawsPerRun(elements)));
  RefuseValue(option, text, problem);
}

// A study's replicas must all lie within the period: --first K with
// --replicas N runs K … K + N - 1.
void CheckStudyInPeriod(std::string_view text, std::uint64_t first, std::uint64_t count, int elements) {
  const std::uint64_t replicas = ReplicasInPeriod(elements);
  // The sum is formed in 64 bits and cannot wrap. With two elements, --first 214748360 leaves room
  // for 4 replicas; a fifth is refused. ReadSetup has already checked first by itself, so replicas
  // - first in the message is at least 1.
  if (first + count <= replicas) return;
  char problem[320];
  std::snprintf(problem, sizeof problem,
                "replicas %llu to %llu go beyond the noise generator's period (accepted with --first %llu: 1 to "
                "%llu; with %d element%s its 2^32 draws hold replicas 0 to %llu of %llu draws)",
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(replicas - first), elements,
                elements == 1 ? "" : "s", static_cast<unsigned long long>(replicas - 1),
                static_cast<unsigned long long>(DrawsPerRun(elements)));
  RefuseValue(kReplicas, text, problem);
}

// The elements with their amplitudes, or with --data (`with_amplitudes`
// false) the symbols alone.
void ReadElements(std::string_view text, ModelSetup& model, bool with_amplitudes) {
  const std::string_view kAccepted =
      with_amplitudes
          ? " (accepted: SYM=AMP[,SYM=AMP...], 1 to 10 of Cu, Ni, Fe, Zn, Co, each at most once, 0 < AMP <= 100000)"
          : " (accepted with --data: SYM[,SYM...], 1 to 10 of Cu, Ni, Fe, Zn, Co, each at most once)";
  char problem[512];
  // Each format must hold exactly one %.*s, because a length and a text are always passed.
  // Messages without an item to show carry it too and get an empty text. The length is needed
  // since a view into the option's value does not end where the item ends.
  const auto refuse = [&](const char* format, std::string_view item) {
    char shown[1024];
    const std::string_view item_shown = cmdline::ShowControls(item, shown);
    std::snprintf(problem, sizeof problem, format, static_cast<int>(item_shown.size()), item_shown.data());
    // The accepted form is appended only as far as the buffer allows, with one place kept for the
    // closing NUL.
    std::strncat(problem, kAccepted.data(), sizeof problem - std::strlen(problem) - 1);
    RefuseValue(kElements, text, problem);
  };
  // A table filled just for this check, so that symbols can be looked up before any run exists.
  ElementTable table;
  table.Fill();
  model.ElementCount = 0;
  if (text.empty()) refuse("no element given%.*s", {});
  std::size_t from = 0;
  // The <= makes a trailing comma an error: in "Cu=5," the next item starts at 5, the text's size,
  // and is empty, so it is refused. Without the comma, from becomes one more than the size and the
  // loop ends.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string_view item = text.substr(from, comma - from);
    from = comma + 1;
    // Checked before the item is stored, as Elements has room for kListCapacity entries and the
    // next index would lie past its end.
    if (model.ElementCount == kListCapacity) refuse("more than 10 elements%.*s", {});
    const std::size_t equals = item.find('=');
    if (with_amplitudes && equals == std::string_view::npos) refuse("'%.*s' has no amplitude", item);
    if (!with_amplitudes && equals != std::string_view::npos)
      refuse("'%.*s' has an amplitude: the fit of measured points takes the symbols alone", item);
    // Without an equals sign the position is npos, and substr then takes the whole item as the
    // symbol.
    const std::string_view symbol = item.substr(0, equals);
    // The length is tested first, so a text of another length never reaches the lookup.
    const ElementRow* row = symbol.size() == 2 ? table.Find(rt::ShortStr(symbol)) : nullptr;
    if (row == nullptr) refuse("'%.*s' is not an element of the table", symbol);
    for (int i = 0; i < model.ElementCount; ++i) {
      // Compared in upper case, so that "Cu" and "CU" count as the same element.
      if (tekstr::upper(model.Elements[i].Symbol) == tekstr::upper(rt::ShortStr(symbol)))
        refuse("%.*s is given twice", symbol);
    }
    if (!with_amplitudes) {
      // The amplitude is only a filler here: StartDataModel starts each fitted line at its own
      // fixed amplitude.
      model.Elements[model.ElementCount++] = {rt::ShortStr(symbol), rt::Real6{}};
      continue;
    }
    const std::string_view amplitude = item.substr(equals + 1);
    if (amplitude.empty()) refuse("%.*s has an empty amplitude", symbol);
    // A text longer than a counted string would be cut before it is read.
    rt::Real6 value;
    const tekstr::RealReading reading = amplitude.size() > static_cast<std::size_t>(rt::ShortStr::kCapacity)
                                            ? tekstr::RealReading::kNotANumber
                                            : tekstr::readr(rt::ShortStr(amplitude), value);
    if (reading == tekstr::RealReading::kNotANumber) refuse("the amplitude '%.*s' is not a number", amplitude);
    if (reading == tekstr::RealReading::kOutOfRange)
      refuse("the amplitude '%.*s' is beyond the range of a 6-byte real", amplitude);
    if (value.Value() > kMaxAmplitude) refuse("the amplitude '%.*s' is too large", amplitude);
    // Refuses zero as well as negative values, so each true component has a positive amplitude.
    if (!(value.Value() > 0.0L)) refuse("the amplitude '%.*s' is not above 0", amplitude);
    model.Elements[model.ElementCount++] = {rt::ShortStr(symbol), value};
  }
}

// The figure must not take the place of a file the run makes, nor of the
// drawing trace or the screenshot; the measured points must not be where
// the fit writes its results.
void RefuseOverwrites(const Setup& setup) {
  static ResultFiles files;                  // only its paths, 20 KB
  if (!files.PlaceIn(setup.OutDir)) return;  // refused above
  // Gives the index of the result file that the path names, or -1. Only files whose bit is set in
  // `which` count, so a name such as lamspec.json clashes only when the run makes that file.
  const auto made_there = [&](std::string_view path, unsigned which) {
    std::string name(path);
    for (int i = 0; i < ResultFiles::kCount; ++i) {
      if ((which & (1u << i)) != 0 && rt::SameFile(name.c_str(), files.Path(i))) return i;
    }
    return -1;
  };
  if (!setup.Figure.empty()) {
    if (const int i = made_there(setup.Figure, setup.Files()); i >= 0) {
      RefuseValue(kFigure, setup.Figure,
                  std::string("it names the result file ") + files.Path(i) + " (accepted: a file of its own)");
    }
    for (const char* setting : {"GRAPH_TRACE", "GRAPH_SCREENSHOT"}) {
      const char* value = std::getenv(setting);
      // A variable that is unset or empty names no file and is passed over.
      if (value != nullptr && *value != '\0' && rt::SameFile(std::string(setup.Figure).c_str(), value)) {
        RefuseValue(kFigure, setup.Figure,
                    std::string("it names the file of ") + setting + " (accepted: a file of its own)");
      }
    }
  }
  // Standard input is no file on disk, so "-" has nothing to be compared with.
  if (setup.DataMode() && setup.DataFile != "-") {
    if (const int i = made_there(setup.DataFile, setup.Files()); i >= 0) {
      RefuseValue(kData, setup.DataFile,
                  std::string("the fit writes its results to ") + files.Path(i) +
                      ": fit a copy, or give the results another --outdir");
    }
  }
}

}  // namespace

// The division drops a last, incomplete replica. It needs at least one element, since
// DrawsPerRun(0) is 0.
std::uint64_t ReplicasInPeriod(int elements) { return kPeriod / DrawsPerRun(elements); }

void MakeOutputFolder(std::string_view folder) {
  // argv's strings end with their NUL, so the view is a C string too.
  if (const rt::SystemError error = rt::MakeFolders(folder.data())) {
    // A failure is reported as a refusal of --outdir, with the system's own text except for
    // ENOTDIR, which is put in terms of the folder.
    RefuseValue(
        kOutDir, folder,
        error.number == ENOTDIR ? "not a folder (or within something that is not one)" : std::strerror(error.number));
  }
}

Setup ReadSetup(int argc, const char* const* argv, std::string_view help) {
  // The help text goes to the parser only; refusals further down use kProgram, which has none.
  const cmdline::Program program{.name = kProgram.name, .help = help};
  const cmdline::Arguments args = cmdline::Parse(argc, argv, program, kOptions);
  Setup setup;
  // The data file is taken before --elements is read, because DataMode() decides whether the
  // elements must have amplitudes or must not.
  if (args.Has(kData)) {
    setup.DataFile = args.Value(kData);
    if (setup.DataFile.empty())
      RefuseValue(kData, setup.DataFile,
                  "an empty file name (accepted: a file of measured points, or - for standard input)");
    // The elements to fit must be named by the user here; the setup's own elements are not used as
    // a fallback.
    if (!args.Has(kElements))
      cmdline::Refuse(kProgram,
                      "--data needs --elements SYM[,SYM...] naming the elements to fit, e.g. --elements Cu,Ni");
    for (const OptionIndex simulated : {kSeed, kReplica, kReplicas, kFirst, kJobs}) {
      if (args.Has(simulated)) {
        cmdline::Refuse(
            kProgram, std::string(kOptions[simulated].name) + " draws simulated noise and has no meaning with --data");
      }
    }
  }
  if (args.Has(kElements)) ReadElements(args.Value(kElements), setup.Model, !setup.DataMode());
  // Taken after --elements, as the replica limits depend on it: two elements allow 214748364
  // replicas, ten allow 42949672.
  const int elements = setup.Model.ElementCount;
  if (args.Has(kSeed)) setup.Model.Seed = static_cast<std::uint32_t>(WholeNumber(kSeed, args.Value(kSeed)));
  if (args.Has(kReplica)) {
    setup.Model.Replica = static_cast<std::uint32_t>(WholeNumber(kReplica, args.Value(kReplica)));
    CheckInPeriod(kReplica, args.Value(kReplica), setup.Model.Replica, elements);
  }
  // Has to come before --replicas, whose check adds the count to setup.First.
  if (args.Has(kFirst)) {
    setup.First = static_cast<std::uint32_t>(WholeNumber(kFirst, args.Value(kFirst)));
    CheckInPeriod(kFirst, args.Value(kFirst), setup.First, elements);
  }
  if (args.Has(kReplicas)) {
    setup.Replicas = static_cast<std::uint32_t>(WholeNumber(kReplicas, args.Value(kReplicas), 1, kMaxReplicas));
    CheckStudyInPeriod(args.Value(kReplicas), setup.First, setup.Replicas, elements);
  }
  if (args.Has(kJobs)) setup.Jobs = static_cast<int>(WholeNumber(kJobs, args.Value(kJobs), 1, kMaxJobs));
  if (args.Has(kFigure)) {
    setup.Figure = args.Value(kFigure);
    const std::optional<fig::Format> format = fig::FormatOf(setup.Figure);
    // The format must be known before CanWrite can be asked about it, and asking now means an
    // unusable format is reported before any computing is done.
    if (!format) RefuseValue(kFigure, setup.Figure, "the format comes from the name: it ends in .svg, .pdf or .png");
    if (std::string why; !fig::CanWrite(*format, why)) RefuseValue(kFigure, setup.Figure, why);
    if (args.Has(kReplicas) || args.Has(kMerge))
      cmdline::Refuse(kProgram, "--figure draws one run; a study (--replicas, --merge) makes none");
  }
  setup.Json = args.Has(kJson);
  setup.NoWait = args.Has(kNoWait);
  setup.Merge = args.Has(kMerge);
  setup.MergeFiles = args.Operands();

  // What goes together. A study never waits, so --no-wait is welcome there.
  for (const OptionIndex option : {kFirst, kJobs}) {
    // Checks presence on the command line, not the value, so even a --first 0 without --replicas
    // is refused.
    if (args.Has(option) && !args.Has(kReplicas))
      cmdline::Refuse(kProgram, std::string(kOptions[option].name) + " is for a study: give --replicas too");
  }
  if (args.Has(kReplicas) && args.Has(kReplica))
    cmdline::Refuse(kProgram,
                    "--replica and --replicas exclude each other (a study runs replicas --first K to K + N - 1)");
  if (args.Has(kReplicas) && setup.Json)
    cmdline::Refuse(kProgram, "--json is one run's lamspec.json; a study (--replicas) writes replicas.json");
  if (setup.Merge) {
    // Goes through the whole option table, so an option added later is refused with --merge unless
    // it is excepted here.
    for (std::size_t option = 0; option < kOptionCount; ++option) {
      if (option != kMerge && option != kOutDir && args.Has(option))
        cmdline::Refuse(kProgram, std::string("--merge takes replicas.csv files and --outdir only, not ") +
                                      std::string(kOptions[option].name) + " (the setup comes from the files)");
    }
  }

  if (args.Has(kOutDir)) {
    const std::string_view folder = args.Value(kOutDir);
    if (folder.empty()) RefuseValue(kOutDir, folder, "an empty folder name (accepted: a folder, created if missing)");
    // Leaves room for a separator and lamspec.json, the longest of the result names. With 12
    // characters for the name and 1 for the separator, a folder of 4082 characters gives 4095 and
    // passes, while 4083 is refused; PlaceIn therefore finds room for every file.
    if (folder.size() + 1 + std::strlen("lamspec.json") >= kMaxResultPath || folder.find('\0') != folder.npos)
      RefuseValue(kOutDir, folder, "the path is too long");
    setup.OutDir = folder;
  }
  // Needs OutDir, Figure and DataFile in place, since it compares the full result paths with the
  // other two.
  RefuseOverwrites(setup);
  // Last of all, once nothing else is refused: the folder is the one thing
  // a refused command line would otherwise leave behind.
  if (!setup.OutDir.empty() && !setup.Merge) MakeOutputFolder(setup.OutDir);
  return setup;
}

// The copy in LoadMeasuredPoints has no bounds check of its own and rests on this equality.
static_assert(datafile::kMaxPoints == MaxMeasuredPoints, "the file holds what the point set takes");

void LoadMeasuredPoints(std::string_view file, MeasuredPointSet& points) {
  static datafile::PointTable table;  // 48 KB: not on the stack
  // The option's value is the tail of an argument: a C string.
  if (const datafile::ReadError error = datafile::Load(file.data(), table)) {
    // The loader's own message and exit code are passed on, and the point set is not touched on a
    // failure.
    rt::console::WriteErrorLine(std::string("lamspec: ") + error.CStr());
    std::exit(error.ExitCode());
  }
  // Replaces whatever the set held. Both tables count from 1, so index 0 is not copied, and a
  // table without points leaves Count at 0.
  points.Count = table.Count;
  for (int k = 1; k <= table.Count; ++k) {
    points.X[k] = table.X[k];
    points.Y[k] = table.Y[k];
  }
}

}  // namespace lamspec
