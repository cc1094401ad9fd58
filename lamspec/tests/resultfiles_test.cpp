#include "lamspec/resultfiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "model/model.h"
#include "model/run.h"
#include "model/tests/fixtures.h"
#include "runtime/numtext.h"
#include "testsupport/process.h"

namespace lamspec {
namespace {

using rt::Real6;

class ResultFilesTest : public testing::Test {
 protected:
  // What `write` puts into `file`, created in a scratch directory.
  template <typename Write>
  std::string Written(Write write) {
    rt::TextFile file;
    const std::string path = dir_ / "rows.txt";
    EXPECT_FALSE(file.Create(path.c_str()));
    write(file);
    EXPECT_FALSE(file.Close());
    return testsupport::ReadFile(path);
  }

  testsupport::TempDir dir_;
  ElementTable table_ = [] {
    ElementTable t;
    t.Fill();
    return t;
  }();
};

TEST_F(ResultFilesTest, SpectrumRows) {
  ComponentList none{};
  none.Init();
  // A K-alpha line of 123456.78 at its own centre, beside a component of no
  // known element: the wide value widens its field, and the fields of
  // consecutive components stand side by side without a separator.
  ComponentList wide{};
  wide.Init();
  wide.Add(table_, "Cu", Real6::Store(1.0L));
  wide.Add(table_, "Xx", Real6::Store(1.0L));
  wide.Items[1].SetAlphaAmplitude(Real6::Store(123456.78L));
  wide.Items[1].SetBetaAmplitude(Real6{});
  const Real6 x = wide.Items[1].GetAlphaWavelength();
  struct Case {
    const ComponentList* components;
    long double spectrum;
    const char* row;
  };
  const Case cases[] = {
      {&none, 4.0L, " 1.54000       4.0\r\n"},  // x, two blanks, the spectrum
      {&wide, 123456.8L, " 1.54000 123456.78     0.00    0.00     0.00 123456.8\r\n"},
  };
  for (const Case& c : cases) {
    ListProfiles profiles;
    c.components->ProfilesAt(x, profiles);
    ListAmplitudes amplitudes;
    c.components->AmplitudesInto(amplitudes);
    ListValues values;
    c.components->ValuesFrom(amplitudes, profiles, values);
    EXPECT_EQ(Written([&](rt::TextFile& file) {
                WriteSpectrumRow(file, x.ToDouble(), *c.components, values, Real6::Store(c.spectrum).ToDouble());
              }),
              c.row);
  }
}

// Rows with a value at a boundary of the composed row in each place, the
// others fitting, are the field writer's bytes, each field as WriteFixed
// writes it: zeros and denormals, ties at the last decimal, the largest
// that fits eight characters and the least that does not, and values that
// leave the row to the field-by-field writer (negative, too wide, not a
// number), in the first place, the last or between fields that fit. The
// rows fill the file's buffer several times over.
TEST_F(ResultFilesTest, SpectrumRowsAreTheFieldWritersBytes) {
  ComponentList two{};
  two.Init();
  two.Add(table_, "Cu", Real6::Store(1.0L));
  two.Add(table_, "Fe", Real6::Store(1.0L));
  constexpr int kPlaces = 6;  // x, the two components' K-alpha and K-beta values, the spectrum
  using Row = std::array<long double, kPlaces>;
  const Row base = {Real6::Store(1.54L).ToDouble(), 2.14L, 0.86L, 153.09L, 12.03L, Real6::Store(328.1L).ToDouble()};
  const long double kBoundaries[] = {0.0L,    -0.0L,      0x1p-16400L, 0x1p-1074L,   0x1p-40L,   1e-30L,    0.015625L,
                                     0.125L,  0.25L,      0.005L,      0.05L,        -0.004L,    -1.0L,     1.0L,
                                     10.0L,   99.999995L, 99.99999L,   99999.99L,    99999.995L, 999999.9L, 999999.95L,
                                     1e5L,    1e6L,       1e7L,        123456.78L,   0x1p16L,    0x1p17L,   0x1p19L,
                                     0x1p20L, HUGE_VALL,  -HUGE_VALL,  std::nanl("")};
  std::vector<Row> rows;
  for (const long double boundary : kBoundaries) {
    for (const long double v : {boundary, std::nextafter(boundary, 0.0L), std::nextafter(boundary, HUGE_VALL)}) {
      for (int place = 0; place < kPlaces; ++place) {
        Row row = base;
        row[static_cast<std::size_t>(place)] = v;
        rows.push_back(row);
      }
    }
  }
  const auto field = [](long double v, FieldFormat format) {
    struct Sink {
      std::string text;
      void Put(std::string_view s) { text.append(s); }
      void Repeat(char c, int n) { text.append(static_cast<std::size_t>(n), c); }
    } sink;
    rt::WriteFixed(sink, v, format.width, format.decimals);
    return sink.text;
  };
  // The wavelength and the spectrum are doubles.
  const auto x = [](const Row& row) { return static_cast<double>(row[0]); };
  const auto spectrum = [](const Row& row) { return static_cast<double>(row[5]); };
  const std::string text = Written([&](rt::TextFile& file) {
    for (const Row& row : rows) {
      ListValues values{};
      values.Items[1] = {row[1], row[2]};
      values.Items[2] = {row[3], row[4]};
      WriteSpectrumRow(file, x(row), two, values, spectrum(row));
    }
  });
  std::size_t at = 0;
  for (const Row& row : rows) {
    const std::string expected = field(x(row), kWavelengthField) + " " + field(row[1], kLineValueField) + " " +
                                 field(row[2], kLineValueField) + field(row[3], kLineValueField) + " " +
                                 field(row[4], kLineValueField) + " " + field(spectrum(row), kSpectrumField) + "\r\n";
    ASSERT_EQ(text.substr(at, expected.size()), expected);
    at += expected.size();
  }
  EXPECT_EQ(at, text.size());
  EXPECT_GT(text.size(), 4u * 4096);
}

TEST_F(ResultFilesTest, ReportRow) {
  EXPECT_EQ(Written([](rt::TextFile& file) { WriteReportRow(file, Real6::Store(2.34L)); }), "   2.3\r\n");
  EXPECT_EQ(Written([](rt::TextFile& file) { WriteReportRow(file, Real6::Store(12345.6L)); }), "12345.6\r\n");
}

// The measured points of the built-in run as model2.dat rows: wavelength
// 8.5, intensity 10.3.
TEST_F(ResultFilesTest, MeasuredPointRowsOfTheBuiltInRun) {
  const auto run = testing_support::BuiltInRun();
  SimulateAndFit(*run);
  const std::string text = Written([&](rt::TextFile& file) {
    for (int k = 1; k <= run->MeasuredPoints.Count; ++k)
      WritePointRow(file, run->MeasuredPoints.X(k), run->MeasuredPoints.Y(k));
  });
  ASSERT_EQ(text.size(), 20u * 21);
  EXPECT_EQ(text.substr(0, 3 * 21),
            " 1.46462    198.754\r\n"
            " 1.47970    298.295\r\n"
            " 1.49477    461.416\r\n");
  EXPECT_EQ(text.substr(10 * 21, 21), " 1.58062    392.717\r\n");
  EXPECT_EQ(text.substr(19 * 21, 21), " 1.73138    115.441\r\n");
}

// The files' paths in an output folder, with or without its closing slash;
// a path beyond the limit is refused.
TEST(ResultFilePaths, InAFolderOrTheCurrentOne) {
  ResultFiles files;
  ASSERT_TRUE(files.PlaceIn(""));
  EXPECT_STREQ(files.Path(0), "lamspec.dat");
  EXPECT_STREQ(files.Path(4), "lamspec.json");
  ASSERT_TRUE(files.PlaceIn("out/run 1"));
  EXPECT_STREQ(files.Path(3), "out/run 1/model3.dat");
  ASSERT_TRUE(files.PlaceIn("/tmp/"));
  EXPECT_STREQ(files.Path(1), "/tmp/lamspec.prt");
  EXPECT_FALSE(files.PlaceIn(std::string(kMaxResultPath - 5, 'a')));
}

}  // namespace
}  // namespace lamspec
