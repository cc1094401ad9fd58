// Helpers of the end-to-end tests of lamspec (and of its studies): the
// golden outputs, the real program run in a temporary directory, and
// comparisons that show where a file differs. The test program is given
// LAMSPEC_BINARY, LAMSPEC_TESTDATA and SUITE_VERSION by the build.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testsupport/process.h"
#ifdef _WIN32
#include "graphics/tests/wic_png.h"
#include "testsupport/windows_paths.h"
#else
#include "testsupport/png.h"
#endif

namespace lamspec::e2e {

// The result files of a complete run, in the order it creates them.
inline const char* const kResultFiles[] = {"lamspec.dat", "lamspec.prt", "model2.dat", "model3.dat"};
// What a run writes to standard output first.
inline const std::string kStartMessage = "Инициализация программы\r\n";

// A path of the build machine as the programs under test see it: on
// Windows (under Wine) the build's folders lie on drive Z:.
inline std::string Native(const std::string& path) {
#ifdef _WIN32
  return testsupport::WindowsPath(path);
#else
  return path;
#endif
}

// A file of the test data folder `folder`; a summary made with another
// version of the programs ("version": "1.0.0") shows this build's.
inline std::string TestFile(const std::string& folder, const std::string& name) {
  std::string text = testsupport::ReadFile(Native(folder) + "/" + name);
  const std::string made = "\"version\": \"1.0.0\"";
  if (const std::size_t at = text.find(made); at != std::string::npos)
    text.replace(at, made.size(), "\"version\": \"" SUITE_VERSION "\"");
  return text;
}

// A file of lamspec's golden outputs (testdata/README.md).
inline std::string Golden(const std::string& name) { return TestFile(LAMSPEC_TESTDATA, name); }

// Byte-for-byte equality; a difference is shown as the first line that
// differs, not as two dumps of a 54 KB file.
inline testing::AssertionResult SameBytes(const std::string& name, const std::string& actual,
                                          const std::string& golden) {
  if (actual == golden) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < golden.size() && actual[at] == golden[at]) ++at;
  const std::size_t line_start = golden.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = line_start == std::string::npos || at == 0 ? 0 : line_start + 1;
  const auto line_of = [from](const std::string& text) { return text.substr(from, text.find('\n', from) - from); };
  const auto line = std::count(golden.begin(), golden.begin() + static_cast<std::ptrdiff_t>(from), '\n') + 1;
  return testing::AssertionFailure() << name << " differs from the golden file at byte " << at << ", line " << line
                                     << " (" << actual.size() << " bytes against " << golden.size()
                                     << ")\n  run:    " << line_of(actual) << "\n  golden: " << line_of(golden);
}

// The pixels of the picture at `path` against the golden screenshot's, read
// by the platform's own decoder: a palette of the 16 colours, each pixel the
// same colour.
inline testing::AssertionResult SamePixels(const std::string& path) {
  testsupport::Picture run, golden;
  std::string why;
#ifdef _WIN32
  const auto read = graph::testing::ReadPngWithWic;
#else
  const auto read = testsupport::ReadPng;
#endif
  if (!read(path, run, why)) return testing::AssertionFailure() << path << ": " << why;
  if (!read(Native(LAMSPEC_TESTDATA) + "/screenshot.png", golden, why))
    return testing::AssertionFailure() << "golden screenshot: " << why;
  if (!run.indexed || run.palette_size != 16)
    return testing::AssertionFailure() << path << " has no palette of the 16 colours";
  if (run.width != golden.width || run.height != golden.height)
    return testing::AssertionFailure() << "size " << run.width << "x" << run.height << " against " << golden.width
                                       << "x" << golden.height;
  long differences = 0;
  for (std::size_t i = 0; i < run.rgb.size(); i += 3)
    differences += !std::equal(&run.rgb[i], &run.rgb[i] + 3, &golden.rgb[i]);
  if (differences == 0) return testing::AssertionSuccess();
  return testing::AssertionFailure() << differences << " pixels differ from the golden screenshot";
}

// Runs lamspec in `dir` with the environment `env` alone (on Windows on top
// of the test's own) and `options` besides: on the memory screen and with a
// drawing trace in dir/trace.txt, unless `env` sets GRAPH_DRIVER or
// GRAPH_TRACE itself.
inline testsupport::RunResult RunLamspec(const testsupport::TempDir& dir, std::vector<std::string> env = {},
                                         testsupport::RunOptions options = {}) {
  const auto sets = [&env](const std::string& name) {
    return std::any_of(env.begin(), env.end(), [&name](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
  };
  if (!sets("GRAPH_TRACE")) env.push_back("GRAPH_TRACE=" + (dir / "trace.txt"));
  if (!sets("GRAPH_DRIVER")) env.push_back("GRAPH_DRIVER=memory");
  options.cwd = dir.Path();
  options.env = env;
  return testsupport::Run(Native(LAMSPEC_BINARY), options);
}

// The four result files in `dir` are the golden ones.
inline void ExpectGoldenResultFiles(const testsupport::TempDir& dir) {
  for (const char* name : kResultFiles) EXPECT_TRUE(SameBytes(name, testsupport::ReadFile(dir / name), Golden(name)));
}

}  // namespace lamspec::e2e
