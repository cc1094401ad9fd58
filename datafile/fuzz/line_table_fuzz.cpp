// libFuzzer target: reads arbitrary bytes as a line table, once in one go
// and once in small pieces, and checks what must hold for every input:
// - both readings agree, to the message and the bits of every number;
// - a good table has 1 to 10 elements of distinct symbols (one or two Latin
//   letters, whatever their case) in one unit, each with a K-alpha and a
//   K-beta line of 1 to 4 members whose first has relative intensity 1,
//   every relative intensity and the K-beta ratio above 0 and at most 1,
//   every position above 0, every number a 6-byte real; and the input was
//   read to its end;
// - a bad one gives exit code 65, no elements, and one line of valid UTF-8
//   without control characters that names the file (and a line of the
//   input), whole in its buffer; but for an element found incomplete, whose
//   fault names the element's line, the reader has taken at most one buffer
//   beyond the start of the line it names.
// The first bytes of the input are also used as a file name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "datafile/fuzz/fuzz_input.h"
#include "datafile/line_table.h"
#include "runtime/real6.h"
#include "testsupport/fuzz_check.h"

namespace {

using datafile::kBufferSize;
using datafile::ReadError;
using datafile::fuzz::IsPrintableUtf8;
using datafile::fuzz::LineOf;
using datafile::fuzz::MemorySource;
using datafile::fuzz::StartOfLine;
using lamspec::ElementLines;
using lamspec::LineSet;

bool IsLatinLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsReal6(double x) { return rt::Real6::Store(x).ToDouble() == x; }

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool SameLine(const LineSet& a, const LineSet& b) {
  if (a.Count != b.Count) return false;
  for (int k = 0; k < a.Count; ++k) {
    if (!SameBits(a.Members[k].Position, b.Members[k].Position) ||
        !SameBits(a.Members[k].Relative, b.Members[k].Relative))
      return false;
  }
  return true;
}

bool SameTables(const std::vector<ElementLines>& a, const std::vector<ElementLines>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Name() != b[i].Name() || a[i].Z != b[i].Z || a[i].PositionUnit != b[i].PositionUnit ||
        !SameLine(a[i].Alpha, b[i].Alpha) || !SameLine(a[i].Beta, b[i].Beta) ||
        !SameBits(a[i].BetaRatio, b[i].BetaRatio))
      return false;
  }
  return true;
}

void CheckLine(const LineSet& line) {
  CHECK(line.Count >= 1 && line.Count <= lamspec::kMaxMembers);
  CHECK(line.Members[0].Relative == 1.0);
  for (int k = 0; k < line.Count; ++k) {
    const lamspec::LineMember& m = line.Members[k];
    CHECK(m.Position > 0.0 && IsReal6(m.Position));
    CHECK(m.Relative > 0.0 && m.Relative <= 1.0 && IsReal6(m.Relative));
  }
}

void CheckTable(const std::vector<ElementLines>& table) {
  CHECK(!table.empty() && table.size() <= static_cast<std::size_t>(datafile::kMaxTableElements));
  for (std::size_t i = 0; i < table.size(); ++i) {
    const ElementLines& e = table[i];
    const std::string_view s = e.Name();
    CHECK((s.size() == 1 || s.size() == 2) && IsLatinLetter(s[0]) && IsLatinLetter(s.back()));
    for (std::size_t j = 0; j < i; ++j) {
      const std::string_view t = table[j].Name();
      CHECK(!(s.size() == t.size() && Upper(s[0]) == Upper(t[0]) && Upper(s.back()) == Upper(t.back())));
    }
    CHECK(e.Z == 0);
    CHECK(e.PositionUnit == table[0].PositionUnit);
    CheckLine(e.Alpha);
    CheckLine(e.Beta);
    CHECK(e.BetaRatio > 0.0 && e.BetaRatio <= 1.0 && IsReal6(e.BetaRatio));
  }
}

void CheckMessage(const ReadError& error, std::string_view name) {
  CHECK(error.ExitCode() == datafile::kExitDataError);
  CHECK(error.Message().size() < ReadError::kCapacity);
  CHECK(IsPrintableUtf8(error.Message()));
  CHECK(error.Message().starts_with(name));
}

std::vector<ElementLines> g_whole;
std::vector<ElementLines> g_pieces;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kName = "fuzz.lines";

  MemorySource whole(text, kBufferSize);
  const ReadError first = datafile::ReadLineTable(whole, kName, g_whole);
  MemorySource pieces(text, size == 0 ? 1 : 1 + data[0] % 61);
  const ReadError second = datafile::ReadLineTable(pieces, kName, g_pieces);

  CHECK(first.ExitCode() == second.ExitCode());
  CHECK(first.Message() == second.Message());
  CHECK(SameTables(g_whole, g_pieces));
  if (!first) {
    CHECK(first.Message().empty());
    CheckTable(g_whole);
    CHECK(whole.Delivered() == size && pieces.Delivered() == size);
  } else {
    CheckMessage(first, kName);
    CHECK(g_whole.empty());
    if (const std::uint64_t line = LineOf(first.Message(), kName); line != 0) {
      const std::size_t start = StartOfLine(text, line);  // checks that the input has that line
      if (first.Message().find(" has no ") == std::string_view::npos) {
        CHECK(whole.Delivered() <= start + kBufferSize);
        CHECK(pieces.Delivered() <= start + kBufferSize);
      }
    } else {
      CHECK(whole.Delivered() == size);  // no elements: all of it was looked at
    }
  }

  // The input's first bytes as the name of an empty file.
  const std::string_view name = text.substr(0, size < 300 ? size : 300);
  MemorySource empty({}, 1);
  const ReadError about_name = datafile::ReadLineTable(empty, name, g_pieces);
  CHECK(about_name.ExitCode() == datafile::kExitDataError);
  CHECK(about_name.Message().size() < ReadError::kCapacity);
  CHECK(IsPrintableUtf8(about_name.Message()));
  return 0;
}
