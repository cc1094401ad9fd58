/*
 * Runs the option code on fixed inputs and compares what it gives back, down to the exact wording
 * of each refusal. The help and version tests look only at generated text, and the element tests
 * call the element reader directly. The setup tests take the program's own path: an argument
 * vector goes through the command line parser with the real option table, then its parsed
 * arguments are read into a fresh setup. A refusal comes back as a value, so one test can walk
 * through many bad command lines in turn. Changing a message, a limit or the order of the table
 * therefore means changing the expected values here too.
 */
#include "options/options.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "model/reference_lines.h"

namespace options {
namespace {

// Counts UTF-8 characters instead of bytes, by skipping continuation bytes, whose top two bits are
// 10. "85×60" holds 6 bytes, since × is C3 97, but counts as 5. With size() in its place, a help
// line containing Å or × would measure wider than it prints.
std::size_t Columns(const std::string& line) {
  std::size_t n = 0;
  for (const char c : line) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Every option of the table has its place in the help, and the help stays
// within 80 columns.
TEST(OptionsHelp, ListsEveryOptionWithin80Columns) {
  const std::string help = OptionsHelp();
  std::istringstream lines(help);
  std::string line;
  std::vector<std::string> heads;
  while (std::getline(lines, line)) {
    EXPECT_LE(Columns(line), 80u) << line;
    // An option's line begins with exactly two spaces and a dash, so more deeply indented
    // continuation lines are passed over. The head runs from position 2 to the next space: in "
    // --seed N" that space is at 8, so 6 characters are taken, "--seed". Without a later space the
    // count becomes huge and substr stops at the end of the line.
    if (line.starts_with("  -")) heads.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  std::vector<std::string> expected;
  // The cast relies on the Id values running from 0 to kCount - 1 without gaps, in table order.
  for (std::size_t i = 0; i < kCount; ++i) expected.emplace_back(FactOf(static_cast<Id>(i)).name);
  // These two are not in the table and must come last in the help. The comma belongs to "-h,"
  // because a head is cut at the first space, not at punctuation.
  expected.insert(expected.end(), {"-h,", "--version"});
  // Comparing whole vectors also catches an option that is listed twice or out of table order.
  EXPECT_EQ(heads, expected);
  // Pins the column where the descriptions start, which the check of the heads can't see.
  EXPECT_NE(help.find("  --seed N       the noise generator's first state"), std::string::npos) << help;
}

// --version names the source of the reference line data, with its version,
// on a line of its own.
TEST(OptionsVersion, NamesTheLineData) {
  // An assertion, not an expectation, because the next step calls through this pointer.
  ASSERT_NE(kProgram.make_version_notes, nullptr);
  const std::string notes = kProgram.make_version_notes();
  // regex_match must cover the whole string, so the final newline is required and a second line
  // would fail.
  EXPECT_TRUE(std::regex_match(notes, std::regex("Line data: xraylib [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << notes;
}

// The one element reader, for the command line and a study's setup line.
TEST(ReadElements, FormsAndProblems) {
  struct Case {
    const char* text;
    bool with_amplitudes;
    // Compared as the complete message, not as a part of it.
    const char* problem;  // nullptr: accepted
  };
  // The limits are tried from both sides where it matters: 1e-18 is accepted while 5e-20 is
  // refused. "Cu=5,cu=6" shows that duplicates are found whatever the case, and that the message
  // repeats the spelling of the second one. In the last case the input holds a real tab, which the
  // message must show as a backslash and a t.
  const Case cases[] = {
      {"Cu=1000,Ni=1000", true, nullptr},
      {"zn=5.5", true, nullptr},
      {"Cu,Ni", false, nullptr},
      {"", true, "no element given"},
      {"Cu", true, "'Cu' has no amplitude"},
      {"Cu=5", false, "'Cu=5' has an amplitude: the fit of measured points takes the symbols alone"},
      {"Cux=5", true, "'Cux' is not an element of the table"},
      {"Cu=5,cu=6", true, "cu is given twice"},
      {"Cu=", true, "Cu has an empty amplitude"},
      {"Cu=abc", true, "the amplitude 'abc' is not a number"},
      {"Cu=0", true, "the amplitude '0' is not above 0"},
      {"Cu=100001", true, "the amplitude '100001' is too large"},
      {"Cu=5e-20", true, "the amplitude '5e-20' is below 1e-18, the least whose arithmetic a run carries"},
      {"Cu=1e-18", true, nullptr},
      {"C\tu=5", true, "'C\\tu' is not an element of the table"},
  };
  for (const Case& c : cases) {
    // A new model and message for each case, so that elements or text left by one can't affect the
    // next.
    lamspec::ModelSetup model;
    std::string why;
    const bool read = ReadElements(c.text, c.with_amplitudes, model, why);
    if (c.problem == nullptr) {
      EXPECT_TRUE(read) << c.text << ": " << why;
    } else {
      EXPECT_FALSE(read) << c.text;
      EXPECT_EQ(why, c.problem) << c.text;
    }
  }
  lamspec::ModelSetup model;
  std::string why;
  ASSERT_TRUE(ReadElements("zn=5.5,Co=1e3", true, model, why));
  // Stops the test before the indexing below if the count is wrong. Elements keep the order typed,
  // so zn is at 0 and Co at 1.
  ASSERT_EQ(model.ElementCount, 2);
  EXPECT_EQ(model.Elements[0].Symbol.View(), "Zn") << "the table's spelling, whatever the case typed";
  EXPECT_EQ(model.Elements[1].Amplitude.ToDouble(), 1000.0);
}

// The command line's values read into a setup, or refused with the
// option's own words; nothing here exits.
TEST(ReadSetup, ValuesAndRefusals) {
  struct Case {
    std::vector<const char*> args;
    // The full text, including the accepted range. That range can depend on the rest of the setup:
    // --replica goes up to 214748363 with the default two elements, while --first goes up to
    // 429496728 with one.
    const char* refusal;  // nullptr: accepted
  };
  // Near neighbours are told apart on purpose: "-1" is a number out of range, "-x" is no number at
  // all. Where an option stands in the place of a value, the refusal names that option without its
  // own value, so "--seed=3" is reported as --seed.
  const Case cases[] = {
      {{"--seed", "7", "--replica", "3"}, nullptr},
      {{"--seed", "12x"}, "--seed '12x': not a whole number (accepted: a whole number from 0 to 4294967295)"},
      {{"--jobs", "0", "--replicas", "5"}, "--jobs '0': out of range (accepted: a whole number from 1 to 1024)"},
      {{"--first", "5"}, "--first is for a study: give --replicas too"},
      {{"--outdir", ""}, "--outdir '': an empty folder name (accepted: a folder, created if missing)"},
      {{"--data", "p.txt"}, "--data needs --elements SYM[,SYM...] naming the elements to fit, e.g. --elements Cu,Ni"},
      {{"--merge", "a.csv", "--seed", "1"},
       "--merge takes replicas.csv files, --outdir and --verify only, not --seed (the setup comes from the files)"},
      {{"--merge", "a.csv", "--verify", "all"}, nullptr},
      {{"--seed", "-1"}, "--seed '-1': out of range (accepted: a whole number from 0 to 4294967295)"},
      {{"--seed", "-x"}, "--seed '-x': not a whole number (accepted: a whole number from 0 to 4294967295)"},
      {{"--replica", "abc"},
       "--replica 'abc': not a whole number (accepted: a whole number from 0 to 214748363 with 2 elements)"},
      {{"--elements", "Fe=5", "--replicas", "3", "--first", "x"},
       "--first 'x': not a whole number (accepted: a whole number from 0 to 429496728 with 1 element)"},
      {{"--elements", "--no-wait"},
       "--elements needs a value (SYM=AMP[,SYM=AMP...]: one or more of Cu, Ni, Fe, Zn, Co, each at most once, 1e-18 "
       "<= AMP <= 100000; with --data SYM[,SYM...]), not the option --no-wait"},
      {{"--figure", "--seed=3"},
       "--figure needs a value (a file name ending in .svg, .pdf or .png), not the option --seed"},
      {{"--verify", "all"}, "--verify is for a merge: give --merge too"},
      {{"--merge", "a.csv", "--verify", "some"},
       "--verify 'some': not a choice of this option (accepted: sample or all)"},
      // The analysis and the lines.
      {{"--solver", "fast"}, "--solver 'fast': not a choice of this option (accepted: simplex or exact)"},
      {{"--noise", "poisson"},
       "--noise 'poisson': not a choice of this option (accepted: proportional, counts or constant)"},
      {{"--weighted", "--solver", "simplex"}, "--weighted fits by the exact solver and goes without --solver simplex"},
      {{"--background", "1", "--solver", "simplex"},
       "--background fits by the exact solver and goes without --solver simplex"},
      {{"--background", "4"}, "--background '4': out of range (accepted: a whole number from 0 to 3)"},
      {{"--line-data", "nist"}, "--line-data 'nist': not a choice of this option (accepted: builtin or reference)"},
      {{"--line-data", "reference", "--elements", "Mg=800"},
       "--elements 'Mg=800': 'Mg' is not an element with K-beta lines in the reference data (Al, Z 13, and up) "
       "(accepted: SYM=AMP[,SYM=AMP...], one or more of elements from Al (Z 13) up, the reference data's, each at "
       "most once, 1e-18 <= AMP <= 100000)"},
      {{"--line-data", "reference", "--elements", "Mo=800"},
       "--elements 'Mo=800': the K-alpha line of Mo at 0.7093 Å lies outside the simulation's grid (1.0 to 2.2 Å)"},
      {{"--line-data", "reference", "--elements", "Cu=1000,Mn=800"}, nullptr},
      {{"--lines", "my.lines", "--replicas", "100"},
       "--lines is for one run or a fit: a study's files can name only the built-in lines or --line-data reference"},
      {{"--kbeta", "loose"}, "--kbeta 'loose': not a choice of this option (accepted: free or tied)"},
      {{"--shape", "pseudo-voigt:1.5"},
       "--shape 'pseudo-voigt:1.5': not a shape (accepted: lorentzian, gaussian, pseudo-voigt or pseudo-voigt:ETA "
       "with 0 <= ETA <= 1)"},
      {{"--shape", "voigt"},
       "--shape 'voigt': not a shape (accepted: lorentzian, gaussian, pseudo-voigt or pseudo-voigt:ETA with 0 <= ETA "
       "<= 1)"},
      {{"--width", "0"}, "--width '0': not a width (accepted: a number above 0 and below 10, in the axis unit)"},
      {{"--width-law", "detector"}, "--width-law detector is the law of an energy axis: give --axis keV with --data"},
      {{"--axis", "keV"}, "--axis keV reads the points of one's own (--data): a simulation's grid is in Å"},
      {{"--axis", "eV", "--data", "p", "--elements", "Cu"},
       "--axis 'eV': not a choice of this option (accepted: A or keV)"},
      {{"--true-background", "10,1,2,3,4"},
       "--true-background '10,1,2,3,4': more than four coefficients (accepted: one to four numbers, separated by "
       "commas)"},
      {{"--true-background", "10,x"},
       "--true-background '10,x': 'x' is not a number (accepted: one to four numbers, separated by commas)"},
      {{"--free", "width,depth", "--data", "p", "--elements", "Cu"},
       "--free 'width,depth': 'depth' is not a parameter (accepted: width, shift and gain, separated by commas, each "
       "at most once)"},
      {{"--free", "shift,shift", "--data", "p", "--elements", "Cu"},
       "--free 'shift,shift': 'shift' is given twice (accepted: width, shift and gain, separated by commas, each at "
       "most once)"},
      {{"--figure-size", "85x60"}, "--figure-size is the figure's: give --figure too"},
      {{"--figure-size", "10x10", "--figure", "a.svg"},
       "--figure-size '10x10': not a size (accepted: a width and a height in mm from 40 to 500, as 85x60 or "
       "85×60)"},
  };
  for (const Case& c : cases) {
    // The parser expects the program's name first, as in main. The vector lives until the end of
    // the case, so texts in the setup that point into the arguments stay valid while they are
    // compared.
    std::vector<const char*> argv = {"lamspec"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const cmdline::Parsed parsed =
        cmdline::TryParse(static_cast<int>(argv.size()), argv.data(), kProgramName, ParserTable());
    // Each case must pass this first stage, even the bad ones: the refusals under test come from
    // Read. The message after << is evaluated only on failure, when refusal holds a value. A
    // failure here ends the whole test, not just this case.
    ASSERT_FALSE(parsed.refusal) << parsed.refusal->Text();
    options::Setup setup;
    LineSources sources;
    // Lets --line-data reference look elements up in the real data. No line table is supplied, so
    // the --lines case must be refused for its combination with --replicas.
    sources.Reference = &lamspec::FindReferenceLines;
    const std::optional<cmdline::Refusal> refusal = Read(parsed.args, setup, sources);
    if (c.refusal == nullptr) {
      EXPECT_FALSE(refusal) << refusal->Text();
    } else {
      // Must stop the test when there is no refusal, since the next check dereferences it.
      ASSERT_TRUE(refusal) << c.refusal;
      EXPECT_EQ(refusal->Text(), c.refusal);
    }
  }
}

// What the lines' and the analysis' options set, for a fit of one's own
// points on an energy axis.
TEST(ReadSetup, TheLinesOptionsSetWhatTheyName) {
  // --weighted is a flag and takes no value, so the word after it is the next option. No --solver
  // is given, which leaves the choice of solver to the other options.
  const char* argv[] = {
      "lamspec",     "--data",       "p.dat",   "--elements",       "Mn,Fe",       "--axis",  "keV",
      "--line-data", "reference",    "--shape", "pseudo-voigt:0.3", "--width",     "0.15",    "--width-law",
      "detector",    "--background", "1",       "--free",           "shift,width", "--noise", "counts",
      "--weighted",  "--figure",     "f.svg",   "--figure-size",    "85×60"};
  const cmdline::Parsed parsed =
      cmdline::TryParse(static_cast<int>(std::size(argv)), argv, kProgramName, ParserTable());
  ASSERT_FALSE(parsed.refusal) << parsed.refusal->Text();
  options::Setup setup;
  LineSources sources;
  sources.Reference = &lamspec::FindReferenceLines;
  const std::optional<cmdline::Refusal> refusal = Read(parsed.args, setup, sources);
  ASSERT_FALSE(refusal) << refusal->Text();
  const lamspec::LineOptions& lines = setup.Model.Lines;
  EXPECT_TRUE(setup.ReferenceLines);
  EXPECT_TRUE(lines.FromTable);
  // Entries count from 0 in the order typed, so index 1 is the second of "Mn,Fe".
  EXPECT_EQ(std::string(lines.Entries[1].Name()), "Fe");
  EXPECT_EQ(lines.Entries[1].Alpha.Count, 2) << "Kα1 and Kα2";
  EXPECT_EQ(lines.Axis, lamspec::Unit::kKeV);
  EXPECT_EQ(lines.Form, (lamspec::ShapeSpec{lamspec::Shape::kPseudoVoigt, 0.3}));
  EXPECT_EQ(lines.Width.Law, lamspec::WidthLaw::kDetector);
  EXPECT_EQ(lines.Width.Width, 0.15);
  // The field holds a number of terms, one more than the number typed: --background 1 gives 2.
  EXPECT_EQ(lines.BackgroundTerms, 2);
  // The names were typed as "shift,width", so their order doesn't matter, and gain stays off
  // because it wasn't named.
  EXPECT_TRUE(lines.FreeWidth && lines.FreeShift && !lines.FreeGain);
  // Counts fitted parameters, not names: two names give 3 here, because freeing the width frees
  // both coefficients of its law.
  EXPECT_EQ(lines.FreeCount(), 3) << "the detector law's two coefficients and the shift";
  EXPECT_EQ(setup.Model.Assumptions, (lamspec::Analysis{lamspec::Solver::kExact, lamspec::NoiseModel::kCounts, true}))
      << "a background and free parameters take the exact solver";
  // The size was typed with the two-byte × and not the letter x, so this also covers that
  // separator.
  EXPECT_EQ(setup.FigureWidth, 85.0);
  EXPECT_EQ(setup.FigureHeight, 60.0);
}

}  // namespace
}  // namespace options
