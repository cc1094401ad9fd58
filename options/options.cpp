#include "options/options.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "runtime/folders.h"
#include "runtime/reason.h"
#include "tekstr/tekstr.h"

namespace options {
namespace {

using Kind = Fact::Kind;

constexpr std::uint64_t kPeriod = std::uint64_t{1} << 32;

constexpr Fact kFacts[kCount] = {
    {.name = "--elements",
     .value = "SYM=AMP[,SYM=AMP...]",
     .kind = Kind::kText,
     .accepts =
         "SYM=AMP[,SYM=AMP...]: one or more of Cu, Ni, Fe, Zn, Co, each at most once, 1e-18 <= AMP <= 100000; with "
         "--data SYM[,SYM...]",
     .help =
         "the elements of the model, in order, each with the amplitude of its K-alpha line in the true "
         "spectrum: one or more of Cu, Ni, Fe, Zn, Co (any case), each at most once, 1e-18~<=~AMP~<=~100000 (default "
         "Cu=1000,Ni=1000)"},
    {.name = "--seed",
     .value = "N",
     .kind = Kind::kWholeNumber,
     .low = 0,
     .high = kPeriod - 1,
     .help = "the noise generator's first state, 0 to 4294967295 (default~0)"},
    {.name = "--replica",
     .value = "K",
     .kind = Kind::kWholeNumber,
     .low = 0,
     .high = kPeriod - 1,
     .help = "another noise draw of the same seed (default 0): the generator is jumped on past the draws of "
             "replicas 0 to K-1, ten per element each; replicas never share a draw, so K stays below 2^32~/~(10~x~"
             "elements)"},
    {.name = "--outdir",
     .value = "DIR",
     .kind = Kind::kText,
     .accepts = "a folder, created if missing",
     .help = "the folder of the result files, created if missing (default the current folder)"},
    {.name = "--json", .help = "also write lamspec.json, the run's summary"},
    {.name = "--no-wait", .help = "end without waiting for a line; the picture closes at once"},
    {.name = "--figure",
     .value = "FILE",
     .kind = Kind::kText,
     .accepts = "a file name ending in .svg, .pdf or .png",
     .help = "also write a labelled figure of the run: axes in Å and keV, a legend, the fit with its standard "
             "errors, the residuals; SVG, PDF or PNG as FILE's name ends in .svg, .pdf or .png"},
    {.name = "--data",
     .value = "FILE",
     .kind = Kind::kText,
     .accepts = "a file of measured points, or - for standard input",
     .help = "fit measured points of one's own (FILE - reads standard input) with the elements --elements "
             "SYM[,SYM...] names, instead of simulating them; only model3.dat (and lamspec.json) are written"},
    {.name = "--solver",
     .value = "simplex|exact",
     .kind = Kind::kChoice,
     .help = "how the amplitudes are found: simplex (the default), the downhill simplex the program has always "
             "used; exact, the exact least-squares optimum of the same objective (a QR factorisation), with 0 "
             "evaluations",
     .choices = "simplex|exact"},
    {.name = "--noise",
     .value = "MODEL",
     .kind = Kind::kChoice,
     .help = "the variance of a point that the standard errors assume: proportional (the default), a multiple "
             "of the fitted intensity, the multiple estimated from the residuals; counts, the fitted intensity "
             "itself (Poisson counts, known); constant, one variance for every point, estimated from the residuals",
     .choices = "proportional|counts|constant"},
    {.name = "--weighted",
     .help = "weight each point by one over its variance under --noise (or its σ column), reweighted from the "
             "fitted intensities until the amplitudes stay; implies --solver exact"},
    {.name = "--replicas",
     .value = "N",
     .kind = Kind::kWholeNumber,
     .low = 1,
     .high = kMaxReplicas,
     .help = "a study of N noise draws, 1 to 1000000000: replicas K to K~+~N~-~1 of the setup, each exactly as "
             "--replica would run it (the same evaluations, amplitudes and errors), but without the four result "
             "files, the picture or the wait; writes replicas.csv and replicas.json in the output folder, with a "
             "progress line on standard error when that is a terminal"},
    {.name = "--first",
     .value = "K",
     .kind = Kind::kWholeNumber,
     .low = 0,
     .high = kPeriod - 1,
     .help = "the study's first replica (default 0); K~+~N stays within 2^32~/~(10~x~number~of~elements)"},
    {.name = "--jobs",
     .value = "J",
     .kind = Kind::kWholeNumber,
     .low = 1,
     .high = kMaxJobs,
     .help = "the study's threads, 1 to 1024 (default: the CPUs the process may use, at most SLURM_CPUS_PER_TASK "
             "when that is set); the files are the same whatever J"},
    {.name = "--merge",
     .value = "FILE...",
     .help = "join the replicas.csv files of studies of one setup whose replicas follow one another into the "
             "replicas.csv and replicas.json one study over the whole range writes; only --outdir and --verify "
             "go with it",
     .operands = true},
    {.name = "--verify",
     .value = "sample|all",
     .kind = Kind::kChoice,
     .help = "with --merge, the rows of each file run again and compared bit for bit with the row: sample (the "
             "default), its first and last row and three chosen at random; all, every row (as long as the study "
             "took on one thread)",
     .choices = "sample|all"},
};

// The help's layout: options from column 3, their words from column 18,
// lines within 78 columns. In the words, "~" is a blank where no line may
// break.
constexpr std::size_t kWordsColumn = 17;
constexpr std::size_t kHelpWidth = 78;

std::size_t Columns(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // UTF-8 lead bytes
  return n;
}

void AppendWrapped(std::string& out, std::string_view head, std::string_view words) {
  std::string line = "  " + std::string(head);
  if (Columns(line) + 2 > kWordsColumn) {
    out += line + "\n";
    line.clear();
  }
  const auto pad = [&] { line.append(kWordsColumn - Columns(line), ' '); };
  pad();
  bool first_word = true;
  while (!words.empty()) {
    const std::size_t blank = std::min(words.find(' '), words.size());
    const std::string_view word = words.substr(0, blank);
    words.remove_prefix(std::min(blank + 1, words.size()));
    if (!first_word && Columns(line) + 1 + Columns(word) > kHelpWidth) {
      out += line + "\n";
      line.clear();
      pad();
      first_word = true;
    }
    if (!first_word) line += ' ';
    for (const char c : word) line += c == '~' ? ' ' : c;
    first_word = false;
  }
  out += line + "\n";
}

using Refusal = cmdline::Refusal;

Refusal RefuseValue(Id id, std::string_view value, std::string_view problem) {
  return Refusal::OfValue(FactOf(id).name, value, problem);
}

// A whole number of the option's range in decimal digits only; `accepted`,
// when given, says what the setup accepts in place of the option's range.
std::optional<Refusal> WholeNumber(Id id, std::string_view text, std::uint64_t& value,
                                   const std::string& accepted = {}) {
  const Fact& fact = FactOf(id);
  const auto refuse = [&](const char* what) {
    return RefuseValue(id, text,
                       std::string(what) + " (accepted: " + (accepted.empty() ? Accepts(id) : accepted) + ")");
  };
  value = 0;
  // A minus sign before digits is a number below the range, not garbage.
  const bool negative = text.size() > 1 && text[0] == '-';
  const std::string_view digits = negative ? text.substr(1) : text;
  const char* const end = digits.data() + digits.size();
  const auto [at, error] = std::from_chars(digits.data(), end, value);
  if (digits.empty() || digits[0] == '-' || digits[0] == '+' || at != end ||
      (error != std::errc{} && error != std::errc::result_out_of_range))
    return refuse("not a whole number");
  if (negative || error == std::errc::result_out_of_range || value < fact.low || value > fact.high)
    return refuse("out of range");
  return std::nullopt;
}

template <typename Integer>
std::optional<Refusal> WholeNumber(Id id, std::string_view text, Integer& value, const std::string& accepted = {}) {
  std::uint64_t wide = 0;
  if (auto refusal = WholeNumber(id, text, wide, accepted)) return refusal;
  value = static_cast<Integer>(wide);
  return std::nullopt;
}

// What a replica number (--replica, --first) may be with the setup's
// elements: below the generator's period.
std::string ReplicasAccepted(int elements) {
  return "a whole number from 0 to " + std::to_string(ReplicasInPeriod(elements) - 1) + " with " +
         std::to_string(elements) + " element" + (elements == 1 ? "" : "s");
}

// A value that is one of the options itself ("--elements --no-wait"): the
// option's value was left out.
std::optional<Refusal> MissingValue(const cmdline::Arguments& args) {
  for (std::size_t i = 0; i < kCount; ++i) {
    const Fact& fact = kFacts[i];
    if (fact.value.empty() || fact.operands || !args.Has(i)) continue;
    const std::string_view value = args.Value(i);
    const std::string_view name = value.substr(0, value.find('='));
    const bool an_option =
        name == "--help" || name == "--version" ||
        std::any_of(std::begin(kFacts), std::end(kFacts), [&](const Fact& other) { return other.name == name; });
    if (an_option) {
      return Refusal::Of(std::string(fact.name) + " needs a value (" + Accepts(static_cast<Id>(i)) +
                         "), not the option " + std::string(name));
    }
  }
  return std::nullopt;
}

// The index of a choice's word, the default's 0.
std::optional<Refusal> Choice(Id id, std::string_view text, int& index) {
  int i = 0;
  for (std::string_view rest = FactOf(id).choices; !rest.empty(); ++i) {
    const std::size_t bar = std::min(rest.find('|'), rest.size());
    if (rest.substr(0, bar) == text) {
      index = i;
      return std::nullopt;
    }
    rest.remove_prefix(std::min(bar + 1, rest.size()));
  }
  return RefuseValue(id, text, "not a choice of this option (accepted: " + Accepts(id) + ")");
}

// A replica number is refused at or beyond the generator's period.
std::optional<Refusal> CheckInPeriod(Id id, std::string_view text, std::uint64_t replica, int elements) {
  const std::uint64_t replicas = ReplicasInPeriod(elements);
  if (replica < replicas) return std::nullopt;
  char problem[256];
  std::snprintf(problem, sizeof problem,
                "beyond the noise generator's period (accepted: 0 to %llu with %d element%s: its 2^32 draws "
                "hold that many replicas of %llu draws)",
                static_cast<unsigned long long>(replicas - 1), elements, elements == 1 ? "" : "s",
                static_cast<unsigned long long>(lamspec::DrawsPerRun(elements)));
  return RefuseValue(id, text, problem);
}

// A study's replicas must all lie within the period: --first K with
// --replicas N runs K … K + N - 1.
std::optional<Refusal> CheckStudyInPeriod(std::string_view text, std::uint64_t first, std::uint64_t count,
                                          int elements) {
  const std::uint64_t replicas = ReplicasInPeriod(elements);
  if (first + count <= replicas) return std::nullopt;
  char problem[320];
  std::snprintf(problem, sizeof problem,
                "replicas %llu to %llu go beyond the noise generator's period (accepted with --first %llu: 1 to "
                "%llu; with %d element%s its 2^32 draws hold replicas 0 to %llu of %llu draws)",
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(first + count - 1),
                static_cast<unsigned long long>(first), static_cast<unsigned long long>(replicas - first), elements,
                elements == 1 ? "" : "s", static_cast<unsigned long long>(replicas - 1),
                static_cast<unsigned long long>(lamspec::DrawsPerRun(elements)));
  return RefuseValue(kReplicas, text, problem);
}

// What --elements accepts, as its refusals add it.
std::string ElementsAccepted(bool with_amplitudes) {
  return with_amplitudes
             ? " (accepted: SYM=AMP[,SYM=AMP...], one or more of Cu, Ni, Fe, Zn, Co, each at most once, 1e-18 <= AMP "
               "<= 100000)"
             : " (accepted with --data: SYM[,SYM...], one or more of Cu, Ni, Fe, Zn, Co, each at most once)";
}

std::string Shown(std::string_view text) {
  char shown[1024];
  return std::string(cmdline::ShowControls(text, shown));
}

}  // namespace

const Fact& FactOf(Id id) { return kFacts[id]; }

std::string Accepts(Id id) {
  const Fact& fact = FactOf(id);
  if (fact.kind == Kind::kChoice) {
    // "a, b or c"
    std::vector<std::string_view> words;
    for (std::string_view rest = fact.choices; !rest.empty();) {
      const std::size_t bar = std::min(rest.find('|'), rest.size());
      words.push_back(rest.substr(0, bar));
      rest.remove_prefix(std::min(bar + 1, rest.size()));
    }
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
      if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
      out += words[i];
    }
    return out;
  }
  if (fact.kind != Kind::kWholeNumber) return std::string(fact.accepts);
  return "a whole number from " + std::to_string(fact.low) + " to " + std::to_string(fact.high);
}

