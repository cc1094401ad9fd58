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
#include "testsupport/fuzz_check.h"

namespace {

using datafile::kBufferSize;
using datafile::MeasuredPointSet;
using datafile::ReadError;

// The input handed out at most `chunk` bytes at a time.
class MemorySource final : public datafile::ByteSource {
 public:
  MemorySource(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
  std::size_t Read(char* buffer, std::size_t size, int&) override {
    CHECK(size > 0 && size <= kBufferSize);
    std::size_t n = text_.size() - at_;
    if (n > size) n = size;
    if (n > chunk_) n = chunk_;
    for (std::size_t k = 0; k < n; ++k) buffer[k] = text_[at_ + k];  // every byte of the room may be written
    at_ += n;
    return n;
  }
  std::size_t Delivered() const { return at_; }

 private:
  std::string_view text_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

// Strict UTF-8 without control characters (C0, DEL, C1).
bool IsPrintableUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    char32_t u = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
      u = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      u = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      u = b & 0x07u;
    } else {
      return false;
    }
    if (s.size() - i < n) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      u = u << 6 | (c & 0x3Fu);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < kSmallest[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || (u >= 0x80 && u <= 0x9F)) return false;
    i += n;
  }
  return true;
}

// The line number after "name:", or 0 when the message names no line.
std::uint64_t LineOf(std::string_view message, std::string_view name) {
  if (!message.starts_with(name) || message.size() <= name.size() || message[name.size()] != ':') return 0;
  std::uint64_t line = 0;
  std::size_t i = name.size() + 1;
  for (; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
    line = line * 10 + static_cast<std::uint64_t>(message[i] - '0');
  }
  return i < message.size() && message[i] == ':' ? line : 0;
}

// Where line `line` (from 1) starts in `text`.
std::size_t StartOfLine(std::string_view text, std::uint64_t line) {
  std::size_t at = 0;
  for (std::uint64_t k = 1; k < line; ++k) {
    const std::size_t lf = text.find('\n', at);
    CHECK(lf != std::string_view::npos);
    at = lf + 1;
  }
  return at;
}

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
