/*
 * Holds the command line's options in one table and turns parsed arguments into a Setup. The
 * parser's table, the help and the refusals all draw on that table's entries. Read goes through
 * the options in an order that matters: the source of the lines before the elements looked up
 * there, the elements before the replica limits that depend on their number, and the solver before
 * the options that force the exact one. The first problem ends the reading with a Refusal, and by
 * then the Setup may be partly filled.
 */
#include "options/options.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "model/reference_lines.h"
#include "runtime/folders.h"
#include "runtime/reason.h"
#include "tekstr/tekstr.h"

namespace options {
namespace {

using Kind = Fact::Kind;

// The number of draws the noise generator has to share out among replicas. Seeds and replica
// numbers are held below it, so their largest value is 4294967295.
constexpr std::uint64_t kPeriod = std::uint64_t{1} << 32;

// Looked up by position: FactOf(id) is kFacts[id], so the entries must keep the order of the Ids.
// An empty `value` marks an option that takes none. The order of the words in `choices` carries
// meaning as well: Choice returns a word's place and Read compares it with 1 or 2, so the default
// must stay first and new words go at the end.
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
    {.name = "--line-data",
     .value = "builtin|reference",
     .kind = Kind::kChoice,
     .help = "the elements' lines: builtin (the default), the table of five the program has always used; "
             "reference, any element's K lines from the field's reference data (xraylib): the Kα1 + Kα2 doublet and "
             "Kβ1,3 with Kβ2, positions and intensities from the radiative rates",
     .choices = "builtin|reference"},
    {.name = "--lines",
     .value = "FILE",
     .kind = Kind::kText,
     .accepts = "a line table (see lamspec(1))",
     .help = "the elements' lines from a line table of one's own, in Å or keV (see lamspec(1))"},
    {.name = "--kbeta",
     .value = "free|tied",
     .kind = Kind::kChoice,
     .help = "free (the default): each K-beta amplitude fitted on its own; tied: at the table's ratio to its "
             "K-alpha amplitude, one amplitude an element (exact solver)",
     .choices = "free|tied"},
    {.name = "--shape",
     .value = "SHAPE",
     .kind = Kind::kText,
     .accepts = "lorentzian, gaussian, pseudo-voigt or pseudo-voigt:ETA with 0 <= ETA <= 1",
     .help = "the lines' shape: lorentzian (the default), gaussian, or pseudo-voigt:ETA, ETA the Lorentzian "
             "fraction (default 0.5), of one FWHM and unit height"},
    {.name = "--width",
     .value = "FWHM",
     .kind = Kind::kText,
     .accepts = "a number above 0 and below 10, in the axis unit",
     .help = "the lines' full width at half maximum, in Å, or keV with --axis keV (default 0.05 Å, 0.15 keV)"},
    {.name = "--width-law",
     .value = "constant|detector",
     .kind = Kind::kChoice,
     .help = "constant (the default), or detector: FWHM² = a + b·E, --width the FWHM at the points' middle "
             "(with --axis keV)",
     .choices = "constant|detector"},
    {.name = "--background",
     .value = "DEGREE",
     .kind = Kind::kWholeNumber,
     .low = 0,
     .high = 3,
     .help = "a polynomial background fitted with the lines, of degree 0 to 3, in Chebyshev terms over the "
             "points' range (exact solver)"},
    {.name = "--true-background",
     .value = "C0[,C1...]",
     .kind = Kind::kText,
     .accepts = "one to four numbers, separated by commas",
     .help = "a simulation's true background, Chebyshev coefficients over the grid's 1.0 to 2.2 Å (10: a "
             "constant 10)"},
    {.name = "--axis",
     .value = "A|keV",
     .kind = Kind::kChoice,
     .help = "what the points file's first column holds: A, wavelengths in Å (the default), or keV, photon "
             "energies (with --data)",
     .choices = "A|keV"},
    {.name = "--free",
     .value = "PARAMS",
     .kind = Kind::kText,
     .accepts = "width, shift and gain, separated by commas, each at most once",
     .help = "non-linear parameters fitted beside the amplitudes (width,shift[,gain]): the lines' width, a "
             "common shift of their positions, a gain about the points' middle (exact solver)"},
    {.name = "--figure-size",
     .value = "WxH",
     .kind = Kind::kText,
     .accepts = "a width and a height in mm from 40 to 500, as 85x60 or 85×60",
     .help = "the figure's page in mm (× accepted; default its own, about 240x175), its text never below 7 pt"},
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

// Counts characters, not bytes: a continuation byte has the top bits 10 and is passed over, so Å
// is two bytes but one column. Each character is taken to be one column wide.
std::size_t Columns(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // UTF-8 lead bytes
  return n;
}

// Puts the words beside the head if at least two blanks fit between them, otherwise from the next
// line on. With its indent "--figure FILE" takes 15 columns and just shares its line; "--merge
// FILE..." takes 17 and does not.
void AppendWrapped(std::string& out, std::string_view head, std::string_view words) {
  std::string line = "  " + std::string(head);
  if (Columns(line) + 2 > kWordsColumn) {
    out += line + "\n";
    line.clear();
  }
  // The subtraction is unsigned. It cannot wrap, because the line is either empty here or was
  // found to end at least two columns before the words.
  const auto pad = [&] { line.append(kWordsColumn - Columns(line), ' '); };
  pad();
  bool first_word = true;
  while (!words.empty()) {
    const std::size_t blank = std::min(words.find(' '), words.size());
    const std::string_view word = words.substr(0, blank);
    words.remove_prefix(std::min(blank + 1, words.size()));
    // The first word of a line is placed without this test, so a word too long for any line
    // overruns the width instead of leaving an empty line before it.
    if (!first_word && Columns(line) + 1 + Columns(word) > kHelpWidth) {
      out += line + "\n";
      line.clear();
      pad();
      first_word = true;
    }
    if (!first_word) line += ' ';
    // The "~" turns into a blank only now, after the line was chosen, so that "N~-~1" was measured
    // and moved as one word.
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
  // "-5" is read as 5 and then refused as out of range. A lone "-" stays as it is and "--5" leaves
  // "-5"; both are refused as not a whole number.
  const std::string_view digits = negative ? text.substr(1) : text;
  const char* const end = digits.data() + digits.size();
  const auto [at, error] = std::from_chars(digits.data(), end, value);
  // Too many digits are still a number: from_chars then consumes them all and reports
  // result_out_of_range, which is left to the range test below.
  if (digits.empty() || digits[0] == '-' || digits[0] == '+' || at != end ||
      (error != std::errc{} && error != std::errc::result_out_of_range))
    return refuse("not a whole number");
  // The error must be tested beside the value: from_chars leaves `value` at 0 for
  // 99999999999999999999, and 0 lies within many of the ranges. "-0" is refused here too, for its
  // sign.
  if (negative || error == std::errc::result_out_of_range || value < fact.low || value > fact.high)
    return refuse("out of range");
  return std::nullopt;
}

// Reads in 64 bits, then narrows. The option's own range is the only guard of the cast, so `high`
// in the table must fit the target type. The target keeps its old value on a refusal; a
// std::uint64_t target takes the overload above.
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
  // Replicas count from 0, so the last one allowed is one below their number.
  return "a whole number from 0 to " + std::to_string(ReplicasInPeriod(elements) - 1) + " with " +
         std::to_string(elements) + " element" + (elements == 1 ? "" : "s");
}

// A value that is one of the options itself ("--elements --no-wait"): the
// option's value was left out.
std::optional<Refusal> MissingValue(const cmdline::Arguments& args) {
  // Looks only at options that take a single value; flags and the option with operands have none
  // that could be swallowed.
  for (std::size_t i = 0; i < kCount; ++i) {
    const Fact& fact = kFacts[i];
    if (fact.value.empty() || fact.operands || !args.Has(i)) continue;
    const std::string_view value = args.Value(i);
    // Cut at "=", so that "--outdir --seed=5" is caught as well. A value that begins with dashes
    // but names no option goes through.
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
  // Walks the words between the bars and counts them: "counts" in "proportional|counts|constant"
  // gives 1. The match is exact, case included, and `index` is left alone when nothing matches.
  int i = 0;
  for (std::string_view rest = FactOf(id).choices; !rest.empty(); ++i) {
    const std::size_t bar = std::min(rest.find('|'), rest.size());
    if (rest.substr(0, bar) == text) {
      index = i;
      return std::nullopt;
    }
    // After the last word there is no bar, so the minimum removes the whole rest and the loop
    // ends.
    rest.remove_prefix(std::min(bar + 1, rest.size()));
  }
  return RefuseValue(id, text, "not a choice of this option (accepted: " + Accepts(id) + ")");
}

// A replica number is refused at or beyond the generator's period.
std::optional<Refusal> CheckInPeriod(Id id, std::string_view text, std::uint64_t replica, int elements) {
  // The table's range alone is too wide here: it allows up to 2^32 - 1, while the limit shrinks as
  // the elements grow in number.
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
  // The sum itself is allowed to equal the limit, because the last replica run is first + count -
  // 1. The caller must have checked `first` already: the message subtracts it from `replicas` in
  // unsigned arithmetic.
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

// For text the user typed, before it goes into a message. The result is copied into a string while
// the local buffer still exists.
std::string Shown(std::string_view text) {
  char shown[1024];
  return std::string(cmdline::ShowControls(text, shown));
}

// A finite decimal number, the whole text, to the nearest double: a width
// or a coefficient is held as a double, and 0.03 stays 0.03 (not the
// 6-byte real nearest to it, as an amplitude is).
bool Number(std::string_view text, long double& value) {
  // Writes `value` only on success. from_chars also reads "inf" and "nan", hence the isfinite
  // test. Trailing text, as in "0.05A", stops it short of the end and is refused, and so are an
  // empty text and a number beyond a double's range.
  if (text.empty() || text.front() == '+') return false;
  double d = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(d)) return false;
  value = d;
  return true;
}

std::vector<std::string_view> Items(std::string_view text) {
  std::vector<std::string_view> items;
  std::size_t from = 0;
  // With `<=` a trailing comma gives an empty last item, and an empty text gives one empty item:
  // "1," becomes "1" and "". The callers then refuse the empty item instead of overlooking it.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    items.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return items;
}

// The options of the lines' shape, width, background, axis and free
// parameters, and what they need of the rest.
std::optional<Refusal> ReadLineOptions(const cmdline::Arguments& args, Setup& setup) {
  // Expects the data file and the solver options to be in the setup already. Within it the axis
  // goes first, since the default width and the detector law depend on it, and the choice of
  // solver last, once all that can require the exact one is known.
  const auto has = [&](Id id) { return args.Has(id); };
  const auto value = [&](Id id) { return args.Value(id); };
  const auto refuse = [](std::string problem) { return std::optional<Refusal>(Refusal::Of(problem)); };
  const auto accepted = [](Id id) { return " (accepted: " + Accepts(id) + ")"; };
  lamspec::LineOptions& lines = setup.Model.Lines;
  lamspec::Analysis& analysis = setup.Model.Assumptions;

  if (has(kAxis)) {
    int axis = 0;
    if (auto r = Choice(kAxis, value(kAxis), axis)) return r;
    lines.Axis = axis == 1 ? lamspec::Unit::kKeV : lamspec::Unit::kAngstrom;
    if (lines.Axis == lamspec::Unit::kKeV && !setup.DataMode())
      return refuse("--axis keV reads the points of one's own (--data): a simulation's grid is in Å");
  }
  const bool kev = lines.Axis == lamspec::Unit::kKeV;
  // Set before --width is read, so that a width given there replaces it.
  if (kev) lines.Width.Width = 0.15;  // a silicon drift detector's near 6 keV
  if (has(kShape)) {
    const std::string_view text = value(kShape);
    if (text == "lorentzian") {
      lines.Form.Form = lamspec::Shape::kLorentzian;
    } else if (text == "gaussian") {
      lines.Form.Form = lamspec::Shape::kGaussian;
    } else if (text.starts_with("pseudo-voigt")) {
      lines.Form.Form = lamspec::Shape::kPseudoVoigt;
      lines.Form.Eta = 0.5;
      // A bare "pseudo-voigt" leaves nothing here and keeps the fraction 0.5; ":0.3" sets 0.3.
      // Anything else after the name, such as a further letter or a colon with no number, is
      // refused.
      std::string_view rest = text.substr(std::string_view("pseudo-voigt").size());
      if (!rest.empty()) {
        long double eta = 0.0L;
        if (rest[0] != ':' || !Number(rest.substr(1), eta) || eta < 0.0L || eta > 1.0L)
          return RefuseValue(kShape, text, "not a shape" + accepted(kShape));
        lines.Form.Eta = static_cast<double>(eta);
      }
    } else {
      return RefuseValue(kShape, text, "not a shape" + accepted(kShape));
    }
  }
  if (has(kWidth)) {
    long double width = 0.0L;
    // Both bounds are exclusive: 0 and 10 themselves are refused.
    if (!Number(value(kWidth), width) || !(width > 0.0L) || !(width < 10.0L))
      return RefuseValue(kWidth, value(kWidth), "not a width" + accepted(kWidth));
    lines.Width.Width = static_cast<double>(width);
  }
  if (has(kWidthLaw)) {
    int law = 0;
    if (auto r = Choice(kWidthLaw, value(kWidthLaw), law)) return r;
    if (law == 1) {
      if (!kev) return refuse("--width-law detector is the law of an energy axis: give --axis keV with --data");
      lines.Width.Law = lamspec::WidthLaw::kDetector;
    }
  }
  if (has(kKBeta)) {
    int kbeta = 0;
    if (auto r = Choice(kKBeta, value(kKBeta), kbeta)) return r;
    lines.TiedBeta = kbeta == 1;
  }
  if (has(kBackground)) {
    int degree = 0;
    if (auto r = WholeNumber(kBackground, value(kBackground), degree)) return r;
    // A polynomial of degree d has d + 1 terms. Degree 0 thus gives 1 term, which the test for the
    // exact solver below tells apart from 0, no background at all.
    lines.BackgroundTerms = degree + 1;
  }
  if (has(kTrueBackground)) {
    if (setup.DataMode()) return refuse("--true-background is a simulation's: points of one's own carry their own");
    const std::vector<std::string_view> items = Items(value(kTrueBackground));
    // Must come before the loop, which uses the item's number as the index into TrueBackground.
    if (items.size() > static_cast<std::size_t>(lamspec::kMaxBackgroundTerms))
      return RefuseValue(kTrueBackground, value(kTrueBackground),
                         "more than four coefficients" + accepted(kTrueBackground));
    lines.TrueBackgroundTerms = static_cast<int>(items.size());
    for (std::size_t k = 0; k < items.size(); ++k) {
      long double c = 0.0L;
      if (!Number(items[k], c))
        return RefuseValue(kTrueBackground, value(kTrueBackground),
                           "'" + Shown(items[k]) + "' is not a number" + accepted(kTrueBackground));
      lines.TrueBackground[k] = static_cast<double>(c);
    }
  }
  if (has(kFree)) {
    for (const std::string_view item : Items(value(kFree))) {
      // The flag to set also remembers what was given: in "width,width" the second item finds it
      // already true. This relies on the three flags being false on entry.
      bool* flag = item == "width"   ? &lines.FreeWidth
                   : item == "shift" ? &lines.FreeShift
                   : item == "gain"  ? &lines.FreeGain
                                     : nullptr;
      if (flag == nullptr || *flag)
        return RefuseValue(
            kFree, value(kFree),
            "'" + Shown(item) + (flag == nullptr ? "' is not a parameter" : "' is given twice") + accepted(kFree));
      *flag = true;
    }
  }
  if (has(kFigureSize)) {
    const std::string_view text = value(kFigureSize);
    // The letter x is one byte and × two, hence the different steps past it: in "85×60" the sign
    // is at 2 and the height begins at 4. Without either sign `by` is npos, which the condition
    // below tests before it cuts the text.
    std::size_t by = text.find('x');
    std::size_t after = by + 1;
    if (by == text.npos) {
      by = text.find("\xC3\x97");  // ×
      after = by + 2;
    }
    long double w = 0.0L, h = 0.0L;
    if (by == text.npos || !Number(text.substr(0, by), w) || !Number(text.substr(after), h) || w < 40.0L ||
        w > 500.0L || h < 40.0L || h > 500.0L)
      return RefuseValue(kFigureSize, text, "not a size" + accepted(kFigureSize));
    if (!has(kFigure)) return refuse("--figure-size is the figure's: give --figure too");
    setup.FigureWidth = static_cast<double>(w);
    setup.FigureHeight = static_cast<double>(h);
  }
  // What needs the exact solver: the linear parameters beside the
  // amplitudes, and the non-linear ones the simplex leaves to a solve.
  const bool exact_only =
      lines.BackgroundTerms > 0 || lines.FreeWidth || lines.FreeShift || lines.FreeGain || lines.TiedBeta;
  if (exact_only) {
    // Only a simplex the user asked for is a conflict. The default simplex gives way to the exact
    // solver without a word.
    if (has(kSolver) && analysis.FitSolver == lamspec::Solver::kSimplex) {
      // Names one option even if several need the exact solver: the background first, then the
      // tied ratio, then the free parameters.
      const char* what = lines.BackgroundTerms > 0 ? "--background" : lines.TiedBeta ? "--kbeta tied" : "--free";
      return refuse(std::string(what) + " fits by the exact solver and goes without --solver simplex");
    }
    analysis.FitSolver = lamspec::Solver::kExact;
  }
  return std::nullopt;
}

// What --elements accepts, as its refusals add it.
std::string ElementsAccepted(bool with_amplitudes, const LineSources& sources) {
  using Origin = LineSources::Origin;
  // The file's name comes from the command line, so it is passed through Shown like any typed
  // text.
  const std::string which = sources.From == Origin::kReference ? "elements from Al (Z 13) up, the reference data's"
                            : sources.From == Origin::kFile    ? "the elements of " + Shown(sources.FileName)
                                                               : "Cu, Ni, Fe, Zn, Co";
  return with_amplitudes ? " (accepted: SYM=AMP[,SYM=AMP...], one or more of " + which +
                               ", each at most once, 1e-18 <= AMP <= 100000)"
                         : " (accepted with --data: SYM[,SYM...], one or more of " + which + ", each at most once)";
}

}  // namespace

// No bounds check: `id` must be below kCount.
const Fact& FactOf(Id id) { return kFacts[id]; }

// The text is built from the same data the checks use, the choices or the range, so it cannot
// drift from them; only options of free text carry their own wording in the table.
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
      // The last word is joined with "or", the others with commas: "proportional|counts|constant"
      // becomes "proportional, counts or constant".
      if (i > 0) out += i + 1 == words.size() ? " or " : ", ";
      out += words[i];
    }
    return out;
  }
  if (fact.kind != Kind::kWholeNumber) return std::string(fact.accepts);
  return "a whole number from " + std::to_string(fact.low) + " to " + std::to_string(fact.high);
}

