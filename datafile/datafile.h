// The measured-points file: a user's own points, one position (a
// wavelength in Å, or a photon energy in keV) and one intensity a line,
// optionally the intensity's standard deviation, read into the run's
// measured points (at most 1,048,576).
//
// The format (README.md in this folder tells it for users):
// - a point a line: two or three numbers separated by blanks or tabs, or by
//   commas, or by semicolons, one kind on a line, with blanks or tabs around
//   them if any; every point has as many numbers as the first;
// - a first line of two or three fields none of which is a number names the
//   columns;
// - `#` starts a comment, to the end of the line; lines that hold nothing
//   else, and blank lines, are skipped;
// - lines end with LF or CR LF; a UTF-8 byte-order mark at the start of the
//   file is passed over;
// - each number is read as the string library's `valr` reads it and stored
//   as a 6-byte real; a position and a standard deviation must be greater
//   than 0.
// Files written as lamspec's model2.dat read as they are.
//
// The reader goes through the input with one fixed buffer (the text-file
// layer, textfile.h) and allocates only the points' room beyond 4000, in
// one piece that doubles as it fills. It stops at the first fault, and at
// the 1,048,577th point at the latest: the rest of a longer input is never
// read.
//
// Faults come back as a ReadError: one line of text for standard error,
// naming the file and, for a fault in the data, the line, and the exit code
// the program ends with. Nothing here writes to the console or ends the
// program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/measure.h"
#include "runtime/real6.h"
#include "runtime/textbuffer.h"

namespace datafile {

inline constexpr int kMaxPoints = lamspec::kMostMeasuredPoints;
// The longest line, in bytes without its line end (LF or CR LF).
inline constexpr std::size_t kMaxLineLength = 4096;
// The bytes the reader takes from its input at a time at most.
inline constexpr std::size_t kBufferSize = 4 * kMaxLineLength;

// Exit codes, as in sysexits.h: the data are wrong (EX_DATAERR), or the
// file cannot be opened or read (EX_NOINPUT).
inline constexpr int kExitDataError = 65;
inline constexpr int kExitNoInput = 66;
// The memory for the points cannot be had (EX_OSERR).
inline constexpr int kExitNoMemory = 71;

// The points in file order: X[1..Count] the wavelengths in Å, Y[1..Count]
// the intensities.
using lamspec::MeasuredPointSet;

class ReadError {
 public:
  static constexpr std::size_t kCapacity = 512;
  using Text = rt::TextBuffer<kCapacity>;

  ReadError() = default;
  ReadError(int exit_code, const Text& message) : exit_code_(exit_code), message_(message) {}

  // True when something went wrong.
  explicit operator bool() const { return exit_code_ != 0; }
  // kExitDataError, kExitNoInput, or 0 when nothing went wrong.
  int ExitCode() const { return exit_code_; }
  // One line without its line end, for example
  //   points.txt:17: expected a wavelength and an intensity, found "abc"
  // The file appears under the name the user gave, standard input as
  // "standard input". Control characters, bytes that are no UTF-8 and
  // characters that show nothing are written as escapes (\t, \x00, \u00A0),
  // and a quoted text longer than a few dozen characters is cut, "..."
  // marking the cut.
  std::string_view Message() const { return message_.View(); }
  // The same, NUL-terminated.
  const char* CStr() const { return message_.CStr(); }

 private:
  int exit_code_ = 0;
  Text message_;
};

// Where the reader's bytes come from.
class ByteSource {
 public:
  // Reads at most `size` bytes (size > 0) into `buffer` and returns their
  // count; 0 at the end of the input. After a failure returns 0 with the
  // system's error number (an errno value) in `error`, which is left as it
  // is otherwise.
  virtual std::size_t Read(char* buffer, std::size_t size, int& error) = 0;

 protected:
  ~ByteSource() = default;
};

// Reads the whole input as a points file into `points`. `name` is the name
// the user gave ("-" for standard input), for the messages. On a fault
// `points` holds no points (Count 0).
// A first line of two or three fields none of which is a number names the
// columns: the names go to `column_names` when given.
[[nodiscard]] ReadError Read(ByteSource& source, std::string_view name, MeasuredPointSet& points,
                             std::vector<std::string>* column_names = nullptr);

// An open file descriptor as a ByteSource: a file, a pipe, a terminal.
class DescriptorSource final : public ByteSource {
 public:
  explicit DescriptorSource(int fd) : fd_(fd) {}
  std::size_t Read(char* buffer, std::size_t size, int& error) override;

 private:
  int fd_;
};

// Opens the file the user named for reading; "-" is standard input, which
// is given as it is. A directory, a missing or an unreadable file gives a
// ReadError with kExitNoInput, and fd -1.
[[nodiscard]] ReadError Open(const char* name, int& fd);
// Closes a descriptor Open gave, unless it is standard input.
void Close(int fd);

// Open, Read from the descriptor and Close in one.
[[nodiscard]] ReadError Load(const char* name, MeasuredPointSet& points,
                             std::vector<std::string>* column_names = nullptr);

}  // namespace datafile
