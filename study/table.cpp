/*
 * Writes the lines of replicas.csv and reads them back one at a time. Each reader parses a line,
 * passes the result to the matching writer and compares the bytes, so a change to a writer also
 * changes which tables can be read. ReadSetupLine comes first, because ReadRow needs its setup for
 * the number of fields and for the generator state it expects. Nothing is kept between calls: the
 * text and the parsed values belong to the caller.
 */
#include "study/table.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "model/lines.h"
#include "model/measure.h"
#include "model/reference_lines.h"
#include "model/stops.h"
#include "options/options.h"
#include "runtime/json.h"

namespace study {
namespace {

// ReadSetupLine cuts "--elements " off the end of this text to rebuild the command line, so it
// must go on ending in exactly those characters.
constexpr std::string_view kSetupStart = "# lamspec replicas: --elements ";
constexpr std::string_view kSeedStart = " --seed ";
// The replica's columns, then each line's: amplitude, standard error,
// least-squares amplitude, pooled standard error.
constexpr int kFixedColumns = 7;
// Must agree with the column names in HeaderLine and the fields in AppendRow. Two elements have
// four lines, so a row has 7 + 4 * 4 = 23 fields.
constexpr int kColumnsPerLine = 4;

template <class Integer>
void AppendInteger(std::string& out, Integer value) {
  // The longest 64-bit integer takes 20 characters with its sign, so to_chars has room and its
  // error code is not looked at.
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

// A whole field read as a number of the type; false when it is not one.
template <class Number>
bool ReadNumber(std::string_view text, Number& value) {
  if (text.empty()) return false;
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text left over makes the read fail, though value may already have been changed by then: 12x
  // stores 12 and returns false.
  return error == std::errc{} && at == text.data() + text.size();
}

// Empty fields are kept, since they mean "not known" in a row and count towards its width: "a,,b"
// gives three parts and an empty text gives one. The parts are views, valid only as long as the
// text they were cut from.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = text.find(separator, from);
    parts.push_back(text.substr(from, at == text.npos ? text.npos : at - from));
    if (at == text.npos) return parts;
    from = at + 1;
  }
}

}  // namespace

// The order of the options is part of the format, because ReadSetupLine accepts a line only if
// this function writes it again byte for byte. The setup's replica number is left out, so shards
// of one study start with the same line.
std::string SetupLine(const lamspec::ModelSetup& setup) {
  std::string line(kSetupStart);
  for (int i = 0; i < setup.ElementCount; ++i) {
    if (i > 0) line += ',';
    line += setup.Elements[i].Symbol.View();
    line += '=';
    rt::AppendJsonNumber(line, setup.Elements[i].Amplitude.ToDouble());
  }
  line += kSeedStart;
  AppendInteger(line, setup.Seed);
  // What the analysis assumes, every option of it, so that shards of other
  // analyses never merge.
  const lamspec::Analysis& a = setup.Assumptions;
  line += " --solver ";
  line += lamspec::SolverName(a.FitSolver);
  line += " --noise ";
  line += lamspec::NoiseName(a.Noise);
  if (a.Weighted) line += " --weighted";
  // The lines' options that differ from the built-in ones.
  const lamspec::LineOptions& l = setup.Lines;
  if (l.FromTable) line += " --line-data reference";
  if (l.TiedBeta) line += " --kbeta tied";
  if (l.Form.Form != lamspec::Shape::kLorentzian) {
    line += " --shape ";
    line += lamspec::ShapeName(l.Form.Form);
    if (l.Form.Form == lamspec::Shape::kPseudoVoigt) {
      line += ':';
      rt::AppendJsonNumber(line, l.Form.Eta);
    }
  }
  if (!(l.Width == lamspec::WidthSpec{})) {
    line += " --width ";
    rt::AppendJsonNumber(line, l.Width.Width);
  }
  if (l.BackgroundTerms > 0) {
    line += " --background ";
    // The option's value is one less than the count of terms: 3 terms are written as 2, and 1 term
    // as 0. No terms at all leave the option out.
    AppendInteger(line, l.BackgroundTerms - 1);
  }
  if (l.TrueBackgroundTerms > 0) {
    line += " --true-background ";
    for (int k = 0; k < l.TrueBackgroundTerms; ++k) {
      if (k > 0) line += ',';
      rt::AppendJsonNumber(line, l.TrueBackground[k]);
    }
  }
  if (l.FreeWidth || l.FreeShift || l.FreeGain) {
    line += " --free ";
    std::string items;
    // The items have one fixed order, with a comma only between two of them: shift and gain give
    // "shift,gain". A line that says "gain,shift" is written back differently and so refused.
    for (const auto& [on, name] : {std::pair{l.FreeWidth, "width"}, {l.FreeShift, "shift"}, {l.FreeGain, "gain"}}) {
      if (!on) continue;
      if (!items.empty()) items += ',';
      items += name;
    }
    line += items;
  }
  line += '\n';
  return line;
}

