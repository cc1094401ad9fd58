// Number writers shared by both programs and by the string library.
//
// Fixed point: an optional "-", the integer digits (at least one), and when
// decimals > 0 a "." and exactly that many digits. The value is rounded at
// the last written digit on its exact decimal expansion, a 5 in the next
// digit rounding the magnitude up. A negative value keeps its "-" even when
// it rounds to zero. The text is right-aligned in `width` with blanks and is
// never cut.
//
// Scientific: exactly 23 characters, "-" or a blank, one digit, ".", 14
// digits, "E", the exponent's sign and four exponent digits; rounded to 15
// significant digits, a 16th digit of 5 or more rounding up.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace rt {

// The text of one fixed-point number, without the padding to a width.
class FixedText {
 public:
  // Decimals below 0 count as 0. Decimals beyond kExactDecimals are written
  // as kExactDecimals digits followed by zeros, which is exact for every
  // value whose binary expansion ends within that many places (all 6-byte
  // reals and every extended value of magnitude 2^-236 or more).
  static constexpr int kExactDecimals = 300;

  FixedText(long double value, int decimals);

  std::string_view Digits() const { return {text_, length_}; }
  int TrailingZeros() const { return trailing_zeros_; }
  std::size_t Length() const { return length_ + static_cast<std::size_t>(trailing_zeros_); }

 private:
  void FormatWithLibc(long double value, int decimals);

  // sign + the integer digits of the largest extended value + point + digits
  char text_[1 + 4933 + 1 + kExactDecimals + 2];
  std::size_t length_ = 0;
  int trailing_zeros_ = 0;
};

// The longest field that WriteExactFixed forms before padding: a sign, the 39
// digits of a 128-bit number and a point.
inline constexpr int kMaxExactFieldLength = 41;

// The integer path of the fixed-point writer: the field written at `out`,
// returning its end, when the rounded digits come exactly from integer
// arithmetic (decimals up to 19 and a magnitude below 2^64, which covers
// every number the programs write); otherwise nullptr, with nothing written.
// `out` needs room for max(width, kMaxExactFieldLength) characters.
char* WriteWideFixed(char* out, long double value, int width, int decimals);

