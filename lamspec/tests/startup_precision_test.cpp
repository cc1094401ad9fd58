// lamspec's numbers do not depend on how the process was started. Windows
// starts a program with the x87 unit at a 53-bit significand, where the fit
// ends elsewhere; the runtime's start sets 64 bits again, and a whole run in
// this process then gives the golden result files.
//
// It runs in a process of its own, since it changes the arithmetic units'
// settings for the whole process.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "graphics/graph.h"
#include "lamspec/driver.h"
#include "lamspec/tests/e2e.h"
#include "model/run.h"
#include "runtime/fpu.h"
#include "runtime/runtime.h"
#include "testsupport/process.h"

namespace {

using testsupport::ReadFile;

constexpr rt::FpuControl kWindowsStart{0x027F, 0x1F80};  // 53-bit significand
using namespace lamspec::e2e;

// One run from a fresh program state, in a directory of its own, without
// the final wait. Returns the directory's result files, one after another.
std::string RunInProcess() {
  const testsupport::TempDir dir;
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir.Path());
  ::setenv("GRAPH_DRIVER", "memory", 1);
  ::unsetenv("GRAPH_TRACE");
  ::unsetenv("GRAPH_SCREENSHOT");
  auto run = std::make_unique<lamspec::Run>();
  auto outputs = std::make_unique<lamspec::RunOutputs>();
  lamspec::Setup setup;
  setup.NoWait = true;
  lamspec::SimulatedRun(*run, *outputs, setup);
  std::filesystem::current_path(home);
  std::string files;
  for (const char* name : kResultFiles) files += ReadFile(dir / name);
  return files;
}

TEST(StartupPrecision, TheRuntimesStartUndoesAWindowsStart) {
  std::string golden;
  for (const char* name : kResultFiles) golden += Golden(name);

  rt::WriteFpuControl(kWindowsStart);
  const std::string at_53_bits = RunInProcess();
  EXPECT_NE(at_53_bits, golden) << "at 53 bits the run gives other numbers";

  rt::WriteFpuControl(kWindowsStart);
  rt::StartRuntime({});
  EXPECT_EQ(rt::ReadFpuControl(), rt::kProgramFpuControl);
  EXPECT_EQ(RunInProcess(), golden);
}

}  // namespace
