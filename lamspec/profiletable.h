// Remembered line profiles. A run evaluates the same few thousand
// (wavelength, centre) pairs over and over: the grid for the file, the plot
// and the spectrum, and the measured points at every step of the fit. The
// table keeps the profile of each pair it has seen, by the bits of the
// wavelength and of the centre, in a fixed number of slots; a pair that lands
// on a slot held by another pair replaces it. It only ever returns what the
// computation itself gave for the same bits, so remembering changes no value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "lamspec/model.h"
#include "runtime/real6.h"

namespace lamspec {

// A table of 2^SlotBits slots.
template <int SlotBits>
class ProfileTable {
  static_assert(SlotBits >= 1 && SlotBits < 32);

 public:
  static constexpr std::size_t kSlots = std::size_t{1} << SlotBits;

  // The profile of a line centred at `centre`, at wavelength x: the distance
  // is formed in extended precision and handed over as a double.
  double At(rt::Real6 x, rt::Real6 centre) {
    const std::uint64_t xb = x.Bits();
    const std::uint64_t cb = centre.Bits();
    // The 96-bit key: the 48 bits of x and the low 16 of the centre, then
    // the centre's high 32 bits.
    const std::uint64_t key_low = xb | (cb << 48);
    const auto key_high = static_cast<std::uint32_t>(cb >> 16);
    Entry& e = entries_[Slot(xb, cb)];
    if (e.key_low != key_low || e.key_high != key_high || !e.used) [[unlikely]] {
      const long double distance = static_cast<long double>(x) - centre;
      e = {key_low, key_high, true, LineProfileDouble(static_cast<double>(distance))};
    }
    return e.value;
  }

  // Drops every remembered value; due whenever the profile constant changes.
  void Forget() {
    for (Entry& e : entries_) e.used = false;
  }

 private:
  // 2^64 divided by the golden ratio, odd: spreads the centre's bits over
  // the word before they meet those of x.
  static constexpr std::uint64_t kGoldenRatio64 = 0x9E3779B97F4A7C15ull;
  // A 64-bit mixing multiplier (odd, bits well spread): its top bits depend
  // on every bit of the combined word.
  static constexpr std::uint64_t kMixMultiplier = 0xC2B2AE3D27D4EB4Full;

  struct Entry {
    std::uint64_t key_low;
    std::uint32_t key_high;
    bool used;
    double value;
  };

  // The top SlotBits bits of the mixed word.
  static std::size_t Slot(std::uint64_t xb, std::uint64_t cb) {
    return static_cast<std::size_t>(((xb ^ (cb * kGoldenRatio64)) * kMixMultiplier) >> (64 - SlotBits));
  }

  Entry entries_[kSlots] = {};
};

}  // namespace lamspec
