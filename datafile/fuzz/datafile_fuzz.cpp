// libFuzzer target: reads arbitrary bytes as a points file, once in one go
// and once in small pieces, and checks what must hold for every input:
// - both readings agree, to the message and the bits of every point;
// - a good file gives 1 to 1048576 points with wavelengths above 0, and was
//   read to its end;
// - a bad one gives exit code 65, no points, and one line of valid UTF-8
//   without control characters that names the file (and the line of the
//   fault), whole in its buffer; the reader has taken at most one buffer
//   beyond the start of that line.
// The first bytes of the input are also used as a file name.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datafile/datafile.h"
#include "datafile/fuzz/fuzz_input.h"
#include "testsupport/fuzz_check.h"

namespace {

using datafile::kBufferSize;
using datafile::MeasuredPointSet;
using datafile::ReadError;
using datafile::fuzz::IsPrintableUtf8;
using datafile::fuzz::LineOf;
using datafile::fuzz::MemorySource;
using datafile::fuzz::StartOfLine;

bool SamePoints(const MeasuredPointSet& a, const MeasuredPointSet& b) {
  if (a.Count != b.Count) return false;
  for (int i = 1; i <= a.Count; ++i) {
    if (a.X(i).Bits() != b.X(i).Bits() || a.Y(i).Bits() != b.Y(i).Bits()) return false;
  }
  return true;
}

void CheckMessage(const ReadError& error, std::string_view name) {
  CHECK(error.ExitCode() == datafile::kExitDataError);
  CHECK(error.Message().size() < ReadError::kCapacity);
  CHECK(IsPrintableUtf8(error.Message()));
  CHECK(error.Message().starts_with(name));
}

MeasuredPointSet g_whole;
MeasuredPointSet g_pieces;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kName = "fuzz.txt";

  MemorySource whole(text, kBufferSize);
  const ReadError first = datafile::Read(whole, kName, g_whole);
  MemorySource pieces(text, size == 0 ? 1 : 1 + data[0] % 61);
  const ReadError second = datafile::Read(pieces, kName, g_pieces);

  CHECK(first.ExitCode() == second.ExitCode());
  CHECK(first.Message() == second.Message());
  CHECK(SamePoints(g_whole, g_pieces));
  if (!first) {
    CHECK(first.Message().empty());
    CHECK(g_whole.Count >= 1 && g_whole.Count <= datafile::kMaxPoints);
    for (int i = 1; i <= g_whole.Count; ++i) CHECK(g_whole.X(i).Value() > 0.0L);
    CHECK(whole.Delivered() == size && pieces.Delivered() == size);
  } else {
    CheckMessage(first, kName);
    CHECK(g_whole.Count == 0);
    if (const std::uint64_t line = LineOf(first.Message(), kName); line != 0) {
      const std::size_t start = StartOfLine(text, line);
      CHECK(whole.Delivered() <= start + kBufferSize);
      CHECK(pieces.Delivered() <= start + kBufferSize);
    } else {
      CHECK(whole.Delivered() == size);  // no points: all of it was looked at
    }
  }

  // The input's first bytes as the name of an empty file.
  const std::string_view name = text.substr(0, size < 300 ? size : 300);
  MemorySource empty({}, 1);
  const ReadError about_name = datafile::Read(empty, name, g_pieces);
  CHECK(about_name.ExitCode() == datafile::kExitDataError);
  CHECK(about_name.Message().size() < ReadError::kCapacity);
  CHECK(IsPrintableUtf8(about_name.Message()));
  return 0;
}