std::string HeaderLine(const lamspec::ModelSetup& setup) {
  std::string line = "replica,first_state,evaluations,stop,objective,relative_error_percent,converged_to_optimum";
  for (int i = 0; i < setup.ElementCount; ++i) {
    for (const char* kind : {"alpha", "beta"}) {
      for (const char* column : {"amplitude", "standard_error", "least_squares_amplitude", "standard_error_pooled"}) {
        line += ',';
        line += setup.Elements[i].Symbol.View();
        line += '_';
        line += kind;
        line += '_';
        line += column;
      }
    }
  }
  line += '\n';
  return line;
}

constexpr std::string_view kTrailerStart = "# rows ";
constexpr std::string_view kDigestWord = " sha256 ";
constexpr std::size_t kDigestDigits = 64;

std::string TrailerLine(std::uint64_t rows, std::string_view sha256) {
  std::string line(kTrailerStart);
  AppendInteger(line, rows);
  line += kDigestWord;
  line += sha256;
  line += '\n';
  return line;
}

// Looks at the start only, so a damaged trailer still counts as one here; ReadTrailer judges the
// rest.
bool IsTrailer(std::string_view line) { return line.starts_with(kTrailerStart); }

// The outputs count only when this returns true, as rows is set before the digest is checked. A
// count of 020 parses as 20 but is written back without the zero, so the last comparison refuses
// it.
bool ReadTrailer(std::string_view line, std::uint64_t& rows, std::string& sha256) {
  if (!IsTrailer(line)) return false;
  const std::string_view rest = line.substr(kTrailerStart.size());
  const std::size_t word = rest.find(kDigestWord);
  if (word == std::string_view::npos || !ReadNumber(rest.substr(0, word), rows)) return false;
  const std::string_view digits = rest.substr(word + kDigestWord.size());
  if (digits.size() != kDigestDigits || digits.find_first_not_of("0123456789abcdef") != std::string_view::npos)
    return false;
  sha256 = std::string(digits);
  // One spelling only: the count as TrailerLine writes it.
  return TrailerLine(rows, sha256) == std::string(line) + "\n";
}

void AppendRow(std::string& out, const ReplicaRow& row) {
  AppendInteger(out, row.Replica);
  out += ',';
  AppendInteger(out, row.FirstState);
  out += ',';
  AppendInteger(out, row.Evaluations);
  out += ',';
  out += lamspec::StopName(row.Stop);
  out += ',';
  rt::AppendJsonNumber(out, row.Objective);
  out += ',';
  rt::AppendJsonNumber(out, row.RelativeError);
  out += ',';
  // An empty field here tells ReadRow that the errors are not known, so it must be empty exactly
  // when the three error columns below are.
  if (row.ErrorsKnown) out += row.ConvergedToOptimum ? "true" : "false";
  for (int j = 0; j < row.Lines; ++j) {
    out += ',';
    rt::AppendJsonNumber(out, row.Amplitude[j]);
    for (const double* known : {row.StandardError, row.LeastSquares, row.StandardErrorPooled}) {
      // The comma is written even when the value is not, which keeps the number of fields the same
      // for each row of a table.
      out += ',';
      if (row.ErrorsKnown) rt::AppendJsonNumber(out, known[j]);
    }
  }
  out += '\n';
}

