#include "runtime/console.h"

#include "runtime/console_platform.h"
#include "runtime/cp866.h"
#include "runtime/runerror.h"
#include "runtime/textbuffer.h"

namespace rt::console {
namespace {

Encoding g_encoding = Encoding::kUtf8;
InputWaitHook* g_wait_hook = nullptr;
bool g_stdout_failed = false;  // a write to standard output has failed, even if a later one went out

// Converted text goes out in writes of up to this many bytes.
constexpr std::size_t kWriteChunkSize = 1024;

[[nodiscard]] SystemError WriteTo(int fd, std::string_view bytes) { return platform::WriteStandard(fd, bytes); }

// Converts and writes `text`, then `tail` (raw), in as few writes as fit. A
// write never ends inside a character.
SystemError WriteConverted(std::string_view text, std::string_view tail) {
  TextBuffer<kWriteChunkSize> chunk;
  for (const char ch : text) {
    if (chunk.Room() < cp866::kUtf8MaxLength) {
      if (const SystemError error = WriteTo(kStdout, chunk.View())) return error;
      chunk.Clear();
    }
    const auto c = static_cast<unsigned char>(ch);
    if (g_encoding == Encoding::kCp866 || c < 0x80) {
      chunk.Append(ch);
    } else {
      chunk.Grow(cp866::EncodeUtf8(c, chunk.End()));
    }
  }
  if (chunk.Room() < tail.size()) {
    if (const SystemError error = WriteTo(kStdout, chunk.View())) return error;
    chunk.Clear();
  }
  chunk.Append(tail);
  return WriteTo(kStdout, chunk.View());
}

}  // namespace

namespace platform {
InputWaitHook* WaitHook() { return g_wait_hook; }
}  // namespace platform

Encoding OutputEncoding() { return g_encoding; }
void SetOutputEncoding(Encoding encoding) { g_encoding = encoding; }

ErrorCode Write(std::string_view text) {
  if (!WriteConverted(text, {})) return {};
  g_stdout_failed = true;
  return kErrorDiskWrite;
}

ErrorCode WriteLine(std::string_view text) {
  SystemError cause;
  return WriteLine(text, cause);
}

ErrorCode WriteLine(std::string_view text, SystemError& cause) {
  cause = WriteConverted(text, "\r\n");
  if (!cause) return {};
  g_stdout_failed = true;
  return kErrorDiskWrite;
}

void WriteReport(std::string_view text) {
  // Standard output that has failed once may have lost the message that
  // mattered, even when this write goes out.
  if (WriteLine(text) || g_stdout_failed) WriteErrorLine(text);
}

void WriteErrorLine(std::string_view text) {
  TextBuffer<kErrorLineCapacity> line;
  line.Append(text.substr(0, kErrorLineCapacity - 1)).Append('\n');
  // Standard error is the last place to tell: its own failure is not told.
  static_cast<void>(WriteTo(kStderr, line.View()));
}

void SetInputWaitHook(InputWaitHook* hook) { g_wait_hook = hook; }

}  // namespace rt::console
