// The points-file reader: good and bad files, where its reading stops, files
// and standard input.
#include "datafile/datafile.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "testsupport/windows_paths.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "runtime/shortstr.h"
#include "tekstr/tekstr.h"
#include "testsupport/process.h"

namespace datafile {
namespace {

using namespace std::string_literals;

// An input in memory, handed out at most `chunk` bytes at a time; or a head
// followed by a text repeated until `limit` bytes have gone out.
class MemorySource final : public ByteSource {
 public:
  // The views are kept, not copied, so the text must outlive the source. With `repeated_` empty,
  // the input ends where `text` ends.
  MemorySource(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
  // `text_` starts as the head and is swapped for `repeated_` once used up. `chunk_` keeps its
  // default, so such a source fills the whole buffer it is given.
  MemorySource(std::string_view head, std::string_view repeated, std::uint64_t limit)
      : text_(head), repeated_(repeated), limit_(limit) {}

  // Hands out the next bytes and returns their number; 0 without an error is the end of the input.
  // The two expectations hold the reader to its side: it may ask for neither nothing nor more than
  // kBufferSize.
  std::size_t Read(char* buffer, std::size_t size, int& error) override {
    EXPECT_GT(size, 0u);
    EXPECT_LE(size, kBufferSize);
    // The failure comes only on a call that starts at the end of the text, so all the bytes before
    // it have been delivered as good input.
    if (fail_at_end_ && at_ == text_.size()) {
      error = EIO;
      return 0;
    }
    std::size_t n = 0;
    while (n < size && n < chunk_) {
      if (at_ == text_.size()) {
        // The limit is looked at only between two repetitions. One that has begun goes out whole,
        // so the total may pass `limit_` by less than one repetition, and the input never stops in
        // the middle of a row.
        if (repeated_.empty() || delivered_ >= limit_) break;
        text_ = repeated_;
        at_ = 0;
      }
      buffer[n++] = text_[at_++];
      ++delivered_;
    }
    return n;
  }
  std::uint64_t Delivered() const { return delivered_; }
  void FailAtEnd() { fail_at_end_ = true; }

 private:
  std::string_view text_;
  std::string_view repeated_;
  std::uint64_t limit_ = 0;
  std::size_t chunk_ = kBufferSize;
  std::size_t at_ = 0;
  std::uint64_t delivered_ = 0;
  bool fail_at_end_ = false;
};

std::string Repeated(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

struct Result {
  ReadError error;
  // Held by pointer, so that returning a Result hands over a pointer and not the set itself. It is
  // never null in a fresh Result.
  std::unique_ptr<MeasuredPointSet> points = std::make_unique<MeasuredPointSet>();
};

// Reads `text` through a new MemorySource, which lives only for this call. A chunk of 1 makes
// every token, CR LF pair, byte-order mark and UTF-8 sequence straddle two reads, so state the
// reader fails to carry from one read to the next shows up.
Result ReadText(std::string_view text, std::size_t chunk = kBufferSize, std::string_view name = "points.txt") {
  Result r;
  MemorySource source(text, chunk);
  r.error = Read(source, name, *r.points);
  return r;
}

// The points as "wavelength-bits intensity-bits" lines, for comparing tables.
std::string Dump(const MeasuredPointSet& p) {
  std::ostringstream out;
  // The count goes out before std::hex is set and so stays decimal. The values follow as bit
  // patterns, which makes two dumps equal only if the stored reals are identical. The standard
  // deviations are not part of the dump.
  out << p.Count << " points\n";
  for (int i = 1; i <= p.Count; ++i) out << std::hex << p.X(i).Bits() << ' ' << p.Y(i).Bits() << '\n';
  return out.str();
}

std::string Testdata(const std::string& name) {
#ifdef _WIN32
  return testsupport::ReadFile(testsupport::WindowsPath(LAMSPEC_TESTDATA) + "\\" + name);
#else
  return testsupport::ReadFile(std::string(LAMSPEC_TESTDATA) + "/" + name);
#endif
}

// Binary mode keeps LF and CR LF as given; text mode on Windows would turn each LF into CR LF and
// upset the byte and line-end checks. The temporary stream closes at the end of the statement, so
// the file is complete on return.
void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The rows of lamspec's model2.dat, as the two texts of each.
struct Row {
  // Kept as text, so that Laid can set the same digits between other separators without a
  // conversion in between.
  std::string x, y;
};
// Takes two words at a time, split at white space, and stops when a pair is incomplete. It knows
// neither comments nor other separators, so it suits only a plain table.
std::vector<Row> Rows(const std::string& file) {
  std::vector<Row> rows;
  std::istringstream in(file);
  Row r;
  while (in >> r.x >> r.y) rows.push_back(r);
  return rows;
}

// The rows laid out anew: `before`, x, `separator`, y, `after` and `end`
// each, `note(i)` after row i.
std::string Laid(const std::vector<Row>& rows, std::string_view separator, std::string_view end,
                 std::string_view before = "", std::string_view after = "",
                 std::string (*note)(std::size_t) = nullptr) {
  std::string out;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // With separator ";" and end "\r\n" a row becomes "x;y\r\n". The note goes in before the line
    // end, so a comment in it shares the line with its row.
    out.append(before).append(rows[i].x).append(separator).append(rows[i].y).append(after);
    if (note != nullptr) out += note(i);
    out.append(end);
  }
  return out;
}

TEST(GoodFiles, LamspecsOwnModel2ReadAsValrReadsItsNumbers) {
  const std::string golden = Testdata("model2.dat");
  const std::vector<Row> rows = Rows(golden);
  // Fixes the size first: the loop below runs over `rows`, and would check nothing if the file
  // gave none.
  ASSERT_EQ(rows.size(), 20u);
  const Result r = ReadText(golden, kBufferSize, "model2.dat");
  ASSERT_FALSE(r.error) << r.error.Message();
  ASSERT_EQ(r.points->Count, 20);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Points count from 1, rows from 0. The expected value takes its own way, from the row's text
    // straight through valr, and the comparison is by bits, so a difference in the last place
    // fails too.
    EXPECT_EQ(r.points->X(static_cast<std::int32_t>(i + 1)).Bits(), tekstr::valr(rt::ShortStr(rows[i].x)).Bits()) << i;
    EXPECT_EQ(r.points->Y(static_cast<std::int32_t>(i + 1)).Bits(), tekstr::valr(rt::ShortStr(rows[i].y)).Bits()) << i;
  }
  // The first point by hand: its digits as one integer over 10^5, rounded once.
  EXPECT_EQ(rows[0].x, "1.46462");
  EXPECT_EQ(r.points->X(1).Bits(), rt::Real6::Store(146462.0L / 100000.0L).Bits());
}

TEST(GoodFiles, AllLayoutsGiveTheSamePoints) {
  const std::string golden = Testdata("model2.dat");
  const std::vector<Row> rows = Rows(golden);
  const std::string expected = Dump(*ReadText(golden).points);
  // Without this, a reader that returned no points at all would give equal, empty dumps for every
  // layout and pass.
  ASSERT_EQ(ReadText(golden).points->Count, 20);
  const std::string lf = Laid(rows, " ", "\n");
  const std::string cases[] = {
      lf,
      Laid(rows, " ", "\r\n"),
      lf.substr(0, lf.size() - 1),  // no line end after the last row
      lf.substr(0, lf.size() - 1) + "\r",
      "\xEF\xBB\xBF" + golden,
      "\xEF\xBB\xBF" + lf,
      Laid(rows, "\t", "\n"),
      Laid(rows, " \t\t ", "\n", "\t ", "\t "),
      Laid(rows, ",", "\n"),
      "# wavelength,intensity\r\n" + Laid(rows, ",", "\r\n"),
      Laid(rows, " , ", "\n"),
      Laid(rows, ";", "\n"),
      Laid(rows, "\t;\t", "\r\n", "", " "),
      // Comments, blank lines, and in comments what the data may not hold.
      "# measured 2024-05-01, K-alpha\n\n" +
          Laid(rows, " ", "\n", "", "",
               [](std::size_t i) {
                 // The control bytes and broken UTF-8 are allowed here because they stand behind a
                 // "#". The NUL is appended as a character to a std::string, since a plain literal
                 // converted to one would end at it.
                 const std::string notes[] = {"",  "# note", " #x,y;z 1 2 3", "\t# \x01\x7F\xFF\xC0\xAF\r"s + '\0',
                                              "#", "  \t",   "# Å ∞ nan"};
                 // With 20 rows, the first six notes are each used three times and the last one
                 // twice.
                 return notes[i % 7];
               }) +
          "\n   \t\n#\n# end\n\n",
      Laid(rows, ";", "\r\n# comment line\r\n\r\n"),
  };
  for (const std::string& text : cases) {
    // A chunk of 7 moves the read boundary through the rows, so that it falls at different places
    // in them; a chunk of 1 puts one after every byte.
    for (const std::size_t chunk : {kBufferSize, std::size_t{1}, std::size_t{7}}) {
      const Result r = ReadText(text, chunk);
      EXPECT_FALSE(r.error) << r.error.Message() << "\nin: " << text;
      EXPECT_EQ(Dump(*r.points), expected) << "in: " << text << "chunk " << chunk;
    }
  }
}

TEST(GoodFiles, NumbersAsValrWritesThem) {
  // Signs, no leading or trailing digits, exponents (even hexadecimal ones),
  // a value below the 6-byte real's smallest as intensity.
  const Result r = ReadText("+1.5 -2\n.5 5.\n1e0 1E+2\n2.5e$1 -0\n0.125 1e-50\n");
  ASSERT_FALSE(r.error) << r.error.Message();
  // In "2.5e$1" the "$" marks a hexadecimal exponent of 1, hence 25. "1e-50" becomes 0, which is
  // accepted as an intensity. Every value expected here is exact in binary, so the comparisons
  // below need no tolerance.
  const long double expected[][2] = {{1.5L, -2.0L}, {0.5L, 5.0L}, {1.0L, 100.0L}, {2.5e1L, 0.0L}, {0.125L, 0.0L}};
  ASSERT_EQ(r.points->Count, 5);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(r.points->X(i).Value(), expected[i - 1][0]) << i;
    EXPECT_EQ(r.points->Y(i).Value(), expected[i - 1][1]) << i;
  }
}

TEST(GoodFiles, LinesUpToTheLongest) {
  std::string longest = "1.5 2 #";
  // Seven bytes of data and "#" are filled up with comment to exactly kMaxLineLength. The cases
  // below show that neither the line end, a lone CR at the end of the file, nor the byte-order
  // mark counts towards the length.
  longest.resize(kMaxLineLength, 'c');
  struct Case {
    std::string text;
    std::size_t line;  // of the line too long
  };
  const Case cases[] = {
      {longest + "\n2 3\n", 1}, {longest + "\r\n2 3\n", 1},    {"\xEF\xBB\xBF" + longest + "\r\n2 3\n", 1},
      {"2 3\n" + longest, 2},   {"2 3\n" + longest + "\r", 2},
  };
  for (const Case& c : cases) {
    for (const std::size_t chunk : {kBufferSize, std::size_t{1}}) {
      const Result ok = ReadText(c.text, chunk);
      EXPECT_FALSE(ok.error) << ok.error.Message();
      // The longest line still gives its point, 1.5 and 2; the short line gives the other.
      EXPECT_EQ(ok.points->Count, 2);
      std::string too_long = c.text;
      too_long.insert(too_long.find(longest), "c");
      const Result bad = ReadText(too_long, chunk);
      EXPECT_EQ(bad.error.Message(), "points.txt:" + std::to_string(c.line) + ": line longer than 4096 bytes");
      EXPECT_EQ(bad.error.ExitCode(), kExitDataError);
    }
  }
}

TEST(BadFiles, MessagesAndExitCodes) {
  struct Case {
    // A std::string, so that a text can hold NUL bytes; its literal then needs the `s` suffix.
    // Some literals are split after a \x escape because a hexadecimal digit follows, as the 2
    // after \xA0, which the escape would otherwise take in.
    std::string text;
    // Compared whole. Quoted text is held to 64 characters as shown, escapes included: 16 NULs as
    // \x00 fill it. Around a fault far into a line, up to 24 bytes before it are shown: 24 sevens,
    // the four of \x01 and 36 eights make 64. Characters are not cut: seven ∞ and an x take 22
    // bytes, and an eighth ∞ would pass 24.
    std::string message;
  };
  // The intensity has 301 characters, above the 255 a number may have, although its value is just
  // 1.
  const std::string long_field = "1 " + std::string(300, '0') + "1";
  const std::string one_too_many = [] {
    std::string s = "# 1048576 points\n";
    for (int i = 0; i < kMaxPoints; ++i) s += "1.5 2\n\n";
    return s + "1.5 2 # one too many\n";
  }();
  // The table also fixes which of several faults is reported. "1,5;2,5" has four fields and gets
  // the message about what a line holds, while "1,5;2" has three and gets the one about
  // separators. "-1.5 abc" is reported for its wavelength, the first of its two faults. In "1.#INF
  // 2" the "#" starts a comment, which leaves "1." alone on the line.
  const Case cases[] = {
      {"", "points.txt: no points: the file is empty"},
      {"\xEF\xBB\xBF", "points.txt: no points: the file is empty"},
      {"\n", "points.txt: no points: only comments and blank lines"},
      {"# header\n\n \t\r\n#\n", "points.txt: no points: only comments and blank lines"},
      {"abc\n", "points.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"abc\""},
      {"1 2\n# c\n\n1.5\n",
       "points.txt:4: expected a wavelength and an intensity (and its standard deviation), found \"1.5\""},
      {"1.5 2 3 4\n",
       "points.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"1.5 2 3 4\""},
      {"  1.5\t2,3  # c\n",
       "points.txt:1: expected one kind of separator between the numbers (blanks, commas or semicolons; a decimal "
       "comma is not read), found \"1.5\\t2,3\""},
      {"1.5,,2\n",
       "points.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"1.5,,2\""},
      {"1.5,2,\n",
       "points.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"1.5,2,\""},
      {",1.5 2\n",
       "points.txt:1: expected a wavelength and an intensity (and its standard deviation), found \",1.5 2\""},
      {"1.5 ;\n", "points.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"1.5 ;\""},
      {"1,5;2,5\n",
       "points.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"1,5;2,5\""},
      {"1,5;2\n",
       "points.txt:1: expected one kind of separator between the numbers (blanks, commas or semicolons; a decimal "
       "comma is not read), found \"1,5;2\""},
      {"1.5 2 3\n1.6 2\n",
       "points.txt:2: expected a standard deviation as the third number, as on the lines before, found \"1.6 2\""},
      {"1.5 2\n1.6 2 3\n", "points.txt:2: expected two numbers, as on the lines before, found \"1.6 2 3\""},
      {"1.5 2 0\n", "points.txt:1: expected a standard deviation greater than 0, found \"0\""},
      {"1.5 2.0 Å\n", "points.txt:1: expected a number as the standard deviation, found \"Å\""},
      {"1.5\xC2\xA0"
       "2\n",
       "points.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"1.5\\u00A02\""},
      {"wavelength,intensity\n1.5,2,3\n",
       "points.txt:2: expected two numbers, as the column names on the first line, found \"1.5,2,3\""},
      {"1.5,2\nwavelength,intensity\n", "points.txt:2: expected a number as the wavelength, found \"wavelength\""},
      {"lambda intensity\nenergy counts\n", "points.txt:2: expected a number as the wavelength, found \"energy\""},
      {"1.5 abc\n", "points.txt:1: expected a number as the intensity, found \"abc\""},
      {"1.5 \"2\"\n", "points.txt:1: expected a number as the intensity, found \"\\\"2\\\"\""},
      {"1.5 $10\n", "points.txt:1: expected a number as the intensity, found \"$10\""},
      {"1.5 1e\n", "points.txt:1: expected a number as the intensity, found \"1e\""},
      {"1.5 0x10\n", "points.txt:1: expected a number as the intensity, found \"0x10\""},
      {"1 2\n\xEF\xBB\xBF"
       "3 4\n",
       "points.txt:2: expected a number as the wavelength, found \"\\uFEFF3\""},
      {long_field, "points.txt:1: expected a number of at most 255 characters as the intensity, found \"" +
                       std::string(64, '0') + "\"..."},
      {"1.5 " + std::string(100, 'a'),
       "points.txt:1: expected a number as the intensity, found \"" + std::string(64, 'a') + "\"..."},
      {"1.5 1e39\n",
       "points.txt:1: the intensity is out of range (magnitudes up to 1.7e38, exponents from -4998 "
       "to 4998), found \"1e39\""},
      {"1.5 -1.8e38\n",
       "points.txt:1: the intensity is out of range (magnitudes up to 1.7e38, exponents from "
       "-4998 to 4998), found \"-1.8e38\""},
      {"1.5 1e-5000\n",
       "points.txt:1: the intensity is out of range (magnitudes up to 1.7e38, exponents from "
       "-4998 to 4998), found \"1e-5000\""},
      {"1e39 1\n",
       "points.txt:1: the wavelength is out of range (magnitudes up to 1.7e38, exponents from -4998 "
       "to 4998), found \"1e39\""},
      {"nan 1\n", "points.txt:1: expected a finite number as the wavelength, found \"nan\""},
      {"1.5 NaN\n", "points.txt:1: expected a finite number as the intensity, found \"NaN\""},
      {"1.5 nan(0x7ff)\n", "points.txt:1: expected a finite number as the intensity, found \"nan(0x7ff)\""},
      {"1.5 -inf\n", "points.txt:1: expected a finite number as the intensity, found \"-inf\""},
      {"1.5 +Infinity\n", "points.txt:1: expected a finite number as the intensity, found \"+Infinity\""},
      {"1.5 INF\n", "points.txt:1: expected a finite number as the intensity, found \"INF\""},
      {"1.5 ∞\n", "points.txt:1: expected a finite number as the intensity, found \"∞\""},
      {"1.#INF 2\n", "points.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"1.\""},
      {"0 1\n", "points.txt:1: expected a wavelength greater than 0, found \"0\""},
      {"-0.0 1\n", "points.txt:1: expected a wavelength greater than 0, found \"-0.0\""},
      {"-1.5 1\n", "points.txt:1: expected a wavelength greater than 0, found \"-1.5\""},
      {"1e-50 1\n", "points.txt:1: expected a wavelength greater than 0, found \"1e-50\""},
      {"-1.5 abc\n", "points.txt:1: expected a wavelength greater than 0, found \"-1.5\""},
      {one_too_many, "points.txt:2097154: more than 1048576 points"},
      {"1.5 2" + std::string(5000, ' ') + "\n", "points.txt:1: line longer than 4096 bytes"},
      {"1 2\n# " + std::string(20000, 'c'), "points.txt:2: line longer than 4096 bytes"},
      {"1.5 " + std::string(4092, '5') + "∞", "points.txt:1: line longer than 4096 bytes"},
      {"1\0 2\n"s, "points.txt:1: a NUL byte outside a comment, found \"1\\x00 2\""},
      {std::string(20000, '\0'),
       "points.txt:1: a NUL byte outside a comment, found \"" + Repeated("\\x00", 16) + "\"..."},
      {"\0\0\0\0"s, "points.txt:1: a NUL byte outside a comment, found \"\\x00\\x00\\x00\\x00\""},
      {"1 2\r3 4\n", "points.txt:1: a CR inside a line (lines end with LF or CR LF), found \"1 2\\r3 4\""},
      {"1 2\r\r\n", "points.txt:1: a CR inside a line (lines end with LF or CR LF), found \"1 2\\r\""},
      {"1\x0C"
       "2\n",
       "points.txt:1: a control character outside a comment, found \"1\\x0C2\""},
      {"1 2\x7F\n", "points.txt:1: a control character outside a comment, found \"1 2\\x7F\""},
      {"1 \x1B[31m2\n", "points.txt:1: a control character outside a comment, found \"1 \\x1B[31m2\""},
      {"1.5 caf\xE9\n", "points.txt:1: invalid UTF-8 outside a comment, found \"1.5 caf\\xE9\""},
      {"1.5 \xC0\xAF\n", "points.txt:1: invalid UTF-8 outside a comment, found \"1.5 \\xC0\\xAF\""},
      {"1.5 \xED\xA0\x80\n", "points.txt:1: invalid UTF-8 outside a comment, found \"1.5 \\xED\\xA0\\x80\""},
      {"1.5 \xF4\x90\x80\x80\n", "points.txt:1: invalid UTF-8 outside a comment, found \"1.5 \\xF4\\x90\\x80\\x80\""},
      {"1.5 2\xE2\x82", "points.txt:1: invalid UTF-8 outside a comment, found \"1.5 2\\xE2\\x82\""},
      // The text shown around a fault far into the line.
      {"1.5 " + std::string(40, '7') + "\x01" + std::string(100, '8'),
       "points.txt:1: a control character outside a comment, found ...\"" + std::string(24, '7') + "\\x01" +
           std::string(36, '8') + "\"..."},
      {"1.5 " + std::string(40, 'a') + "\xFF",
       "points.txt:1: invalid UTF-8 outside a comment, found ...\"" + std::string(24, 'a') + "\\xFF\""},
      {"1.5 " + std::string(10, 'a') + "∞∞∞∞∞∞∞∞∞∞x\xFF",
       "points.txt:1: invalid UTF-8 outside a comment, found ...\"∞∞∞∞∞∞∞x\\xFF\""},
  };
  for (const Case& c : cases) {
    // Message and line number must not depend on where the reads are cut, so each text is also fed
    // byte by byte.
    for (const std::size_t chunk : {kBufferSize, std::size_t{1}}) {
      const Result r = ReadText(c.text, chunk);
      // Only the start of the text goes into a failure report, as one of the cases is more than 7
      // MB long.
      EXPECT_EQ(r.error.Message(), c.message) << "in: " << c.text.substr(0, 100);
      EXPECT_EQ(r.error.ExitCode(), kExitDataError);
      EXPECT_EQ(r.points->Count, 0) << "a fault leaves no points";
    }
  }
}

// The input is the same faulty line each time, so only the name in front of the message varies.
// "-" becomes "standard input", control bytes and invalid UTF-8 are escaped, valid UTF-8 and
// backslashes stay, an empty name shows as a pair of quotes, and 300 characters are cut to 256 and
// "...".
TEST(BadFiles, TheNameAsTheUserGaveIt) {
  struct Case {
    std::string name, message;
  };
  const Case cases[] = {
      {"-", "standard input:1: expected a wavelength and an intensity (and its standard deviation), found \"x\""},
      {"C:\\data\\my points.csv",
       "C:\\data\\my points.csv:1: expected a wavelength and an intensity (and its standard deviation), found \"x\""},
      {"new\nline\x1B.txt",
       "new\\x0Aline\\x1B.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"x\""},
      {"caf\xE9.txt",
       "caf\\xE9.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"x\""},
      {"Данные.txt", "Данные.txt:1: expected a wavelength and an intensity (and its standard deviation), found \"x\""},
      {"", "\"\":1: expected a wavelength and an intensity (and its standard deviation), found \"x\""},
      {std::string(300, 'n'),
       std::string(256, 'n') +
           "...:1: expected a wavelength and an intensity (and its standard deviation), found \"x\""},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadText("x\n", kBufferSize, c.name).error.Message(), c.message);
}

TEST(BadFiles, AFailedReadIsNoInput) {
  MeasuredPointSet points;
  // The 8 bytes go out as 3, 3 and 2, and the fourth read fails. Both rows are good by then, yet
  // no point may remain, and the message names no line because the fault is not in the text.
  MemorySource source("1 2\n3 4\n", 3);
  source.FailAtEnd();
  const ReadError error = Read(source, "points.txt", points);
  EXPECT_EQ(error.Message(), "points.txt: cannot read: input/output error");
  EXPECT_EQ(error.ExitCode(), kExitNoInput);
  EXPECT_EQ(points.Count, 0);
}

TEST(Stopping, TheReadingEndsAtThePointBeyondTheMost) {
  // An endless input: once the reader has passed its 1048577th point, what
  // it has taken is at most one buffer beyond that line.
  const std::string head = "# header\n";
  const std::string row = "1.46462    198.754\r\n";
  auto points = std::make_unique<MeasuredPointSet>();
  // The limit of 2^28 bytes allows some 13 million rows of 20 bytes, far more than the reader may
  // take, yet lets the test end even if the reader does not stop by itself.
  MemorySource source(head, row, std::uint64_t{1} << 28);
  const ReadError error = Read(source, "endless", *points);
  EXPECT_EQ(error.Message(), "endless:1048578: more than 1048576 points");
  // The 9 bytes of the header and 1048576 rows of 20 bytes lead up to the surplus row, at byte
  // 20971529. One more buffer is all that finding this row may cost.
  EXPECT_LE(source.Delivered(), head.size() + std::uint64_t{kMaxPoints} * row.size() + kBufferSize);
}

TEST(Stopping, AFileIsNotReadToItsEnd) {
  const testsupport::TempDir dir;
  const std::string path = dir / "big.dat";
  std::string text;
  for (int i = 0; i < kMaxPoints; ++i) text += "1.5 2\n";
  // Where the surplus row starts: 1048576 rows of 6 bytes, so 6291456.
  const std::size_t line_beyond = text.size();
  text += "1.5 2\n";
  // It has no line end and is far longer than a line may be, so a reader that went on into it
  // would have another fault to report.
  text += std::string(4u << 20, 'x');  // never looked at
  WriteFile(path, text);

  auto points = std::make_unique<MeasuredPointSet>();
  int fd = -1;
  // Opened here and not through Load, because the descriptor must still be open after the reading
  // for its position to be asked.
  ASSERT_FALSE(Open(path.c_str(), fd));
  DescriptorSource source(fd);
  const ReadError error = Read(source, path, *points);
#ifdef _WIN32
  const long long offset = _lseeki64(fd, 0, SEEK_CUR);
#else
  const long long offset = ::lseek(fd, 0, SEEK_CUR);
#endif
  // Only after the position has been taken; a closed descriptor has none.
  Close(fd);
  EXPECT_EQ(error.Message(), path + ":1048577: more than 1048576 points");
  // The reader must have gone past the start of the surplus row to know that it is there, and by
  // no more than one buffer.
  EXPECT_GT(offset, static_cast<long long>(line_beyond));
  EXPECT_LE(offset, static_cast<long long>(line_beyond + kBufferSize));
}

TEST(Files, LoadOpensReadsAndCloses) {
  const testsupport::TempDir dir;
  const std::string path = dir / "points.csv";
  WriteFile(path, "\xEF\xBB\xBF# wavelength;intensity\r\n1,5;2\r\n");
  auto points = std::make_unique<MeasuredPointSet>();
  // The same set serves for every Load in this test, so each call must also replace what the one
  // before it left.
  ReadError error = Load(path.c_str(), *points);
  EXPECT_EQ(error.Message(), path +
                                 ":2: expected one kind of separator between the numbers (blanks, commas or "
                                 "semicolons; a decimal comma is not read), found \"1,5;2\"");
  WriteFile(path, "\xEF\xBB\xBF# wavelength;intensity\r\n1.5;2\r\n2.5;-3\r\n");
  error = Load(path.c_str(), *points);
  ASSERT_FALSE(error) << error.Message();
  EXPECT_EQ(error.ExitCode(), 0);
  ASSERT_EQ(points->Count, 2);
  EXPECT_EQ(points->X(2).Value(), 2.5L);
  EXPECT_EQ(points->Y(2).Value(), -3.0L);
  // Two columns leave the flag off; the files below, with a third column, must turn it on.
  EXPECT_FALSE(points->HasSigma);
  // A first line of names, as a spreadsheet writes it, names the columns.
  WriteFile(path, "wavelength;intensity;sigma\n1.5;200;14\n1.6;300;17\n");
  std::vector<std::string> names;
  // The optional third argument receives the column names. The line of names gives no point, so
  // three lines make two points.
  error = Load(path.c_str(), *points, &names);
  ASSERT_FALSE(error) << error.Message();
  EXPECT_EQ(points->Count, 2);
  EXPECT_TRUE(points->HasSigma);
  EXPECT_EQ(names, (std::vector<std::string>{"wavelength", "intensity", "sigma"}));
  // A third column: each intensity's standard deviation.
  WriteFile(path, "1.5 200 14.1\n1.6\t300\t17.3\n");
  // Blanks in one row and tabs in the next are the same kind of separator, so the file is not
  // refused as mixed.
  error = Load(path.c_str(), *points);
  ASSERT_FALSE(error) << error.Message();
  ASSERT_EQ(points->Count, 2);
  EXPECT_TRUE(points->HasSigma);
  // 17.3 has no exact binary form, so the expected value is first rounded to a 6-byte real as
  // well; comparing with 17.3L itself would fail.
  EXPECT_EQ(points->Sigma(2).Value(), rt::Real6::Store(17.3L).Value());
}

TEST(Files, WhatCannotBeOpened) {
  const testsupport::TempDir dir;
  const std::string file = dir / "points.txt";
  WriteFile(file, "1 2\n");
  const std::string folder = dir / "folder";
#ifdef _WIN32
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
#else
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
#endif
  struct Case {
    std::string path, reason;
  };
  // The third path treats a file as if it were a folder. POSIX systems have an error of their own
  // for that, ENOTDIR, but the user is to read the same message as for a missing file.
  const Case cases[] = {
      {dir / "missing.txt", "no such file or directory"},
      {dir / "no folder/points.txt", "no such file or directory"},
      {file + "/points.txt", "no such file or directory"},
      {folder, "is a directory"},
  };
  for (const Case& c : cases) {
    auto points = std::make_unique<MeasuredPointSet>();
    // A false count, to show that Load clears the set even when it never gets to read.
    points->Count = 3;
    const ReadError error = Load(c.path.c_str(), *points);
    EXPECT_EQ(error.Message(), c.path + ": cannot open: " + c.reason);
    EXPECT_EQ(error.ExitCode(), kExitNoInput);
    EXPECT_EQ(points->Count, 0);
    // Starts as a valid descriptor number, so the -1 checked below can only come from Open.
    int fd = 0;
    EXPECT_TRUE(Open(c.path.c_str(), fd));
    EXPECT_EQ(fd, -1);
  }
}

TEST(Files, AFileWithoutReadPermission) {
  const testsupport::TempDir dir;
  const std::string path = dir / "locked.txt";
  WriteFile(path, "1 2\n");
#ifdef _WIN32
  // Held open by another with no sharing, the file cannot be read.
  const HANDLE held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
  // Permission bits do not hold back the superuser, so the file would open and there would be
  // nothing to test.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
#endif
  auto points = std::make_unique<MeasuredPointSet>();
  const ReadError error = Load(path.c_str(), *points);
  EXPECT_EQ(error.Message(), path + ": cannot open: permission denied");
  EXPECT_EQ(error.ExitCode(), kExitNoInput);
#ifdef _WIN32
  // Held until after Load, since closing it sooner would let the file open. While it is held
  // without sharing, Windows does not let the file be deleted either.
  CloseHandle(held);
#endif
}

// --- Standard input from a pipe ------------------------------------------------

// A pipe in place of standard input for the life of the object; `Write`
// fills it from a thread of its own until the text, repeated `times`
// times, has gone or the reading end is closed. It writes some 4 KiB at a
// time: a write of a few bytes each costs Wine a round trip to its server.
class PipedStandardInput {
 public:
  PipedStandardInput() {
#ifdef _WIN32
    // Binary mode, so that the CR LF of the test data passes through unchanged.
    EXPECT_EQ(_pipe(fds_, 65536, _O_BINARY), 0);
#else
    // Writing to a pipe that nobody reads raises SIGPIPE, which by default ends the process.
    // Ignored, it lets write return -1, which the writer thread takes as its sign to stop. The
    // setting lasts beyond the object.
    std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(::pipe(fds_), 0);
#endif
    saved_ = dup(0);
    // Descriptor 0 and `fds_[0]` now both refer to the reading end. The pipe counts as closed for
    // the writer only when both are gone.
    dup2(fds_[0], 0);
  }
  ~PipedStandardInput() {
    // Putting the real input back drops one of the two reading descriptors, and the close below
    // drops the other. Both must come before the join: a writer blocked on a full pipe would
    // otherwise never return. This also covers a test that leaves early on a failed assertion.
    dup2(saved_, 0);
    close(saved_);
    if (fds_[0] >= 0) close(fds_[0]);  // ends the writer if it is still at work
    if (writer_.joinable()) writer_.join();
  }
  // To be called once per object, as assigning to a thread still joinable ends the program. `text`
  // must not be empty, because its size is a divisor below.
  void Write(std::string text, std::uint64_t times) {
    writer_ = std::thread([this, text, times] {
      // For a text of 7 bytes, 4096 / 7 gives 585 copies, a block of 4095 bytes. A text longer
      // than 4096 bytes still goes out one copy at a time.
      const std::uint64_t per_block = std::max<std::uint64_t>(1, 4096 / text.size());
      std::string block;
      for (std::uint64_t i = 0; i < per_block; ++i) block += text;
      for (std::uint64_t done = 0; done < times;) {
        // The last block is cut to whole copies: of 3000 repetitions five blocks take 2925, and
        // the sixth sends the remaining 75.
        const std::uint64_t now = std::min(per_block, times - done);
        done += now;
        std::string_view left(block.data(), now * text.size());
        // A write may take fewer bytes than offered, so the rest is offered again until the block
        // is gone.
        while (!left.empty()) {
          const auto n = write(fds_[1], left.data(), static_cast<unsigned>(left.size()));
          if (n <= 0) {
            close(fds_[1]);
            return;
          }
          written_ += static_cast<std::uint64_t>(n);
          left.remove_prefix(static_cast<std::size_t>(n));
        }
      }
      // Tells the reader that the input has ended; while the writing end is open, it would wait
      // for more after the last byte.
      close(fds_[1]);
    });
  }
  // Gives back the real standard input and ends the writer; the bytes it wrote.
  std::uint64_t Finish() {
    // Both reading descriptors go before the join, so a blocked writer wakes and stops. The count
    // is read after the join and is therefore final.
    dup2(saved_, 0);
    close(fds_[0]);
    // Keeps the destructor from closing this number again, when it may already stand for another
    // file.
    fds_[0] = -1;
    if (writer_.joinable()) writer_.join();
    return written_;
  }

