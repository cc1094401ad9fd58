#include "runtime/real6.h"

#include <cstring>

#include "runtime/runerror.h"

namespace rt {
namespace {

// The x87 extended format as it lies in memory: a 64-bit significand with an
// explicit leading bit, then 15 exponent bits (bias 16383) and the sign.
struct ExtendedBits {
  std::uint64_t significand;
  std::uint16_t sign_exponent;
};

ExtendedBits Split(long double v) {
  ExtendedBits bits{};
  std::memcpy(&bits.significand, &v, 8);
  std::memcpy(&bits.sign_exponent, reinterpret_cast<const char*>(&v) + 8, 2);
  return bits;
}

long double Join(std::uint64_t significand, std::uint16_t sign_exponent) {
  long double v = 0.0L;
  std::memcpy(&v, &significand, 8);
  std::memcpy(reinterpret_cast<char*>(&v) + 8, &sign_exponent, 2);
  return v;
}

constexpr int kExtendedBias = 16383;
constexpr int kReal6Bias = 129;

enum class StoreOutcome { kOk, kOverflow, kInvalid };

StoreOutcome Encode(long double value, Real6::Bytes& out) {
  const ExtendedBits bits = Split(value);
  const unsigned exponent_field = bits.sign_exponent & 0x7FFFu;
  const bool negative = (bits.sign_exponent & 0x8000u) != 0;
  if (exponent_field == 0x7FFFu) {
    // Infinity has only the explicit leading bit set; everything else is NaN.
    return bits.significand == (std::uint64_t{1} << 63) ? StoreOutcome::kOverflow
                                                        : StoreOutcome::kInvalid;
  }
  if (exponent_field == 0 || (bits.significand >> 63) == 0) {
    out = {};  // zero, or an extended denormal far below 2^-128
    return StoreOutcome::kOk;
  }
  // Keep the top 40 significant bits; a set 41st bit rounds the magnitude up,
  // which sends halfway cases away from zero.
  std::uint64_t top = bits.significand >> 24;
  int exponent = static_cast<int>(exponent_field) - kExtendedBias;
  if ((bits.significand >> 23) & 1u) {
    ++top;
    if (top >> 40) {
      top >>= 1;
      ++exponent;
    }
  }
  const int biased = exponent + kReal6Bias;
  if (biased < 1) {
    out = {};
    return StoreOutcome::kOk;
  }
  if (biased > 255) return StoreOutcome::kOverflow;
  const std::uint64_t fraction = top & ((std::uint64_t{1} << 39) - 1);
  out[0] = static_cast<std::uint8_t>(biased);
  for (int i = 0; i < 5; ++i) out[1 + i] = static_cast<std::uint8_t>(fraction >> (8 * i));
  if (negative) out[5] = static_cast<std::uint8_t>(out[5] | 0x80u);
  return StoreOutcome::kOk;
}

}  // namespace

bool Real6::TryStore(long double value, Real6& out) {
  Bytes bytes{};
  if (Encode(value, bytes) != StoreOutcome::kOk) return false;
  out.bytes_ = bytes;
  return true;
}

Real6 Real6::Store(long double value) {
  Real6 r;
  switch (Encode(value, r.bytes_)) {
    case StoreOutcome::kOk:
      return r;
    case StoreOutcome::kOverflow:
      RunError(kErrorFloatOverflow, "store of a 6-byte real");
    case StoreOutcome::kInvalid:
      break;
  }
  RunError(kErrorFloatInvalid, "store of a 6-byte real");
}

long double Real6::Value() const {
  if (bytes_[0] == 0) return 0.0L;
  std::uint64_t fraction = 0;
  for (int i = 4; i >= 0; --i) fraction = (fraction << 8) | bytes_[1 + i];
  const bool negative = (fraction >> 39) & 1u;
  fraction &= (std::uint64_t{1} << 39) - 1;
  const std::uint64_t significand = ((std::uint64_t{1} << 39) | fraction) << 24;
  const int exponent = bytes_[0] - kReal6Bias;
  const auto field = static_cast<std::uint16_t>((exponent + kExtendedBias) | (negative ? 0x8000 : 0));
  return Join(significand, field);
}

}  // namespace rt
