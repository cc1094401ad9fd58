// The 6-byte real: the storage form of every model quantity.
//
// Layout: byte 0 is the exponent biased by 129 (0 means the value 0);
// bytes 1..5 hold 39 fraction bits below an implicit leading 1, least
// significant byte first; the top bit of byte 5 is the sign.
//
// Arithmetic is never done in this type: a Real6 widens exactly to
// `long double` (x87 extended), formulas run there, and the result is
// stored back with Real6::Store, which keeps the top 40 significant bits
// and rounds on the next bit with halfway cases away from zero.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384,
              "long double must be the x87 80-bit extended format");

namespace rt {

class Real6 {
 public:
  using Bytes = std::array<std::uint8_t, 6>;

  constexpr Real6() = default;

  // Rounds an extended value into the 6-byte form. A magnitude that rounds
  // below 2^-128 becomes 0. Above the largest Real6 (or infinite) the program
  // stops with run-time error 205; a NaN stops it with 207.
  static Real6 Store(long double value);

  // Like Store, but reports instead of stopping: false when the value does
  // not fit (overflow or NaN); `out` is then left unchanged.
  static bool TryStore(long double value, Real6& out);

  static constexpr Real6 FromBytes(const Bytes& bytes) {
    Real6 r;
    r.bytes_ = bytes;
    return r;
  }
  constexpr const Bytes& ToBytes() const { return bytes_; }

  // Exact widening.
  long double Value() const;
  operator long double() const { return Value(); }  // NOLINT: widening is exact

  bool IsZero() const { return bytes_[0] == 0; }

  // The largest and the smallest positive magnitudes the type can hold.
  static constexpr Real6 Largest() { return FromBytes({255, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}); }
  static constexpr Real6 Smallest() { return FromBytes({1, 0, 0, 0, 0, 0}); }

 private:
  Bytes bytes_{};
};

static_assert(sizeof(Real6) == 6);

}  // namespace rt
