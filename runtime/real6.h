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
//
// The conversions sit in every formula of the model, so they are inline and
// work on the bits directly.
#pragma once

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384, "long double must be the x87 80-bit extended format");

namespace rt {

class Real6 {
 public:
  using Bytes = std::array<std::uint8_t, 6>;

  constexpr Real6() = default;

  // Rounds a value into the 6-byte form. A magnitude that rounds below
  // 2^-128 becomes 0. Above the largest Real6 (or infinite) the program stops
  // with run-time error 205; a NaN stops it with 207. Storing a double gives
  // the same result as storing its exact extended value. Usable in constant
  // initialisers, so that built-in constants need no start-up code.
  static constexpr Real6 Store(long double value) {
    Real6 r;
    if (!r.Encode(value)) [[unlikely]]
      StoreFailed(value);
    return r;
  }
  static constexpr Real6 Store(double value) {
    Real6 r;
    if (!r.Encode(value)) [[unlikely]]
      StoreFailed(value);
    return r;
  }

  // Like Store, but reports instead of stopping: false when the value does
  // not fit (overflow or NaN); `out` is then left unchanged.
  static bool TryStore(long double value, Real6& out) {
    Real6 r;
    if (!r.Encode(value)) return false;
    out = r;
    return true;
  }

  // The value Store(value) holds, widened back to a double (a 0 is +0.0),
  // rounded on the double's own bits without forming the six bytes. Stops the
  // program as Store does.
  static double Rounded(long double value) { return Rounded(NearestForRounding(value)); }
  static double Rounded(double value) {
    const std::uint64_t rounded = RoundedBits(value);
    const std::uint64_t field = FieldOf(rounded);
    if (!InRange(field)) [[unlikely]]
      return OutsideTheRange(value, field);
    return std::bit_cast<double>(rounded);
  }

  // Rounded for a value that is +0 or rounds into the range: the same bits
  // without the range check, for values whose range is known beforehand.
  static double RoundedInRange(long double value) { return RoundedInRange(NearestForRounding(value)); }
  static double RoundedInRange(double value) { return std::bit_cast<double>(RoundedBits(value)); }

  // Rounded(value) into `out` when its magnitude lies from the smallest
  // Real6 up to, not including, 2^exponent (exponent -127 to 127): both
  // ends in one comparison of the rounded exponent field. Otherwise false,
  // with `out` unchanged: a value that rounds to 0, one of 2^exponent or
  // more, or one that cannot be stored.
  static bool RoundedBelow(long double value, int exponent, double& out) {
    const std::uint64_t rounded = RoundedBits(NearestForRounding(value));
    const std::uint64_t end = static_cast<std::uint64_t>(exponent + kDoubleBias);
    if (FieldOf(rounded) - kSmallestField >= end - kSmallestField) return false;
    out = std::bit_cast<double>(rounded);
    return true;
  }

  static constexpr Real6 FromBytes(const Bytes& b) {
    Real6 r;
    r.low_ = b[0] | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) | (std::uint32_t{b[3]} << 24);
    r.high_ = static_cast<std::uint16_t>(b[4] | (b[5] << 8));
    return r;
  }
  constexpr Bytes ToBytes() const {
    const std::uint64_t raw = Load();
    Bytes b{};
    for (std::size_t i = 0; i < 6; ++i) b[i] = static_cast<std::uint8_t>(raw >> (8 * i));
    return b;
  }

  // Exact widening. Every 6-byte real is exactly a double (40 significant
  // bits, binary exponents -128 to 126), and every double exactly extended.
  constexpr double ToDouble() const {
    const std::uint64_t raw = Load();
    const std::uint64_t exponent = raw & 0xFFu;
    if (exponent == 0) return 0.0;
    const std::uint64_t sign = (raw >> 47) & 1u;
    const std::uint64_t fraction = (raw >> 8) & kFractionMask;
    return std::bit_cast<double>((sign << 63) | ((exponent - kBias + kDoubleBias) << 52) | (fraction << 13));
  }
  constexpr long double Value() const { return ToDouble(); }
  constexpr operator long double() const { return Value(); }  // NOLINT: widening is exact

  constexpr bool IsZero() const { return (low_ & 0xFFu) == 0; }
  // The six bytes as one number, byte 0 lowest: equal bits, equal values.
  constexpr std::uint64_t Bits() const { return Load(); }