// The short field: a normal number whose rounded text, without its sign,
// has at most eight characters, as nearly every field the programs write
// (1000.00, 2.20000). The rounding is the integer path's, on the exact
// binary value, from one 64 x 64-bit product and one shift; the digits are
// laid out eight at a time in the bytes of a word instead of one division
// per pair. Inline, so that a field of a constant format is laid out with
// constant masks.
namespace fixed_short {

__extension__ typedef unsigned __int128 U128;

inline constexpr int kTextBytes = 8;
inline constexpr int kMaxDecimals = 6;  // a point and seven digits fill the word
inline constexpr int kBlankBlock = 16;  // blanks stored at once; at most kMaxExactFieldLength
static_assert(kBlankBlock <= kMaxExactFieldLength);
inline constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
static_assert(std::endian::native == std::endian::little, "the word's first byte is its lowest");

inline constexpr std::uint64_t kPow10[kMaxDecimals + 1] = {1, 10, 100, 1000, 10000, 100000, 1000000};
// The rounded magnitudes whose text fits the word lie below this, by
// decimals: eight digits without a point, seven with one.
inline constexpr std::uint64_t kLimit[kMaxDecimals + 1] = {100000000, 10000000, 10000000, 10000000,
                                                           10000000,  10000000, 10000000};

// kLowBytes[count]: the mask of bytes 0 .. count - 1 of a word, count 0 to 8.
inline constexpr auto kLowBytes = [] {
  std::array<std::uint64_t, kTextBytes + 1> masks{};
  for (std::size_t count = 1; count <= kTextBytes; ++count) masks[count] = (masks[count - 1] << 8) | 0xFF;
  return masks;
}();

// Where the point goes in a word of eight digits, by decimals: the integer
// digits move one byte to the front (the top digit, a zero below the
// limit, drops out), the point follows them, the decimals stay.
struct PointLayout {
  std::uint64_t integer_digits;  // the bytes the integer digits take after the move
  std::uint64_t point;           // the point in its byte
  std::uint64_t decimal_digits;  // the bytes of the decimals
};
inline constexpr auto kPointLayouts = [] {
  std::array<PointLayout, kMaxDecimals + 1> layouts{};
  for (std::size_t decimals = 1; decimals <= kMaxDecimals; ++decimals) {
    const std::size_t integer_bytes = kTextBytes - 1 - decimals;
    layouts[decimals] = {kLowBytes[integer_bytes], std::uint64_t{'.'} << (8 * integer_bytes),
                         ~kLowBytes[integer_bytes + 1]};
  }
  return layouts;
}();

// The eight decimal digits of n < 10^8, most significant first, as the
// bytes of a little-endian word (values 0 to 9). n splits into two halves
// of four digits in 32-bit lanes, each lane into two of two digits in 16-bit
// lanes, each of those into two digits in bytes. The quotients by
// multiplying and shifting are exact in the lanes' ranges (x * 10486 >> 20
// is x / 100 for x < 10^4, x * 103 >> 10 is x / 10 for x < 100), and no
// lane's product reaches into the next lane.
constexpr std::uint64_t EightDigits(std::uint32_t n) {
  const std::uint32_t high = n / 10000;
  std::uint64_t lanes = high | (std::uint64_t{n - high * 10000} << 32);
  const std::uint64_t hundreds = ((lanes * 10486) >> 20) & 0x0000007F0000007FULL;
  lanes = hundreds | ((lanes - hundreds * 100) << 16);
  const std::uint64_t tens = ((lanes * 103) >> 10) & 0x000F000F000F000FULL;
  return tens | ((lanes - tens * 10) << 8);
}

// The magnitude of a number in units of its last decimal place, rounded.
struct ScaledMagnitude {
  std::uint64_t units;
  bool negative;
};

// A normal number (its integer bit set: not zero, not a denormal, infinity
// or NaN) as significand * 2^-shift, the integer bit on top of the
// significand.
struct BinaryForm {
  std::uint64_t significand;
  int shift;
  bool negative;
};

// An extended value's form, read from its bits; false when it is not normal.
[[gnu::always_inline]] inline bool FormOf(long double value, BinaryForm& out) {
  std::uint16_t sign_exponent = 0;
  std::memcpy(&out.significand, &value, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  out.shift = 16383 + 63 - (sign_exponent & 0x7FFF);
  out.negative = (sign_exponent & 0x8000) != 0;
  return (out.significand >> 63) != 0 && (sign_exponent & 0x7FFF) != 0;
}

// A double's form, read from its own bits rather than from its extended
// value, which would have to go through memory: the 52 fraction bits under
// the implicit integer bit, moved to the top.
[[gnu::always_inline]] inline bool FormOf(double value, BinaryForm& out) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int field = static_cast<int>((bits >> 52) & 0x7FF);
  out.significand = ((bits << 11) | (std::uint64_t{1} << 63));
  out.shift = 1023 + 63 - field;
  out.negative = (bits >> 63) != 0;
  return field != 0 && field != 0x7FF;
}

// |value| * 10^decimals rounded half up, when value is below 2^63 and the
// result is below the limit; otherwise false. With value = M * 2^-s, twice
// the scaled value truncated is floor(M * 10^d / 2^(s-1)); one more, halved,
// rounds a set half bit up, exactly as on the integer path.
[[gnu::always_inline]] inline bool Round(const BinaryForm& value, int decimals, ScaledMagnitude& out) {
  if (value.shift < 1 || value.shift > 127) return false;
  const U128 halves = (U128{value.significand} * kPow10[decimals]) >> (value.shift - 1);
  if (halves >= 2 * kLimit[decimals] - 1) return false;
  out.units = (static_cast<std::uint64_t>(halves) + 1) >> 1;
  out.negative = value.negative;
  return true;
}

// The text of the rounded magnitude with its point and sign, right-aligned
// in the bytes of a word with blanks before it; `length` is the text's, the
// sign included. A sign that does not fit (a text of eight characters and a
// "-") is left to the caller.
[[gnu::always_inline]] inline std::uint64_t Text(const ScaledMagnitude& m, int decimals, int& length) {
  const std::uint64_t digits = EightDigits(static_cast<std::uint32_t>(m.units));
  const int leading_zeros = std::countr_zero(digits) / 8;  // 8 for a zero
  length = std::max(kTextBytes - leading_zeros, decimals + 1);
  std::uint64_t text = digits | (kEachByte * '0');
  if (decimals > 0) {
    const PointLayout& layout = kPointLayouts[static_cast<std::size_t>(decimals)];
    text = ((text >> 8) & layout.integer_digits) | layout.point | (text & layout.decimal_digits);
    ++length;
  }
  const std::uint64_t blanks = kLowBytes[static_cast<std::size_t>(kTextBytes - length)];
  text = (text & ~blanks) | ((kEachByte * ' ') & blanks);
  if (m.negative) {
    if (length < kTextBytes) {
      const int at = 8 * (kTextBytes - 1 - length);
      text = (text & ~(std::uint64_t{0xFF} << at)) | (std::uint64_t{'-'} << at);
    }
    ++length;
  }
  return text;
}

// Writes the field at `out` and returns its end. The word goes where its
// last byte ends the field; a field narrower than the word takes only the
// word's last bytes, which hold the whole text.
[[gnu::always_inline]] inline char* Put(char* out, const ScaledMagnitude& m, int width, int decimals) {
  int length = 0;
  const std::uint64_t text = Text(m, decimals, length);
  const int field = std::max(width, length);
  std::memset(out, ' ', kBlankBlock);
  if (field > kBlankBlock) std::memset(out, ' ', static_cast<std::size_t>(field));
  if (field >= kTextBytes) {
    std::memcpy(out + field - kTextBytes, &text, kTextBytes);
    if (length > kTextBytes) out[field - length] = '-';
  } else {
    const std::uint64_t tail = text >> (8 * (kTextBytes - field));
    std::memcpy(out, &tail, kTextBytes);
  }
  return out + field;
}

// Fields of width 8 with a constant count of decimals (1 to 6), two in a
// vector: the first field's text in the low eight bytes, the second's in
// the high, first character in the lowest byte; the text is Put's for a
// number that is not negative and rounds below 10^(7 - decimals), as
// nearly every field of a result row. A field is taken in two steps: its
// scaled magnitude (NarrowHalves), which the value's exponent alone can
// refuse, then the text of two such magnitudes at once (NarrowPair), which
// also tells whether they fit the word.
//
// With value = M * 2^-s and t = s - 1, Round's halves are
// floor(M * 10^d / 2^t). Here 10^d comes scaled by 2^k, the least power of
// two that takes it to 2 * 10^7 or more, and the product's high word alone
// is shifted: floor(floor(M * 10^d * 2^k / 2^64) / 2^(t + k - 64)) is the
// same number whenever t + k - 64 >= 0. For t below 64 - k the halves reach
// 10^d * 2^k, so the text would not fit in any case. The high word stays
// below 10^d * 2^k < 2^26, so that any shift beyond 25 leaves 0, the halves
// of zero, of denormals and of every magnitude far below the last decimal.
template <int Decimals>
inline constexpr int kNarrowScaleBits = [] {
  static_assert(Decimals >= 1 && Decimals <= kMaxDecimals);
  int bits = 0;
  while ((kPow10[Decimals] << bits) < 2 * kLimit[Decimals]) ++bits;
  return bits;
}();
template <int Decimals>
inline constexpr std::uint64_t kNarrowFactor = kPow10[Decimals] << kNarrowScaleBits<Decimals>;
static_assert(kNarrowFactor<1> < (std::uint64_t{1} << 26) && kNarrowFactor<6> < (std::uint64_t{1} << 26));

// The field's halves, in the low 64-bit lane of a vector, from the value's
// significand and the shift t + k - 64, a constant less the exponent field:
// false when that shift is negative, as the sign (the bit above the
// exponent field), infinities and NaNs make it too. The significand is
// taken as it is, its integer bit set or not, as the integer path takes
// it. The high word is shifted in the vector, where a count beyond 63
// leaves 0 (a count in a general register would be taken modulo 64).
template <int Decimals>
[[gnu::always_inline]] inline __m128i NarrowShifted(std::uint64_t significand, int shift) {
  const auto high = static_cast<std::uint64_t>((U128{significand} * kNarrowFactor<Decimals>) >> 64);
  return _mm_srl_epi64(_mm_cvtsi64_si128(static_cast<long long>(high)), _mm_cvtsi32_si128(shift));
}
template <int Decimals>
[[gnu::always_inline]] inline bool NarrowHalves(long double value, __m128i& halves) {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;
  std::memcpy(&significand, &value, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  const int shift = 16383 + 63 - 1 + kNarrowScaleBits<Decimals> - 64 - sign_exponent;
  if (shift < 0) return false;
  halves = NarrowShifted<Decimals>(significand, shift);
  return true;
}
// A double's significand is its 52 fraction bits under the implicit integer
// bit, moved to the top; a denormal's (exponent field 0) is not, but its
// shift is far beyond 63.
template <int Decimals>
[[gnu::always_inline]] inline bool NarrowHalves(double value, __m128i& halves) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int shift = 1023 + 63 - 1 + kNarrowScaleBits<Decimals> - 64 - static_cast<int>(bits >> 52);
  if (shift < 0) return false;
  halves = NarrowShifted<Decimals>((bits << 11) | (std::uint64_t{1} << 63), shift);
  return true;
}

// A multiplier the compiler takes as it stands: GCC turns a product of
// 16-bit lanes by a constant into several shifts and additions, which cost
// more than the one multiplication.
[[gnu::always_inline]] inline __m128i Multiplier(__m128i lanes) {
  __asm__("" : "+x"(lanes));
  return lanes;
}

// The eight decimal digits of each 64-bit lane's number below 10^8, as
// EightDigits gives them: n * 0xD1B71759 >> 45 is n / 10000, which splits
// it into 32-bit lanes of four digits; v * 5243 >> 19 is v / 100 for
// v < 10^4, which splits those into 16-bit lanes of two; t * 6554 >> 16 is
// t / 10 for t < 100, and (t << 8) - (t / 10) * 2559 is t / 10 in the low
// byte and t % 10 in the high one.
[[gnu::always_inline]] inline __m128i EightDigitsTwice(__m128i n) {
  const __m128i high = _mm_srli_epi64(_mm_mul_epu32(n, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
  const __m128i low = _mm_sub_epi32(n, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
  const __m128i fours = _mm_or_si128(high, _mm_slli_epi64(low, 32));
  const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(fours, _mm_set1_epi16(5243)), 3);
  const __m128i twos = _mm_or_si128(
      hundreds, _mm_slli_epi32(_mm_sub_epi16(fours, _mm_mullo_epi16(hundreds, Multiplier(_mm_set1_epi16(100)))), 16));
  const __m128i tens = _mm_mulhi_epu16(twos, _mm_set1_epi16(6554));
  return _mm_sub_epi16(_mm_slli_epi16(twos, 8), _mm_mullo_epi16(tens, Multiplier(_mm_set1_epi16(2559))));
}

// Two lanes' constant words, the first field's low.
[[gnu::always_inline]] inline __m128i LaneWords(std::uint64_t first, std::uint64_t second) {
  return _mm_set_epi64x(static_cast<long long>(second), static_cast<long long>(first));
}

// The texts of two fields from their halves (NarrowHalves); the lanes of
// `over` where a rounded magnitude reaches 10^(7 - decimals), whose text
// would not fit the word, are set, and the others are left as they are. In
// the word of eight digits the integer digits move one byte to the front
// (the top digit, a zero below the limit, drops out) and the point follows
// them (kPointLayouts); the integer digits' leading zeros, all but the last
// integer digit's, become blanks ('0' ^ 0x10 is ' '): the bits below the
// lowest set bit of the moved integer digits, or of the last one's place,
// are (x - 1) & ~x, and bit 4 of each of their bytes turns a '0' into a
// blank.
template <int DecimalsA, int DecimalsB>
[[gnu::always_inline]] inline __m128i NarrowPair(__m128i halves_a, __m128i halves_b, __m128i& over) {
  static_assert(kLimit[DecimalsA] == kLimit[DecimalsB]);
  constexpr PointLayout kA = kPointLayouts[DecimalsA];
  constexpr PointLayout kB = kPointLayouts[DecimalsB];
  constexpr int kLimitMinusOne = static_cast<int>(kLimit[DecimalsA] - 1);
  const __m128i halves = _mm_unpacklo_epi64(halves_a, halves_b);
  // Rounded half up; below 2^25, the comparison of 32-bit lanes sees the
  // whole of it.
  const __m128i units = _mm_srli_epi64(_mm_add_epi64(halves, _mm_set1_epi64x(1)), 1);
  over = _mm_or_si128(over, _mm_cmpgt_epi32(units, _mm_set_epi32(0, kLimitMinusOne, 0, kLimitMinusOne)));
  const __m128i digits = EightDigitsTwice(units);
  const __m128i integer_digits =
      _mm_and_si128(_mm_srli_epi64(digits, 8), LaneWords(kA.integer_digits, kB.integer_digits));
  const __m128i marked =
      _mm_or_si128(integer_digits, LaneWords(std::uint64_t{1} << (8 * (kTextBytes - 2 - DecimalsA)),
                                             std::uint64_t{1} << (8 * (kTextBytes - 2 - DecimalsB))));
  const __m128i below = _mm_andnot_si128(marked, _mm_add_epi64(marked, _mm_set1_epi64x(-1)));
  const __m128i blanks = _mm_and_si128(below, _mm_set1_epi8(0x10));
  const __m128i zeros_and_points = LaneWords(((kEachByte * '0') & (kA.integer_digits | kA.decimal_digits)) | kA.point,
                                             ((kEachByte * '0') & (kB.integer_digits | kB.decimal_digits)) | kB.point);
  const __m128i decimal_digits = _mm_and_si128(digits, LaneWords(kA.decimal_digits, kB.decimal_digits));
  return _mm_xor_si128(_mm_or_si128(_mm_or_si128(integer_digits, decimal_digits), zeros_and_points), blanks);
}

// Whether every field that NarrowPair laid out with this `over` (zero at
// first) fits its word.
[[gnu::always_inline]] inline bool NarrowFit(__m128i over) { return _mm_movemask_epi8(over) == 0; }

}  // namespace fixed_short

// The fixed-point field written at `out`, returning its end, when the
// rounded digits come exactly from integer arithmetic (see WriteWideFixed);
// otherwise nullptr, with nothing written. `out` needs room for
// max(width, kMaxExactFieldLength) characters.
// A double (every 6-byte real is one) takes its digits from its own bits.
template <typename Real>
[[gnu::always_inline]] inline char* WriteExactFixed(char* out, Real value, int width, int decimals) {
  static_assert(std::is_same_v<Real, long double> || std::is_same_v<Real, double>);
  fixed_short::BinaryForm form{};
  if (fixed_short::ScaledMagnitude m{}; decimals >= 0 && decimals <= fixed_short::kMaxDecimals &&
                                        fixed_short::FormOf(value, form) && fixed_short::Round(form, decimals, m)) {
    return fixed_short::Put(out, m, width, decimals);
  }
  return WriteWideFixed(out, value, width, decimals);
}

// The field of any number through its general text, which takes several KB:
// out of line, so that the fields of the integer path never use the room.
template <class Sink>
[[gnu::noinline]] void WriteGeneralFixed(Sink& sink, long double value, int width, int decimals) {
  const FixedText text(value, decimals);
  const auto length = static_cast<long>(text.Length());
  if (width > length) sink.Repeat(' ', static_cast<int>(width - length));
  sink.Put(text.Digits());
  if (text.TrailingZeros() > 0) sink.Repeat('0', text.TrailingZeros());
}

// Emits the field through `sink`, which offers Put(std::string_view) and
// Repeat(char, int count). A field of the integer path is laid out in a
// small buffer first.
template <class Sink>
void WriteFixed(Sink& sink, long double value, int width, int decimals) {
  constexpr int kSmallField = 64;
  static_assert(kSmallField >= kMaxExactFieldLength);
  if (width <= kSmallField) {
    char field[kSmallField];
    if (const char* end = WriteExactFixed(field, value, width, decimals)) {
      sink.Put(std::string_view(field, static_cast<std::size_t>(end - field)));
      return;
    }
  }
  WriteGeneralFixed(sink, value, width, decimals);
}

inline constexpr int kScientificWidth = 23;

// Writes the 23 characters of the scientific form into `out`.
void FormatScientific(long double value, char (&out)[kScientificWidth]);

}  // namespace rt