std::span<const cmdline::Option> ParserTable() {
  // The accepted values' texts live as long as the program.
  static const std::array<std::string, kCount> accepts = [] {
    std::array<std::string, kCount> a;
    for (std::size_t i = 0; i < kCount; ++i) a[i] = Accepts(static_cast<Id>(i));
    return a;
  }();
  static const std::array<cmdline::Option, kCount> table = [] {
    std::array<cmdline::Option, kCount> t;
    for (std::size_t i = 0; i < kCount; ++i) t[i] = {kFacts[i].name, accepts[i], kFacts[i].operands};
    return t;
  }();
  return table;
}

std::string OptionsHelp() {
  std::string out = "Options:\n";
  for (const Fact& fact : kFacts) {
    std::string head(fact.name);
    if (!fact.value.empty()) head += " " + std::string(fact.value);
    AppendWrapped(out, head, fact.help);
  }
  AppendWrapped(out, "-h, --help", "print this text and exit");
  AppendWrapped(out, "--version", "print the name and version and exit");
  return out;
}

bool ReadElements(std::string_view text, bool with_amplitudes, lamspec::ModelSetup& model, std::string& why) {
  const auto refuse = [&](std::string problem) {
    why = std::move(problem);
    return false;
  };
  lamspec::ElementTable table;
  table.Fill();
  model.ElementCount = 0;
  if (text.empty()) return refuse("no element given");
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string_view item = text.substr(from, comma - from);
    from = comma + 1;
    if (model.ElementCount == lamspec::kListCapacity) return refuse("more than 10 elements");
    const std::size_t equals = item.find('=');
    if (with_amplitudes && equals == std::string_view::npos) return refuse("'" + Shown(item) + "' has no amplitude");
    if (!with_amplitudes && equals != std::string_view::npos)
      return refuse("'" + Shown(item) + "' has an amplitude: the fit of measured points takes the symbols alone");
    const std::string_view symbol = item.substr(0, equals);
    const lamspec::ElementRow* row = symbol.size() == 2 ? table.Find(rt::ShortStr(symbol)) : nullptr;
    if (row == nullptr) return refuse("'" + Shown(symbol) + "' is not an element of the table");
    for (int i = 0; i < model.ElementCount; ++i) {
      if (tekstr::upper(model.Elements[i].Symbol) == tekstr::upper(rt::ShortStr(symbol)))
        return refuse(Shown(symbol) + " is given twice");
    }
    // Written everywhere (legend, summary, table) as the table spells it,
    // whatever the case it was typed in.
    if (!with_amplitudes) {
      model.Elements[model.ElementCount++] = {row->Symbol, rt::Real6{}};
      continue;
    }
    const std::string_view amplitude = item.substr(equals + 1);
    if (amplitude.empty()) return refuse(Shown(symbol) + " has an empty amplitude");
    // A text longer than a counted string would be cut before it is read.
    rt::Real6 value;
    const tekstr::RealReading reading = amplitude.size() > static_cast<std::size_t>(rt::ShortStr::kCapacity)
                                            ? tekstr::RealReading::kNotANumber
                                            : tekstr::readr(rt::ShortStr(amplitude), value);
    const std::string shown = "'" + Shown(amplitude) + "'";
    if (reading == tekstr::RealReading::kNotANumber) return refuse("the amplitude " + shown + " is not a number");
    if (reading == tekstr::RealReading::kOutOfRange)
      return refuse("the amplitude " + shown + " is beyond the range of a 6-byte real");
    if (value.Value() > kMaxAmplitude) return refuse("the amplitude " + shown + " is too large");
    if (!(value.Value() > 0.0L)) return refuse("the amplitude " + shown + " is not above 0");
    if (value.Value() < rt::Real6::Store(kMinAmplitude).Value())
      return refuse("the amplitude " + shown + " is below 1e-18, the least whose arithmetic a run carries");
    model.Elements[model.ElementCount++] = {row->Symbol, value};
  }
  return true;
}