// Position i of the result is the option with Id i, which is what lets args.Has and args.Value be
// called with an Id. Both arrays are static and built on the first call, the texts before the
// table that uses them, so the span stays valid after the return.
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
  // These two are not in kFacts, so they are added by hand here, and MissingValue names --help and
  // --version by hand for the same reason.
  AppendWrapped(out, "-h, --help", "print this text and exit");
  AppendWrapped(out, "--version", "print the name and version and exit");
  return out;
}

// Reads a list such as "Cu=1000,Ni=500", or "Cu,Ni" without amplitudes, into the model.
// Elements[i] and Lines.Entries[i] belong together. On false, `why` holds the reason and the model
// keeps the items read before the failing one, so it must not be used.
bool ReadElements(std::string_view text, bool with_amplitudes, lamspec::ModelSetup& model, std::string& why,
                  const LineSources& sources) {
  const auto refuse = [&](std::string problem) {
    why = std::move(problem);
    return false;
  };
  lamspec::ElementTable table;
  table.Fill();
  // The element's entry in the setup's table, or why there is none.
  const auto entry_of = [&](std::string_view symbol, lamspec::ElementLines& entry, std::string& problem) {
    using Origin = LineSources::Origin;
    if (sources.From == Origin::kReference) {
      // A missing lookup function counts as an element not found and ends in the same refusal.
      const lamspec::ElementLines* found = sources.Reference != nullptr ? sources.Reference(symbol) : nullptr;
      if (found == nullptr) {
        problem =
            "'" + Shown(symbol) + "' is not an element with K-beta lines in the reference data (Al, Z 13, and up)";
        return false;
      }
      entry = *found;
      return true;
    }
    if (sources.From == Origin::kFile) {
      for (const lamspec::ElementLines& e : sources.File) {
        // Both sides are put in upper case, so "cu" finds "Cu"; the entry keeps the file's
        // spelling.
        if (tekstr::upper(rt::ShortStr(e.Name())) == tekstr::upper(rt::ShortStr(symbol))) {
          entry = e;
          return true;
        }
      }
      problem = "'" + Shown(symbol) + "' is not an element of " + Shown(sources.FileName);
      return false;
    }
    // A symbol that is not two characters long is refused without a lookup.
    const lamspec::ElementRow* row = symbol.size() == 2 ? table.Find(rt::ShortStr(symbol)) : nullptr;
    if (row == nullptr) {
      problem = "'" + Shown(symbol) + "' is not an element of the table";
      return false;
    }
    const std::string_view spelled = row->Symbol.View();
    // Only the spelling is filled in for a built-in element, as FromTable is false for this
    // source. The copy stops before the array's last byte.
    for (std::size_t i = 0; i < spelled.size() && i + 1 < sizeof entry.Symbol; ++i) entry.Symbol[i] = spelled[i];
    return true;
  };
  // Read relies on this before it takes line positions from Entries for its test against the grid.
  model.Lines.FromTable = sources.From != LineSources::Origin::kBuiltIn;
  model.ElementCount = 0;
  if (text.empty()) return refuse("no element given");
  std::size_t from = 0;
  // As in Items, `<=` lets a trailing comma through as an empty item: "Cu=1000," is refused
  // because '' has no amplitude.
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string_view item = text.substr(from, comma - from);
    from = comma + 1;
    // Tested before anything is stored, since ElementCount is the index the next element is
    // written to.
    if (model.ElementCount == lamspec::kListCapacity) return refuse("more than 10 elements");
    const std::size_t equals = item.find('=');
    if (with_amplitudes && equals == std::string_view::npos) return refuse("'" + Shown(item) + "' has no amplitude");
    if (!with_amplitudes && equals != std::string_view::npos)
      return refuse("'" + Shown(item) + "' has an amplitude: the fit of measured points takes the symbols alone");
    const std::string_view symbol = item.substr(0, equals);
    lamspec::ElementLines entry;
    if (std::string problem; !entry_of(symbol, entry, problem)) return refuse(problem);
    // Written before the test for duplicates, but not counted until ElementCount moves on, so a
    // refused element leaves the count unchanged.
    model.Lines.Entries[model.ElementCount] = entry;
    // Compared in upper case with the spelling stored for the earlier elements, so "Cu=1,cu=2" is
    // refused too.
    for (int i = 0; i < model.ElementCount; ++i) {
      if (tekstr::upper(model.Elements[i].Symbol) == tekstr::upper(rt::ShortStr(symbol)))
        return refuse(Shown(symbol) + " is given twice");
    }
    // Written everywhere (legend, summary, table) as the table spells it,
    // whatever the case it was typed in.
    if (!with_amplitudes) {
      // Measured points bring no true amplitude, so the value is left at the default Real6.
      model.Elements[model.ElementCount++] = {rt::ShortStr(entry.Name()), rt::Real6{}};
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
    // Tested before the lower limit, so that 0 and negative amplitudes are told they are not above
    // 0 rather than below 1e-18.
    if (!(value.Value() > 0.0L)) return refuse("the amplitude " + shown + " is not above 0");
    // The limit is rounded to a 6-byte real like the amplitude before they are compared; otherwise
    // a typed 1e-18 could round to just below the limit and be refused.
    if (value.Value() < rt::Real6::Store(kMinAmplitude).Value())
      return refuse("the amplitude " + shown + " is below 1e-18, the least whose arithmetic a run carries");
    model.Elements[model.ElementCount++] = {rt::ShortStr(entry.Name()), value};
  }
  return true;
}

