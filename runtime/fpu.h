// The arithmetic units as the programs need them. Every formula is computed
// in extended precision, which the x87 unit gives only while its control word
// asks for a 64-bit significand; its rounding must be to nearest, and no
// exception may trap (a fault is checked where it can arise, runtime/arith.h).
// Doubles are computed in the SSE unit, whose control and status register
// must round to nearest too, with denormals kept.
//
// Who starts a process leaves these as it pleases: Linux and the C runtime
// of mingw-w64 set a 64-bit significand, Windows itself starts a program
// with 53 bits, and a library or a parent may leave anything. So the runtime
// sets them at start (StartRuntime) and reads them back.
#pragma once

#include <cstdint>

namespace rt {

struct FpuControl {
  std::uint16_t x87 = 0;  // the x87 control word
  std::uint32_t sse = 0;  // the SSE control and status register (MXCSR)
  friend constexpr bool operator==(const FpuControl&, const FpuControl&) = default;
};

// x87: all six exceptions masked (bits 0-5), bit 6 set as the unit keeps it,
// precision control 11 (64-bit significand), rounding control 00 (nearest).
// SSE: all six exceptions masked (bits 7-12), rounding to nearest, neither
// flush-to-zero nor denormals-are-zero; the status flags clear.
inline constexpr FpuControl kProgramFpuControl{0x037F, 0x1F80};

inline FpuControl ReadFpuControl() {
  FpuControl c;
  __asm__ volatile("fnstcw %0" : "=m"(c.x87));
  __asm__ volatile("stmxcsr %0" : "=m"(c.sse));
  return c;
}

inline void WriteFpuControl(FpuControl c) {
  __asm__ volatile("fldcw %0" : : "m"(c.x87) : "memory");
  __asm__ volatile("ldmxcsr %0" : : "m"(c.sse) : "memory");
}

// Sets kProgramFpuControl and reads it back: false when the units do not
// keep it.
inline bool SetProgramFpuControl() {
  WriteFpuControl(kProgramFpuControl);
  return ReadFpuControl() == kProgramFpuControl;
}

}  // namespace rt