std::uint64_t ReplicasInPeriod(int elements) { return kPeriod / lamspec::DrawsPerRun(elements); }

std::optional<cmdline::Refusal> Read(const cmdline::Arguments& args, Setup& setup) {
  const auto has = [&](Id id) { return args.Has(id); };
  const auto value = [&](Id id) { return args.Value(id); };
  const auto refuse = [](std::string problem) { return std::optional<Refusal>(Refusal::Of(problem)); };
  const auto name = [](Id id) { return std::string(FactOf(id).name); };

  if (auto r = MissingValue(args)) return r;
  if (has(kData)) {
    setup.DataFile = value(kData);
    if (setup.DataFile.empty())
      return RefuseValue(kData, setup.DataFile, "an empty file name (accepted: " + Accepts(kData) + ")");
    if (!has(kElements))
      return refuse("--data needs --elements SYM[,SYM...] naming the elements to fit, e.g. --elements Cu,Ni");
    for (const Id simulated : {kSeed, kReplica, kReplicas, kFirst, kJobs}) {
      if (has(simulated)) return refuse(name(simulated) + " draws simulated noise and has no meaning with --data");
    }
  }
  if (has(kElements)) {
    std::string why;
    if (!ReadElements(value(kElements), !setup.DataMode(), setup.Model, why))
      return RefuseValue(kElements, value(kElements), why + ElementsAccepted(!setup.DataMode()));
  }
  const int elements = setup.Model.ElementCount;
  if (has(kSeed)) {
    if (auto r = WholeNumber(kSeed, value(kSeed), setup.Model.Seed)) return r;
  }
  if (has(kReplica)) {
    if (auto r = WholeNumber(kReplica, value(kReplica), setup.Model.Replica, ReplicasAccepted(elements))) return r;
    if (auto r = CheckInPeriod(kReplica, value(kReplica), setup.Model.Replica, elements)) return r;
  }
  if (has(kFirst)) {
    if (auto r = WholeNumber(kFirst, value(kFirst), setup.First, ReplicasAccepted(elements))) return r;
    if (auto r = CheckInPeriod(kFirst, value(kFirst), setup.First, elements)) return r;
  }
  if (has(kReplicas)) {
    if (auto r = WholeNumber(kReplicas, value(kReplicas), setup.Replicas)) return r;
    if (auto r = CheckStudyInPeriod(value(kReplicas), setup.First, setup.Replicas, elements)) return r;
  }
  if (has(kJobs)) {
    if (auto r = WholeNumber(kJobs, value(kJobs), setup.Jobs)) return r;
  }
  lamspec::Analysis& analysis = setup.Model.Assumptions;
  if (has(kSolver)) {
    int solver = 0;
    if (auto r = Choice(kSolver, value(kSolver), solver)) return r;
    analysis.FitSolver = solver == 1 ? lamspec::Solver::kExact : lamspec::Solver::kSimplex;
  }
  if (has(kNoise)) {
    int noise = 0;
    if (auto r = Choice(kNoise, value(kNoise), noise)) return r;
    analysis.Noise = noise == 1   ? lamspec::NoiseModel::kCounts
                     : noise == 2 ? lamspec::NoiseModel::kConstant
                                  : lamspec::NoiseModel::kProportional;
  }
  if (has(kWeighted)) {
    if (has(kSolver) && analysis.FitSolver == lamspec::Solver::kSimplex)
      return refuse("--weighted fits by the exact solver and goes without --solver simplex");
    analysis.Weighted = true;
    analysis.FitSolver = lamspec::Solver::kExact;
  }
  if (has(kFigure)) {
    // Its format, from the name, is the figure's to judge (the program asks
    // it next).
    setup.Figure = value(kFigure);
    if (has(kReplicas) || has(kMerge))
      return refuse("--figure draws one run; a study (--replicas, --merge) makes none");
  }
  setup.Json = has(kJson);
  setup.NoWait = has(kNoWait);
  setup.Merge = has(kMerge);
  setup.MergeFiles = args.Operands();
  if (has(kVerify)) {
    int verify = 0;
    if (auto r = Choice(kVerify, value(kVerify), verify)) return r;
    setup.VerifyAll = verify == 1;
    if (!setup.Merge) return refuse("--verify is for a merge: give --merge too");
  }

  // What goes together. A study never waits, so --no-wait is welcome there.
  for (const Id option : {kFirst, kJobs}) {
    if (has(option) && !has(kReplicas)) return refuse(name(option) + " is for a study: give --replicas too");
  }
  if (has(kReplicas) && has(kReplica))
    return refuse("--replica and --replicas exclude each other (a study runs replicas --first K to K + N - 1)");
  if (has(kReplicas) && setup.Json)
    return refuse("--json is one run's lamspec.json; a study (--replicas) writes replicas.json");
  if (setup.Merge) {
    for (std::size_t option = 0; option < kCount; ++option) {
      if (option != kMerge && option != kOutDir && option != kVerify && args.Has(option))
        return refuse("--merge takes replicas.csv files, --outdir and --verify only, not " +
                      name(static_cast<Id>(option)) + " (the setup comes from the files)");
    }
  }
  if (has(kOutDir)) {
    const std::string_view folder = value(kOutDir);
    if (folder.empty())
      return RefuseValue(kOutDir, folder, "an empty folder name (accepted: " + Accepts(kOutDir) + ")");
    if (folder.find('\0') != folder.npos) return RefuseValue(kOutDir, folder, "the path is too long");
    setup.OutDir = folder;
  }
  return std::nullopt;
}

std::optional<cmdline::Refusal> MakeOutputFolder(std::string_view folder) {
  // The folder is an argument's tail or a copy that ends with its NUL, so
  // the view is a C string too.
  const std::string path(folder);
  if (const rt::SystemError error = rt::MakeFolders(path.c_str())) {
    return RefuseValue(
        kOutDir, folder,
        error.number == ENOTDIR ? "not a folder (or within something that is not one)" : rt::ReasonOf(error.number));
  }
  return std::nullopt;
}

void BeginSummary(rt::JsonWriter& json) {
  json.BeginObject();
  json.Key("program").String(kProgramName);
  json.Key("version").String(SUITE_VERSION);
}

}  // namespace options
