#include "study/table.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "model/lines.h"
#include "model/measure.h"
#include "model/stops.h"
#include "options/options.h"
#include "runtime/json.h"

namespace study {
namespace {

constexpr std::string_view kSetupStart = "# lamspec replicas: --elements ";
constexpr std::string_view kSeedStart = " --seed ";
constexpr int kFixedColumns = 6;

template <class Integer>
void AppendInteger(std::string& out, Integer value) {
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

// A whole field read as a number of the type; false when it is not one.
template <class Number>
bool ReadNumber(std::string_view text, Number& value) {
  if (text.empty()) return false;
  const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && at == text.data() + text.size();
}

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
  line += '\n';
  return line;
}

std::string HeaderLine(const lamspec::ModelSetup& setup) {
  std::string line = "replica,first_state,evaluations,stop,objective,relative_error_percent";
  for (int i = 0; i < setup.ElementCount; ++i) {
    for (const char* kind : {"alpha", "beta"}) {
      for (const char* column : {"amplitude", "standard_error"}) {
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
  for (int j = 0; j < row.Lines; ++j) {
    out += ',';
    rt::AppendJsonNumber(out, row.Amplitude[j]);
    out += ',';
    if (row.ErrorsKnown) rt::AppendJsonNumber(out, row.StandardError[j]);
  }
  out += '\n';
}

bool ReadSetupLine(std::string_view line, lamspec::ModelSetup& setup, std::string& why) {
  why = "not a replicas.csv of lamspec: the first line is not \"" + std::string(kSetupStart) + "... --seed N\"";
  if (!line.starts_with(kSetupStart)) return false;
  line.remove_prefix(kSetupStart.size());
  const std::size_t seed_at = line.find(kSeedStart);
  if (seed_at == line.npos) return false;
  std::uint64_t seed = 0;
  if (!ReadNumber(line.substr(seed_at + kSeedStart.size()), seed) || seed > UINT32_MAX) return false;
  setup = {};
  setup.Seed = static_cast<std::uint32_t>(seed);
  // The elements as --elements takes them; what the reader says is wrong
  // with them is left for the command line.
  if (std::string problem; !options::ReadElements(line.substr(0, seed_at), true, setup, problem)) return false;
  // What reads back must be written the same way: no other spelling of a
  // number, no blank more or less.
  return SetupLine(setup) == std::string(kSetupStart) + std::string(line) + "\n";
}

bool ReadRow(std::string_view line, const lamspec::ModelSetup& setup, ReplicaRow& row, std::string& why) {
  const std::vector<std::string_view> fields = Split(line, ',');
  const int lines = 2 * setup.ElementCount;
  const std::size_t expected = static_cast<std::size_t>(kFixedColumns + 2 * lines);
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
  for (const simplex::RunEnd end : lamspec::kStops) {
    if (fields[3] == lamspec::StopName(end)) {
      row.Stop = end;
      stop_known = true;
    }
  }
  if (!stop_known) return false;
  row.ErrorsKnown = !fields[kFixedColumns + 1].empty();
  for (int j = 0; j < lines; ++j) {
    const std::size_t at = static_cast<std::size_t>(kFixedColumns + 2 * j);
    if (!ReadNumber(fields[at], row.Amplitude[j])) return false;
    if (row.ErrorsKnown && !ReadNumber(fields[at + 1], row.StandardError[j])) return false;
  }
  std::string again;
  AppendRow(again, row);
  if (again.size() != line.size() + 1 || again.compare(0, line.size(), line) != 0) return false;
  if (row.Replica >= options::ReplicasInPeriod(setup.ElementCount)) {
    why = "replica " + std::to_string(row.Replica) + " is beyond the noise generator's period";
    return false;
  }
  if (row.FirstState != lamspec::JumpAhead(setup.Seed, row.Replica * lamspec::DrawsPerRun(setup.ElementCount))) {
    why = "the generator state " + std::to_string(row.FirstState) + " is not that of replica " +
          std::to_string(row.Replica) + " of seed " + std::to_string(setup.Seed);
    return false;
  }
  return true;
}

}  // namespace study
