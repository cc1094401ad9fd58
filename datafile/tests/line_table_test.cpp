// The line-table reader: good tables, every fault with its line, and the
// built-in table as shipped in examples/lines.
#include "datafile/line_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "runtime/real6.h"

#ifdef _WIN32
#include "testsupport/windows_paths.h"
#endif

namespace datafile {
namespace {

using lamspec::ElementLines;
using lamspec::Unit;
using Table = std::vector<ElementLines>;
using namespace std::string_literals;

// An input in memory, handed out at most `chunk` bytes at a time.
class MemorySource final : public ByteSource {
 public:
  // Keeps a view, so the text must outlive the source; in ReadText the source lives only for the
  // call that receives the view.
  MemorySource(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
  std::size_t Read(char* buffer, std::size_t size, int&) override {
    // The least of the caller's room, the chunk and what is left. A 10-byte text with chunk 7
    // gives 7, 3 and then 0, which is how the end of the input shows. `at_` never passes the
    // text's size, so the unsigned subtraction cannot wrap, and the int is left alone because
    // memory has no read error to report.
    std::size_t n = std::min({size, chunk_, text_.size() - at_});
    text_.copy(buffer, n, at_);
    at_ += n;
    return n;
  }

 private:
  std::string_view text_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

// The name given here, "t.lines", is the one every message expected from an in-memory table begins
// with. Tests that don't care how the bytes arrive leave `chunk` at its default.
ReadError ReadText(std::string_view text, Table& table, std::size_t chunk = kBufferSize) {
  MemorySource source(text, chunk);
  return ReadLineTable(source, "t.lines", table);
}

// The expected value of a decimal: rounded to a 6-byte real and widened again, the way the
// reader's numbers go. The comparisons are exact, so a plain double literal such as 5.8987, which
// keeps more bits, would not match.
double R6(long double v) { return rt::Real6::Store(v).ToDouble(); }

// A table in keV with doublets and a Kβ1,3 + Kβ2 line, every form of
// separator, comment and line end the format takes, the entry's lines in
// any order; read whole and a byte at a time, the same.
TEST(LineTable, ReadsEveryFormItTakes) {
  // The last line has no line end on purpose, so its data must be taken when the input runs out.
  // LF and CR LF are mixed, and in the second entry beta_ratio and beta come before alpha.
  const std::string text =
      "\xEF\xBB\xBF# two elements\r\n"
      "\n"
      "  unit\tkeV   # energies\n"
      "element Mn\n"
      "alpha 5.8987 1   5.8876 0.5097\n"
      "beta_ratio 0.1341\r\n"
      "beta  6.4904 1 6.4904 0.5073\n"
      "   \t\n"
      "element mo # any case\n"
      "beta 19.6072 1 19.5898 0.5125 19.9647 0.1506 19.9647 .0775\n"
      "beta_ratio 1.695e-1\n"
      "alpha 17.4793 1.0 17.3744 5.244E-1";
  // At one byte a time the byte-order mark and each CR LF are split between reads. At 7 the first
  // read ends inside the first comment, after "# tw", and later ones cut lines wherever they fall,
  // so text carried from one read to the next is tested too.
  for (const std::size_t chunk : {kBufferSize, std::size_t{1}, std::size_t{7}}) {
    SCOPED_TRACE(chunk);
    Table t;
    const ReadError error = ReadText(text, t, chunk);
    ASSERT_FALSE(error) << error.Message();
    // Fatal, unlike the EXPECT checks below, because they index t[0] and t[1] and would run past a
    // shorter table.
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].Name(), "Mn");
    EXPECT_EQ(t[1].Name(), "mo") << "the table's own spelling";
    for (const ElementLines& e : t) {
      EXPECT_EQ(e.PositionUnit, Unit::kKeV);
      EXPECT_EQ(e.Z, 0);
    }
    EXPECT_EQ(t[0].Alpha.Count, 2);
    EXPECT_EQ(t[0].Alpha.Members[0].Position, R6(5.8987L));
    // Compared without R6, since 1 is held exactly by both number formats.
    EXPECT_EQ(t[0].Alpha.Members[0].Relative, 1.0);
    EXPECT_EQ(t[0].Alpha.Members[1].Position, R6(5.8876L));
    EXPECT_EQ(t[0].Alpha.Members[1].Relative, R6(0.5097L));
    EXPECT_EQ(t[0].Beta.Count, 2);
    EXPECT_EQ(t[0].Beta.Members[1].Relative, R6(0.5073L));
    EXPECT_EQ(t[0].BetaRatio, R6(0.1341L));
    EXPECT_EQ(t[1].Alpha.Count, 2);
    // Written 5.244E-1 in the text: an exponent in either case must give the same 6-byte real as
    // the plain decimal.
    EXPECT_EQ(t[1].Alpha.Members[1].Relative, R6(0.5244L));
    EXPECT_EQ(t[1].Beta.Count, 4);
    // The third and fourth members share the position 19.9647 and differ only in intensity. Both
    // must be kept in the order written, neither merged nor dropped as a duplicate.
    EXPECT_EQ(t[1].Beta.Members[3].Position, R6(19.9647L));
    EXPECT_EQ(t[1].Beta.Members[3].Relative, R6(0.0775L));
    EXPECT_EQ(t[1].BetaRatio, R6(0.1695L));
  }
  // The unit in its three spellings.
  for (const std::string_view unit : {"A", "\xC3\x85", "\xE2\x84\xAB"}) {
    // The letter A, then the UTF-8 bytes of U+00C5 (the letter Å) and of U+212B (the ångström
    // sign). The last two look alike but are different bytes, so each needs its own pass.
    Table t;
    const std::string one = "unit " + std::string(unit) + "\nelement Cu\nalpha 1.54 1\nbeta 1.3806 1\nbeta_ratio 0.2\n";
    ASSERT_FALSE(ReadText(one, t)) << unit;
    EXPECT_EQ(t.at(0).PositionUnit, Unit::kAngstrom);
  }
  // The bounds: four members, of which more than one has relative
  // intensity 1, and a K-beta ratio of 1.
  Table t;
  // The keyword and four pairs make 9 fields, within the 12 that Fields keeps. The intensity 1e-30
  // is tiny but still above 0 as a 6-byte real, so it passes the "greater than 0" rule.
  const ReadError error =
      ReadText("unit A\nelement K\nalpha 3.74 1 3.74 1 3.75 1e-30 3.76 0.5\nbeta 3.45 1\nbeta_ratio 1\n", t);
  ASSERT_FALSE(error) << error.Message();
  EXPECT_EQ(t.at(0).Alpha.Count, 4);
  EXPECT_EQ(t.at(0).Alpha.Members[1].Relative, 1.0);
  EXPECT_EQ(t.at(0).Alpha.Members[2].Relative, R6(1e-30L));
  EXPECT_EQ(t.at(0).BetaRatio, 1.0);
}

// Every fault, with the line it names (0: none). `text` is the whole file;
// the table is empty afterwards.
TEST(LineTable, RefusesEveryFaultNamingItsLine) {
  const std::string cu = "element Cu\nalpha 1.54 1\nbeta 1.3806 1\nbeta_ratio 0.2\n";
  const std::string head = "unit A\n" + cu;  // lines 1 to 5
  const std::string in_cu = "unit A\nelement Cu\n";
  const std::string cu_lines = in_cu + "alpha 1.54 1\nbeta 1.38 1\n";  // a beta_ratio line is next, line 5
  std::string ten = "unit A\n";
  for (const char* symbol : {"Cu", "Ni", "Fe", "Zn", "Co", "Mn", "Cr", "Ti", "V", "K"})
    ten += "element " + std::string(symbol) + "\nalpha 2 1\nbeta 1.9 1\nbeta_ratio 0.1\n";  // 41 lines
  // The openings of messages that several cases share; each case adds its own "found" part. A
  // wrong number of fields quotes the whole line ("element Cu Ni"), while a single bad field is
  // quoted alone ("Cux").
  const std::string symbol = "expected an element symbol of one or two Latin letters after element";
  const std::string unit = "expected unit A, unit \xC3\x85 or unit keV";
  const std::string keyword = "unknown keyword (expected unit, element, alpha, beta or beta_ratio)";
  const std::string relative = "expected a relative intensity greater than 0 and at most 1";
  const std::string ratio = "expected a beta ratio greater than 0 and at most 1";
  // An element that lacks a line is reported at its own element line, here 2, although the gap
  // shows only at the next element or at the end of the input.
  struct Case {
    std::string text;
    int line;
    std::string message;
  };
  // Some inputs sit right at an edge. 1e-50 is too small for a 6-byte real and becomes 0, so it is
  // refused as a position, not as a number; 1e39 is too large and is out of range. The 256 digits
  // are one over the limit and are quoted only up to 64. The comment line is 4097 bytes with its
  // `#`, one too many. The text with the NUL needs its `s` suffix: without it the string would end
  // at the NUL and the case would test nothing.
  const Case cases[] = {
      // The unit.
      {cu, 1, "expected the unit (unit A, unit \xC3\x85 or unit keV) before the first element, found \"element Cu\""},
      {"unit eV\n" + cu, 1, unit + ", found \"eV\""},
      {"unit a\n" + cu, 1, unit + ", found \"a\""},
      {"unit\n" + cu, 1, unit + ", found \"unit\""},
      {"unit A keV\n" + cu, 1, unit + ", found \"unit A keV\""},
      {"unit A\n# the same again\nunit keV\n" + cu, 3, "the unit is given twice (first on line 1), found \"unit keV\""},
      {head + "unit keV\n", 6, "the unit comes before the first element, found \"unit keV\""},
      // Elements.
      {"unit A\nelement\n", 2, symbol + ", found \"element\""},
      {"unit A\nelement Cux\n", 2, symbol + ", found \"Cux\""},
      {"unit A\nelement C1\n", 2, symbol + ", found \"C1\""},
      {"unit A\nelement F\xC3\xA9\n", 2, symbol + ", found \"F\xC3\xA9\""},
      {"unit A\nelement Cu Ni\n", 2, symbol + ", found \"element Cu Ni\""},
      {head + "\nelement CU\n", 7, "element Cu is given twice (first on line 2), found \"element CU\""},
      {ten + "element Sc\n", 42, "more than 10 elements, found \"element Sc\""},
      {in_cu + "beta 1.3806 1\nbeta_ratio 0.2\nelement Ni\n", 2, "element Cu has no alpha line"},
      {in_cu + "alpha 1.54 1\nbeta_ratio 0.2\n", 2, "element Cu has no beta line"},
      {in_cu + "alpha 1.54 1\nbeta 1.3806 1\n\n# end\n", 2, "element Cu has no beta_ratio line"},
      {in_cu, 2, "element Cu has no alpha line"},
      // The keywords of an element.
      {"unit A\nalpha 1.54 1\n" + cu, 2,
       "an alpha line before the first element (an element line starts each element), found \"alpha 1.54 1\""},
      {"unit A\nbeta_ratio 0.2\n", 2,
       "a beta_ratio line before the first element (an element line starts each element), found \"beta_ratio 0.2\""},
      {head + "alpha 1.5 1\n", 6, "a second alpha line for Cu (first on line 3), found \"alpha 1.5 1\""},
      {head + "beta 1.5 1\n", 6, "a second beta line for Cu (first on line 4), found \"beta 1.5 1\""},
      {head + "beta_ratio 0.1\n", 6, "a second beta_ratio line for Cu (first on line 5), found \"beta_ratio 0.1\""},
      {head + "Alpha 1.5 1\n", 6, keyword + ", found \"Alpha 1.5 1\""},
      {head + "kalpha 1.5 1\n", 6, keyword + ", found \"kalpha 1.5 1\""},
      // A line's members.
      {in_cu + "alpha\n", 3, "expected pairs of a position and a relative intensity after alpha, found \"alpha\""},
      {in_cu + "alpha 1.54 1 1.544\n", 3,
       "expected pairs of a position and a relative intensity after alpha, found \"alpha 1.54 1 1.544\""},
      {in_cu + "beta 1.39 1 1.38 0.5 1.37 0.2 1.36 0.1 1.35 0.1\n", 3,
       "more than 4 members in the beta line, found \"beta 1.39 1 1.38 0.5 1.37 0.2 1.36 0.1 1.35 0.1\""},
      {in_cu + "alpha 1.54 0.5 1.544 1\n", 3,
       "expected relative intensity 1 for the first member (the line's strongest), found \"0.5\""},
      {in_cu + "alpha 1.54 1 1.544 0\n", 3, relative + ", found \"0\""},
      {in_cu + "alpha 1.54 1 1.544 -0.5\n", 3, relative + ", found \"-0.5\""},
      {in_cu + "alpha 1.54 1 1.544 1.5\n", 3, relative + ", found \"1.5\""},
      {in_cu + "alpha 0 1\n", 3, "expected a position greater than 0, found \"0\""},
      {in_cu + "alpha -1.54 1\n", 3, "expected a position greater than 0, found \"-1.54\""},
      {in_cu + "alpha 1e-50 1\n", 3, "expected a position greater than 0, found \"1e-50\""},
      // Numbers, read as the points file reads them.
      {in_cu + "alpha 1,54 1\n", 3, "expected a number as the position, found \"1,54\""},
      {in_cu + "alpha 1.54 one\n", 3, "expected a number as the relative intensity, found \"one\""},
      {in_cu + "alpha nan 1\n", 3, "expected a finite number as the position, found \"nan\""},
      {in_cu + "alpha 1e39 1\n", 3,
       "the position is out of range (magnitudes up to 1.7e38, exponents from -4998 to 4998), found \"1e39\""},
      {in_cu + "alpha " + std::string(256, '1') + " 1\n", 3,
       "expected a number of at most 255 characters as the position, found \"" + std::string(64, '1') + "\"..."},
      // The K-beta ratio.
      {cu_lines + "beta_ratio\n", 5, "expected one number after beta_ratio, found \"beta_ratio\""},
      {cu_lines + "beta_ratio 0.2 0.3\n", 5, "expected one number after beta_ratio, found \"beta_ratio 0.2 0.3\""},
      {cu_lines + "beta_ratio 20\n", 5, ratio + ", found \"20\""},
      {cu_lines + "beta_ratio 0\n", 5, ratio + ", found \"0\""},
      {cu_lines + "beta_ratio x\n", 5, "expected a number as the beta ratio, found \"x\""},
      // The bytes and the length of a line, as in the points file.
      {"unit A\nelement Cu\x01\n", 2, "a control character outside a comment, found \"element Cu\\x01\""},
      {"unit A\nelement Cu\0\n"s, 2, "a NUL byte outside a comment, found \"element Cu\\x00\""},
      {"unit A\relement Cu\n", 1, "a CR inside a line (lines end with LF or CR LF), found \"unit A\\relement Cu\""},
      {"unit A\nelement \xC5\n", 2, "invalid UTF-8 outside a comment, found \"element \\xC5\""},
      {"unit A\n#" + std::string(4096, 'x') + "\n", 2, "line longer than 4096 bytes"},
      // No elements.
      {"", 0, "no elements: the file is empty"},
      {"\xEF\xBB\xBF", 0, "no elements: the file is empty"},
      {"# nothing\n\n  \n", 0, "no elements: only comments and blank lines"},
      {"unit keV\n", 0, "no elements: only the unit line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Table t;
    t.emplace_back();  // emptied on a fault
    const ReadError error = ReadText(c.text, t);
    EXPECT_EQ(error.ExitCode(), kExitDataError);
    const std::string line = c.line == 0 ? "" : ":" + std::to_string(c.line);
    // The whole message is compared, so any change to the reader's wording, quoting or escaping
    // has to be made here as well.
    EXPECT_EQ(error.Message(), "t.lines" + line + ": " + c.message);
    // Covers the entry planted above as well as elements read before the fault, such as the
    // complete Cu in the cases built on `head`.
    EXPECT_TRUE(t.empty());
  }
}

// The built-in table as shipped in the format: for each element, in the
// table's order, its symbol, one member a line at the Real6 wavelengths of
// the table, and its K-beta ratio.
TEST(LineTable, TheShippedBuiltInTableIsTheProgramsOwn) {
  // LAMSPEC_EXAMPLES must be defined as a string literal, since it is joined to the literal after
  // it at compile time.
  std::string path = LAMSPEC_EXAMPLES "/lines/builtin.lines";
#ifdef _WIN32
  path = testsupport::WindowsPath(path);
#endif
  Table t;
  const ReadError error = LoadLineTable(path.c_str(), t);
  ASSERT_FALSE(error) << error.Message();
  lamspec::ElementTable builtin;
  // Must come before ElementCount and Rows are read, as both are compared with the file below.
  builtin.Fill();
  ASSERT_EQ(t.size(), static_cast<std::size_t>(builtin.ElementCount));
  // The built-in rows are read from 1 and the vector from 0, so row i belongs to entry i - 1. The
  // order is tested too: two elements swapped in the file would fail on their symbols.
  for (int i = 1; i <= builtin.ElementCount; ++i) {
    const lamspec::ElementRow& row = builtin.Rows[i];
    const ElementLines& e = t[static_cast<std::size_t>(i - 1)];
    SCOPED_TRACE(std::string(e.Name()));
    EXPECT_EQ(rt::ShortStr(e.Name()), row.Symbol);
    EXPECT_EQ(e.PositionUnit, Unit::kAngstrom);
    // Fatal, so that Members[0] is looked at only when the line really has that one member.
    ASSERT_EQ(e.Alpha.Count, 1);
    ASSERT_EQ(e.Beta.Count, 1);
    EXPECT_EQ(e.Alpha.Members[0].Relative, 1.0);
    EXPECT_EQ(e.Beta.Members[0].Relative, 1.0);
    // Storing rounds, so a double slightly off the table's value could still give the same bits.
    // That is why the doubles themselves are compared afterwards.
    EXPECT_EQ(rt::Real6::Store(e.Alpha.Members[0].Position).Bits(), row.AlphaWavelength.Bits());
    EXPECT_EQ(rt::Real6::Store(e.Beta.Members[0].Position).Bits(), row.BetaWavelength.Bits());
    EXPECT_EQ(rt::Real6::Store(e.BetaRatio).Bits(), row.BetaRatio.Bits());
    // Widened exactly: the doubles are the table's values.
    EXPECT_EQ(e.Alpha.Members[0].Position, row.AlphaWavelength.ToDouble());
    EXPECT_EQ(e.Beta.Members[0].Position, row.BetaWavelength.ToDouble());
    EXPECT_EQ(e.BetaRatio, row.BetaRatio.ToDouble());
  }
}

// A file that cannot be opened is told as the points file's is, with its
// own exit code.
TEST(LineTable, AMissingFileIsNoInput) {
  Table t;
  // A relative name, looked up in the directory the test runs in, where no such file may exist. No
  // line is named, because the fault is not in the data.
  const ReadError error = LoadLineTable("no-such-table.lines", t);
  EXPECT_EQ(error.ExitCode(), kExitNoInput);
  EXPECT_EQ(error.Message(), "no-such-table.lines: cannot open: no such file or directory");
  EXPECT_TRUE(t.empty());
}

}  // namespace
}  // namespace datafile
