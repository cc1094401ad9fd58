// The runtime's start sets the arithmetic units as the programs need them,
// whatever the process was started with.
#include "runtime/fpu.h"

#include <gtest/gtest.h>

#include "runtime/runtime.h"

namespace rt {
namespace {

// 1 + 2^-60 is exact with a 64-bit significand and rounds back to 1 with 53.
long double OnePlusTiny() {
  volatile long double one = 1.0L;
  volatile long double tiny = 0x1p-60L;
  return one + tiny;
}

TEST(FpuControl, StartRuntimeRestoresExtendedPrecisionAndRounding) {
  struct Case {
    const char* what;
    FpuControl start;
  };
  const Case cases[] = {
      {"Windows' own start: a 53-bit significand", {0x027F, 0x1F80}},
      {"24 bits, rounding down, the invalid operation unmasked", {0x047E, 0x1F80}},
      {"SSE rounding toward zero with flush to zero", {0x037F, 0xFF80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFpuControl(c.start);
    ASSERT_EQ(ReadFpuControl(), c.start);
    if (c.start.x87 != kProgramFpuControl.x87) {
      WriteFpuControl({static_cast<std::uint16_t>(c.start.x87 | 0x3F), c.start.sse});  // no trap while we look
      EXPECT_EQ(OnePlusTiny(), 1.0L) << "the precision asked for holds in this process";
      WriteFpuControl(c.start);
    }
    StartRuntime({});
    EXPECT_EQ(ReadFpuControl(), kProgramFpuControl);
    EXPECT_NE(OnePlusTiny(), 1.0L);
    EXPECT_EQ(CoprocessorType(), 3);
  }
}

}  // namespace
}  // namespace rt
