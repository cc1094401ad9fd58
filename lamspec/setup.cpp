#include "lamspec/setup.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "cmdline/cmdline.h"
#include "datafile/line_table.h"
#include "figure/figure.h"
#include "graphics/graph.h"
#include "lamspec/resultfiles.h"
#include "model/reference_lines.h"
#include "runtime/console.h"
#include "runtime/writeall.h"

namespace lamspec {
namespace {

[[noreturn]] void Refuse(const cmdline::Refusal& refusal) { cmdline::Refuse(options::kProgram, refusal); }

[[noreturn]] void RefuseValue(options::Id option, std::string_view value, std::string_view problem) {
  Refuse(cmdline::Refusal::OfValue(options::FactOf(option).name, value, problem));
}

// No file the run writes may take the place of another it writes or of a
// file it reads: the figure against the result files, the drawing trace
// and the screenshot, the measured points against the result files and the
// figure. Files are told apart by what they are, through every link, also
// in a folder the run is yet to make (rt::SameFile).
void RefuseOverwrites(const options::Setup& setup) {
  const std::vector<std::string> written = FilesWritten(setup);
  // The result files come first; the figure, when there is one, last.
  const std::size_t results = written.size() - (setup.Figure.empty() ? 0 : 1);
  const auto written_as = [&](std::string_view path) -> const std::string* {
    const std::string name(path);
    for (std::size_t i = 0; i < results; ++i) {
      if (rt::SameFile(name.c_str(), written[i].c_str())) return &written[i];
    }
    return nullptr;
  };
  const std::string figure(setup.Figure);
  if (!setup.Figure.empty()) {
    if (const std::string* file = written_as(setup.Figure)) {
      RefuseValue(options::kFigure, setup.Figure,
                  "it names the result file " + *file + " (accepted: a file of its own)");
    }
    for (const char* setting : {"GRAPH_TRACE", "GRAPH_SCREENSHOT"}) {
      const char* value = std::getenv(setting);
      if (value != nullptr && *value != '\0' && rt::SameFile(figure.c_str(), value)) {
        RefuseValue(options::kFigure, setup.Figure,
                    std::string("it names the file of ") + setting + " (accepted: a file of its own)");
      }
    }
  }
  for (const std::string& read : FilesRead(setup)) {
    const bool points = setup.DataMode() && read == setup.DataFile;
    if (const std::string* file = written_as(read)) {
      if (points) {
        RefuseValue(options::kData, setup.DataFile,
                    "the fit writes its results to " + *file + ": fit a copy, or give the results another --outdir");
      }
      RefuseValue(options::kLines, setup.LinesFile,
                  "the run writes its results to " + *file + ": give the results another --outdir");
    }
    if (!setup.Figure.empty() && rt::SameFile(figure.c_str(), read.c_str())) {
      RefuseValue(options::kFigure, setup.Figure,
                  std::string("it names the ") + (points ? "file of measured points " : "line table ") + read +
                      " (accepted: a file of its own)");
    }
  }
}

// A run that draws starts graphics where GRAPH_DRIVER says: a value the
// graphics library does not know is refused now, before anything is made,
// rather than at start-up, which would leave the result files empty.
void RefuseUnknownDriver(const options::Setup& setup) {
  if (setup.Replicas > 0 || setup.Merge || graph::DriverSettingIsKnown()) return;
  cmdline::RefuseValue(options::kProgram, "GRAPH_DRIVER", std::getenv("GRAPH_DRIVER"),
                       "not a way to show the picture (accepted: " + std::string(graph::kDriverSettings) + ")");
}

}  // namespace

unsigned ResultFilesOf(const options::Setup& setup) {
  return (setup.DataMode() ? ResultFiles::kFitted : ResultFiles::kLegacy) | (setup.Json ? ResultFiles::kSummary : 0u);
}

std::vector<std::string> FilesRead(const options::Setup& setup) {
  std::vector<std::string> paths;
  if (setup.DataMode() && setup.DataFile != "-") paths.emplace_back(setup.DataFile);
  if (!setup.LinesFile.empty()) paths.emplace_back(setup.LinesFile);
  return paths;
}

std::vector<std::string> FilesWritten(const options::Setup& setup) {
  std::vector<std::string> paths;
  static ResultFiles files;  // only its paths, 20 KB
  if (files.PlaceIn(setup.OutDir)) {
    const unsigned made = ResultFilesOf(setup);
    for (int i = 0; i < ResultFiles::kCount; ++i) {
      if ((made & (1u << i)) != 0) paths.emplace_back(files.Path(i));
    }
  }
  if (!setup.Figure.empty()) paths.emplace_back(setup.Figure);
  return paths;
}

options::Setup ReadSetup(int argc, const char* const* argv, std::string (*help)()) {
  cmdline::Program program = options::kProgram;
  program.make_help = help;
  const cmdline::Arguments args = cmdline::Parse(argc, argv, program, options::ParserTable());
  options::Setup setup;
  // A line table of one's own is read first: the elements are its.
  static std::vector<ElementLines> table;
  options::LineSources sources;
  sources.Reference = &FindReferenceLines;
  if (args.Has(options::kLines) && !args.Value(options::kLines).empty()) {
    const std::string_view file = args.Value(options::kLines);
    if (const datafile::ReadError error = datafile::LoadLineTable(file.data(), table)) {
      rt::console::WriteErrorLine(std::string("lamspec: ") + error.CStr());
      std::exit(error.ExitCode());
    }
    sources.File = table;
    sources.FileName = file;
  }
  if (const std::optional<cmdline::Refusal> refusal = options::Read(args, setup, sources)) Refuse(*refusal);
  if (args.Has(options::kFigure)) {
    const std::optional<fig::Format> format = fig::FormatOf(setup.Figure);
    if (!format)
      RefuseValue(options::kFigure, setup.Figure, "the format comes from the name: it ends in .svg, .pdf or .png");
    if (std::string why; !fig::CanWrite(*format, why)) RefuseValue(options::kFigure, setup.Figure, why);
  }
  if (setup.OutDir.size() + 1 + std::strlen("lamspec.json") >= kMaxResultPath)
    RefuseValue(options::kOutDir, setup.OutDir, "the path is too long");
  RefuseOverwrites(setup);
  RefuseUnknownDriver(setup);
  return setup;
}

void MakeOutputFolder(const options::Setup& setup) {
  if (setup.OutDir.empty()) return;
  if (const std::optional<cmdline::Refusal> refusal = options::MakeOutputFolder(setup.OutDir)) Refuse(*refusal);
}

}  // namespace lamspec
