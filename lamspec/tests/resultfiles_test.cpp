#include "lamspec/resultfiles.h"

#include <gtest/gtest.h>

#include <string>

#include "model/model.h"
#include "model/run.h"
#include "model/tests/fixtures.h"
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