  // The largest and the smallest positive magnitudes the type can hold.
  static constexpr Real6 Largest() { return FromBytes({255, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}); }
  static constexpr Real6 Smallest() { return FromBytes({1, 0, 0, 0, 0, 0}); }

 private:
  static constexpr int kBias = 129;
  static constexpr int kDoubleBias = 1023;
  static constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << 39) - 1;
  // In a double's significand: the bit below the 40 kept, and all below it.
  static constexpr std::uint64_t kRoundBit = std::uint64_t{1} << 12;
  static constexpr std::uint64_t kBelowRoundBit = (std::uint64_t{1} << 13) - 1;
  // The exponent fields of a double that hold 2^-128 and the largest Real6's
  // binary exponent, 126.
  static constexpr std::uint64_t kSmallestField = kDoubleBias - kBias + 1;
  static constexpr std::uint64_t kLargestField = kDoubleBias - kBias + 255;

  // The six bytes as one number, byte 0 lowest.
  constexpr std::uint64_t Load() const { return low_ | (std::uint64_t{high_} << 32); }
  constexpr void Save(std::uint64_t raw) {
    low_ = static_cast<std::uint32_t>(raw);
    high_ = static_cast<std::uint16_t>(raw >> 32);
  }

  // A double's bits rounded to its top 40 significant bits: half of the last
  // kept bit is added to the magnitude and the bits below it are dropped, so
  // that halfway cases go away from zero and a carry out of the kept bits
  // raises the exponent. The sign rides along above the magnitude; only a
  // NaN's magnitude can carry into it.
  static constexpr std::uint64_t RoundedBits(double value) {
    return (std::bit_cast<std::uint64_t>(value) + kRoundBit) & ~kBelowRoundBit;
  }
  static constexpr std::uint64_t FieldOf(std::uint64_t bits) { return (bits << 1) >> 53; }
  // Both ends of the range in one unsigned comparison.
  static constexpr bool InRange(std::uint64_t field) {
    return field - kSmallestField <= kLargestField - kSmallestField;
  }
  // Outside the range, a value whose rounded field lies below it is 0; the
  // rest (too large, infinite, or a NaN, which may have carried into the sign
  // and left a field of 0) cannot be stored.
  static constexpr bool RoundsToZero(double value, std::uint64_t field) {
    return field < kSmallestField && value == value;
  }

  // An extended value rounds like the double nearest to it, with one
  // exception. No 6-byte real and no halfway point between two of them can
  // lie strictly between a value and its nearest double, since both are
  // doubles; so the two round alike unless the nearest double is itself a
  // halfway point and the value lies below it in magnitude, where it rounds
  // down. Going through the double keeps the extended value out of memory.
  // Returns the double that rounds like the value.
  static constexpr double NearestForRounding(long double value) {
    const double nearest = static_cast<double>(value);
    const auto bits = std::bit_cast<std::uint64_t>(nearest);
    if ((bits & kBelowRoundBit) == kRoundBit) [[unlikely]] {
      if (std::fabs(value) < std::fabs(static_cast<long double>(nearest))) {
        return std::bit_cast<double>(bits & ~kBelowRoundBit);
      }
    }
    return nearest;
  }
  constexpr bool Encode(long double value) { return Encode(NearestForRounding(value)); }

  constexpr bool Encode(double value) {
    const std::uint64_t rounded = RoundedBits(value);
    const std::uint64_t field = FieldOf(rounded);
    if (!InRange(field)) {
      if (!RoundsToZero(value, field)) return false;
      Save(0);
      return true;
    }
    // The rounded double's exponent rebiased, its top 39 fraction bits and
    // its sign.
    Save((field - kDoubleBias + kBias) | (((rounded >> 13) & kFractionMask) << 8) | ((rounded >> 63) << 47));
    return true;
  }

  // Stops the program: 205 for a value too large, 207 for a NaN.
  [[noreturn]] static void StoreFailed(long double value);
  // Rounded of a value whose rounded exponent field lies outside the range.
  static double OutsideTheRange(double value, std::uint64_t field) {
    if (RoundsToZero(value, field)) return 0.0;
    StoreFailed(value);
  }

  // Bytes 0..3 and 4..5, little-endian, packed to exactly six bytes. Held
  // as two words rather than six bytes so that copies and conversions move
  // whole words: a wide load right after narrow stores would stall.
  std::uint32_t low_ = 0;
  std::uint16_t high_ = 0;
} __attribute__((packed));

static_assert(sizeof(Real6) == 6 && alignof(Real6) == 1);

}  // namespace rt