 private:
  int fds_[2] = {-1, -1};
  int saved_ = -1;
  std::thread writer_;
  std::atomic<std::uint64_t> written_{0};
};

TEST(StandardInput, FromAPipe) {
  PipedStandardInput input;
  input.Write("1.5 2\r\n", 3000);
  auto points = std::make_unique<MeasuredPointSet>();
  const ReadError error = Load("-", *points);
  ASSERT_FALSE(error) << error.Message();
  EXPECT_EQ(points->Count, 3000);
  EXPECT_EQ(points->X(3000).Value(), 1.5L);
  // All 3000 rows of 7 bytes, 21000 in total, must have been taken by the pipe.
  EXPECT_EQ(input.Finish(), 3000u * 7);
}

TEST(StandardInput, APipeThatKeepsDeliveringIsLeft) {
  PipedStandardInput input;
  const std::uint64_t times = std::uint64_t{1} << 24;  // 112 MiB, if anyone read it all
  input.Write("1.5 2\n\n", times);
  auto points = std::make_unique<MeasuredPointSet>();
  const ReadError error = Load("-", *points);
  EXPECT_EQ(error.Message(), "standard input:2097153: more than 1048576 points");
  EXPECT_EQ(error.ExitCode(), kExitDataError);
  // The writer stops at its first write after the reading end is closed: it
  // can have written the points taken (7 bytes each), the buffer and the
  // pipe, not much more.
  EXPECT_LT(input.Finish(), std::uint64_t{kMaxPoints} * 7 + (std::uint64_t{4} << 20));
}

}  // namespace
}  // namespace datafile
