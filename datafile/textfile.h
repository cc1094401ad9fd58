// A user's text file read line by line, and the messages about it: the
// rules and messages that the points file's reader (datafile.cpp) and the
// line table's reader (line_table.cpp) share.
//
// - Lines end with LF or CR LF; the last needs none. A UTF-8 byte-order mark
//   at the very start of the input is passed over.
// - `#` starts a comment, to the end of the line; a comment may hold any
//   byte but a line end.
// - Outside comments a line holds UTF-8 without control characters other
//   than the tab: a NUL, another control character, a CR inside the line
//   and bytes that are not UTF-8 are faults, and so is a line longer than
//   kMaxLineLength bytes (its line end not counted, its comment counted).
// - A line's data is its text before the comment without the blanks and
//   tabs around it; lines without data are passed over.
//
// The input goes through one fixed buffer of kBufferSize bytes, and the
// reading stops at the first fault the reader or its sink finds. Faults
// are ReadErrors: one line naming the file and, for a fault in the data,
// the line, the text they are about shown with its control characters,
// bytes that are not UTF-8 and characters that show nothing escaped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datafile/datafile.h"
#include "runtime/real6.h"

namespace datafile::textfile {

using Text = ReadError::Text;

// "name: ", standard input ("-") as "standard input".
Text About(std::string_view name);
// "name:line: ".
Text About(std::string_view name, std::uint64_t line);
void PutNumber(Text& out, std::uint64_t n);
// Appends ", found " and `text` in quotes, shown from a little before byte
// `from` on (a "..." marking what is left out), cut after a few dozen
// characters.
void PutFound(Text& out, std::string_view text, std::size_t from = 0);
// "name:line: what, found "text"", with exit code kExitDataError.
ReadError Fault(std::string_view name, std::uint64_t line, std::string_view what, std::string_view text,
                std::size_t from = 0);
// "name: what: REASON", the system's error number in words that are the
// same on every platform, with exit code kExitNoInput.
ReadError SystemError(std::string_view name, std::string_view what, int error);

// Where the lines' data go.
class LineSink {
 public:
  // The data of line `line` (counted from 1): never empty, without blanks
  // or tabs at either end. Returns false, with the fault in `error`, when
  // the reading stops there.
  virtual bool Take(std::uint64_t line, std::string_view data, ReadError& error) = 0;

 protected:
  ~LineSink() = default;
};

// How much of the input there was, for a reader's message about an input
// without data.
enum class Content : std::uint8_t {
  kEmpty,   // nothing at all, or only a byte-order mark
  kNoData,  // only comments, blanks and line ends
  kData,    // at least one line with data
};

// Reads the whole input and hands each line with data to `sink`, in order.
// `name` is the name the user gave ("-" for standard input), for messages.
[[nodiscard]] ReadError ReadLines(ByteSource& source, std::string_view name, LineSink& sink, Content& content);

// The fields of a line's data: runs of characters other than blanks and
// tabs, at most kMaxFields of them kept; `count` counts on to kMaxFields + 1
// when there are more.
struct Fields {
  static constexpr std::size_t kMaxFields = 12;
  std::string_view field[kMaxFields];
  std::size_t count = 0;
};
Fields SplitAtBlanks(std::string_view data);

// Reads `field` as the string library's readr reads a number, as a 6-byte
// real. Returns false with the fault's words in `what`, `role` naming the
// number ("position"): "expected a number as the position", "expected a
// finite number as the position" (NaN and infinity in any spelling), "the
// position is out of range (...)", "expected a number of at most 255
// characters as the position".
bool ReadNumber(std::string_view field, std::string_view role, rt::Real6& value, Text& what);

}  // namespace datafile::textfile