// The elements of a run without --elements, as the built-in setup has them.
constexpr char kBuiltInElements[] = "Cu=1000,Ni=1000";

// The division drops a last replica that would not fit whole. At ten draws an element, as the help
// states, two elements take 20 draws a run, and 4294967296 / 20 gives 214748364 replicas, numbered
// 0 to 214748363.
std::uint64_t ReplicasInPeriod(int elements) { return kPeriod / lamspec::DrawsPerRun(elements); }

// Fills `setup` in place: what no option names keeps the value it came with. `given` supplies the
// lookup for the reference data and the entries of a line table; it is copied, because the options
// decide which of the sources is used.
std::optional<cmdline::Refusal> Read(const cmdline::Arguments& args, Setup& setup, const LineSources& given) {
  const auto has = [&](Id id) { return args.Has(id); };
  const auto value = [&](Id id) { return args.Value(id); };
  const auto refuse = [](std::string problem) { return std::optional<Refusal>(Refusal::Of(problem)); };
  const auto name = [](Id id) { return std::string(FactOf(id).name); };

  // First of all, so that "--elements --no-wait" is reported as a missing value and not as an
  // unknown element.
  if (auto r = MissingValue(args)) return r;
  // Where the lines come from, before the elements are looked up there.
  LineSources sources = given;
  if (has(kLineData)) {
    int data = 0;
    if (auto r = Choice(kLineData, value(kLineData), data)) return r;
    setup.ReferenceLines = data == 1;
    if (setup.ReferenceLines) sources.From = LineSources::Origin::kReference;
  }
  if (has(kLines)) {
    if (setup.ReferenceLines) return refuse("--lines and --line-data reference are two tables: give one of them");
    // A study's files name the setup they were made with, for a merge to
    // run rows again: the built-in table and the reference data can be
    // named there, a file of one's own cannot be held to its contents.
    if (has(kReplicas) || has(kMerge))
      return refuse(
          "--lines is for one run or a fit: a study's files can name only the built-in lines or "
          "--line-data reference");
    setup.LinesFile = value(kLines);
    if (setup.LinesFile.empty())
      return RefuseValue(kLines, setup.LinesFile, "an empty file name (accepted: " + Accepts(kLines) + ")");
    // The table is not opened here: its entries must already be in given.File, or no element will
    // be found. A file name given with them is kept for the messages.
    sources.From = LineSources::Origin::kFile;
    if (sources.FileName.empty()) sources.FileName = setup.LinesFile;
  }

  if (has(kData)) {
    // Stored before the elements are read, because DataMode decides whether they must carry
    // amplitudes or may not.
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
    if (!ReadElements(value(kElements), !setup.DataMode(), setup.Model, why, sources))
      return RefuseValue(kElements, value(kElements), why + ElementsAccepted(!setup.DataMode(), sources));
  } else if (sources.From != LineSources::Origin::kBuiltIn) {
    // The built-in elements, from the table the lines come from.
    std::string why;
    // Amplitudes are always expected here: --data without --elements was refused above, so this
    // branch is reached only for a simulation.
    if (!ReadElements(kBuiltInElements, true, setup.Model, why, sources))
      return refuse(why + ": the elements without --elements are " + kBuiltInElements + " (give --elements)");
  }
  // Without --elements and with the built-in lines, this is the number of elements the setup came
  // with.
  const int elements = setup.Model.ElementCount;
  if (has(kSeed)) {
    if (auto r = WholeNumber(kSeed, value(kSeed), setup.Model.Seed)) return r;
  }
  if (has(kReplica)) {
    // Two checks with different limits: WholeNumber holds the number to the option's range in the
    // table, CheckInPeriod to the smaller one for this many elements. The text passed along makes
    // the first refusal name the smaller limit as well.
    if (auto r = WholeNumber(kReplica, value(kReplica), setup.Model.Replica, ReplicasAccepted(elements))) return r;
    if (auto r = CheckInPeriod(kReplica, value(kReplica), setup.Model.Replica, elements)) return r;
  }
  if (has(kFirst)) {
    if (auto r = WholeNumber(kFirst, value(kFirst), setup.First, ReplicasAccepted(elements))) return r;
    if (auto r = CheckInPeriod(kFirst, value(kFirst), setup.First, elements)) return r;
  }
  if (has(kReplicas)) {
    if (auto r = WholeNumber(kReplicas, value(kReplicas), setup.Replicas)) return r;
    // Needs setup.First, which is why --first is read before --replicas.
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
    // The test of has(kSolver) tells a simplex that was asked for from the default one, which
    // --weighted replaces.
    if (has(kSolver) && analysis.FitSolver == lamspec::Solver::kSimplex)
      return refuse("--weighted fits by the exact solver and goes without --solver simplex");
    analysis.Weighted = true;
    analysis.FitSolver = lamspec::Solver::kExact;
  }
  // After --solver and --weighted, whose choice it must see, and after the elements and --data, on
  // which its own refusals and the grid test below depend.
  if (auto r = ReadLineOptions(args, setup)) return r;
  // A simulation's lines lie on its grid.
  if (!setup.DataMode() && setup.Model.Lines.FromTable) {
    for (int i = 0; i < setup.Model.ElementCount; ++i) {
      const lamspec::ElementLines& e = setup.Model.Lines.Entries[i];
      const long double alpha =
          lamspec::ConvertPosition(e.Alpha.Members[0].Position, e.PositionUnit, lamspec::Unit::kAngstrom);
      const long double low = lamspec::WavelengthStart, high = lamspec::WavelengthStart + lamspec::WavelengthSpan;
      if (alpha < low || alpha > high) {
        char problem[256];
        std::snprintf(problem, sizeof problem,
                      "the K-alpha line of %s at %.4Lg Å lies outside the simulation's grid (1.0 to 2.2 Å)",
                      std::string(e.Name()).c_str(), alpha);
        // Without --elements the user typed no value that the refusal could quote, so it advises
        // giving one.
        if (!has(kElements)) return refuse(std::string(problem) + " (give --elements)");
        return RefuseValue(kElements, value(kElements), problem);
      }
    }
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
  // The operands are the files that follow --merge, the one option in the table that takes them.
  setup.MergeFiles = args.Operands();
  if (has(kVerify)) {
    int verify = 0;
    if (auto r = Choice(kVerify, value(kVerify), verify)) return r;
    // Stays false for "sample", the first choice.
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
    // Goes through the whole table instead of a list of forbidden options, so an option added to
    // kFacts is refused beside --merge until it is exempted here.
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
    // MakeOutputFolder passes the name on as a C string, which ends at the first NUL; such a name
    // would stand for a different, shorter path.
    if (folder.find('\0') != folder.npos) return RefuseValue(kOutDir, folder, "the path is too long");
    setup.OutDir = folder;
  }
  return std::nullopt;
}

// Read only checks and stores the folder's name; nothing is created on disk before this call. A
// failure comes back as a refusal of --outdir with the system's reason.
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

// Leaves the JSON object open after the first two keys: the caller adds its own and must end the
// object.
void BeginSummary(rt::JsonWriter& json) {
  json.BeginObject();
  json.Key("program").String(kProgramName);
  json.Key("version").String(SUITE_VERSION);
}

std::string VersionNotes() { return "Line data: " + std::string(lamspec::ReferenceLinesSource()) + "\n"; }

}  // namespace options