bool ReadSetupLine(std::string_view line, lamspec::ModelSetup& setup, std::string& why) {
  // Set in advance for each failure below, so why holds this text after a success too; the return
  // value decides.
  why = "not a replicas.csv of lamspec: the first line is not \"" + std::string(kSetupStart) + "... --seed N ...\"";
  if (!line.starts_with(kSetupStart)) return false;
  // The rest is a command line of the study's setup, read as the program
  // reads its own: the same table, the same checks.
  const std::string words(line.substr(kSetupStart.size() - std::string_view("--elements ").size()));
  std::vector<std::string> args = {std::string(options::kProgramName)};
  for (std::string_view rest = words; !rest.empty();) {
    // The last word has no blank after it, so both minima stop at the end of the text. Two blanks
    // in a row give an empty argument.
    const std::size_t blank = std::min(rest.find(' '), rest.size());
    args.emplace_back(rest.substr(0, blank));
    rest.remove_prefix(std::min(blank + 1, rest.size()));
  }
  // The pointers are taken in a second pass, once args has stopped growing: a reallocation could
  // move the strings and leave earlier pointers dangling.
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  const cmdline::Parsed parsed =
      cmdline::TryParse(static_cast<int>(argv.size()), argv.data(), options::kProgramName, options::ParserTable());
  if (parsed.refusal || parsed.request != cmdline::Request::kRun || !parsed.args.Operands().empty()) return false;
  // The parser table knows the program's other options too, so those that are no part of a setup
  // are turned away here. An option newly written by SetupLine has to join this list, or its own
  // tables are refused.
  for (std::size_t o = 0; o < options::kCount; ++o) {
    const auto id = static_cast<options::Id>(o);
    const bool of_the_setup = id == options::kElements || id == options::kSeed || id == options::kSolver ||
                              id == options::kNoise || id == options::kWeighted || id == options::kLineData ||
                              id == options::kKBeta || id == options::kShape || id == options::kWidth ||
                              id == options::kBackground || id == options::kTrueBackground || id == options::kFree;
    if (parsed.args.Has(o) && !of_the_setup) return false;
  }
  if (!parsed.args.Has(options::kElements) || !parsed.args.Has(options::kSeed)) return false;
  options::Setup read;
  options::LineSources sources;
  sources.Reference = &lamspec::FindReferenceLines;
  if (options::Read(parsed.args, read, sources)) return false;
  setup = read.Model;
  setup.Replica = 0;
  // What reads back must be written the same way: no other spelling of a
  // number, no blank more or less, the options in their order.
  return SetupLine(setup) == std::string(line) + "\n";
}

bool ReadRow(std::string_view line, const lamspec::ModelSetup& setup, ReplicaRow& row, std::string& why) {
  const std::vector<std::string_view> fields = Split(line, ',');
  const int lines = lamspec::LinesOf(setup.ElementCount);
  const std::size_t expected = static_cast<std::size_t>(kFixedColumns + kColumnsPerLine * lines);
  // Comes before any field is used, because the code below indexes fields without further checks.
  if (fields.size() != expected) {
    why = "a row of " + std::to_string(fields.size()) + " fields where this setup's rows have " +
          std::to_string(expected);
    return false;
  }
  row = {};
  row.Lines = lines;
  why = "a garbled row (not a row lamspec writes)";
  if (!ReadNumber(fields[0], row.Replica) || !ReadNumber(fields[1], row.FirstState) ||
      !ReadNumber(fields[2], row.Evaluations) || !ReadNumber(fields[4], row.Objective) ||
      !ReadNumber(fields[5], row.RelativeError))
    return false;
  bool stop_known = false;
  for (const lamspec::Stop end : lamspec::kStops) {
    if (fields[3] == lamspec::StopName(end)) {
      row.Stop = end;
      stop_known = true;
    }
  }
  if (!stop_known) return false;
  row.ErrorsKnown = !fields[6].empty();
  // Any text but "true" counts as false for now; the comparison below refuses whatever is not
  // spelled "false".
  row.ConvergedToOptimum = fields[6] == "true";
  for (int j = 0; j < lines; ++j) {
    const std::size_t at = static_cast<std::size_t>(kFixedColumns + kColumnsPerLine * j);
    if (!ReadNumber(fields[at], row.Amplitude[j])) return false;
    double* const known[] = {row.StandardError, row.LeastSquares, row.StandardErrorPooled};
    for (std::size_t c = 0; c < std::size(known); ++c) {
      // With the errors not known these fields are not parsed. Text in one of them is still
      // caught, as the row written again has it empty.
      if (row.ErrorsKnown && !ReadNumber(fields[at + 1 + c], known[c][j])) return false;
    }
  }
  std::string again;
  AppendRow(again, row);
  // The row written again has a line end that line lacks, hence the one byte more. A field 0566
  // reads as 566, comes back shorter and is refused.
  if (again.size() != line.size() + 1 || again.compare(0, line.size(), line) != 0) return false;
  // Bounds the replica before it is multiplied below. With 2 elements a replica takes 20 draws, so
  // replica 214748363 starts after 4294967260 draws, still under 2^32.
  if (row.Replica >= options::ReplicasInPeriod(setup.ElementCount)) {
    why = "replica " + std::to_string(row.Replica) + " is beyond the noise generator's period";
    return false;
  }
  // Ties the replica's number to the seed: with 2 elements, replica 2 must start from the state
  // after 40 draws. A row of replica 1 renumbered as 2 still carries the state after 20 and is
  // refused.
  if (row.FirstState != lamspec::JumpAhead(setup.Seed, row.Replica * lamspec::DrawsPerRun(setup.ElementCount))) {
    why = "the generator state " + std::to_string(row.FirstState) + " is not that of replica " +
          std::to_string(row.Replica) + " of seed " + std::to_string(setup.Seed);
    return false;
  }
  return true;
}

}  // namespace study
