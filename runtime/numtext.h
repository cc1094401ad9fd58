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

// The eight decimal digits of each of two numbers below 10^8, as
// EightDigits gives them, from one pass of 16-bit lanes. Each number splits
// into two halves of four digits (n * 0xD1B71759 >> 45 is n / 10000 for
// n < 10^8); each half, times four, goes into four lanes, where one high
// product by 8389, 5243, 13108 or 32768 and one by 2^7, 2^11, 2^13 or 2^15
// divide it by 1000, 100, 10 or 1 (its leading one to four digits); a lane
// less ten times the lane before it is its last digit.
[[gnu::always_inline]] inline void EightDigitsPair(std::uint32_t a, std::uint32_t b, std::uint64_t& digits_a,
                                                   std::uint64_t& digits_b) {
  const __m128i n = _mm_set_epi64x(b, a);
  const __m128i high = _mm_srli_epi64(_mm_mul_epu32(n, _mm_set1_epi32(static_cast<int>(0xD1B71759u))), 45);
  const __m128i low = _mm_sub_epi32(n, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
  // 16-bit lanes: a's high and low half, two zeros, b's high and low half,
  // two zeros; each times four.
  const __m128i halves = _mm_slli_epi64(_mm_or_si128(high, _mm_slli_epi64(low, 16)), 2);
  const __m128i a_lanes = _mm_unpacklo_epi32(_mm_shufflelo_epi16(halves, 0x50), _mm_shufflelo_epi16(halves, 0x50));
  const __m128i b_lanes = _mm_unpackhi_epi32(_mm_shufflehi_epi16(halves, 0x50), _mm_shufflehi_epi16(halves, 0x50));
  const __m128i divide = _mm_set_epi16(-32768, 13108, 5243, 8389, -32768, 13108, 5243, 8389);
  const __m128i shift = _mm_set_epi16(-32768, 1 << 13, 1 << 11, 1 << 7, -32768, 1 << 13, 1 << 11, 1 << 7);
  const __m128i ten = _mm_set1_epi16(10);
  const __m128i a_leading = _mm_mulhi_epu16(_mm_mulhi_epu16(a_lanes, divide), shift);
  const __m128i b_leading = _mm_mulhi_epu16(_mm_mulhi_epu16(b_lanes, divide), shift);
  const __m128i a_digits = _mm_sub_epi16(a_leading, _mm_slli_epi64(_mm_mullo_epi16(a_leading, ten), 16));
  const __m128i b_digits = _mm_sub_epi16(b_leading, _mm_slli_epi64(_mm_mullo_epi16(b_leading, ten), 16));
  const __m128i bytes = _mm_packus_epi16(a_digits, b_digits);
  digits_a = static_cast<std::uint64_t>(_mm_cvtsi128_si64(bytes));
  digits_b = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(bytes, bytes)));
}

// The field of width 8 of a number with a constant count of decimals (1 to
// 6) from its eight rounded digits (EightDigits' bytes) as the bytes of a
// word, first character in the lowest byte, for a magnitude below
// 10^(7 - Decimals): Put's text for such a number, without its variable
// layout: the point and the blanks before the integer digits go in by
// constant masks.
template <int Decimals>
[[gnu::always_inline]] inline std::uint64_t NarrowText(std::uint64_t digits) {
  static_assert(Decimals >= 1 && Decimals <= kMaxDecimals);
  constexpr int kIntegerBytes = kTextBytes - 1 - Decimals;  // after the move
  constexpr std::uint64_t kLastIntegerDigit = std::uint64_t{1} << (8 * (kIntegerBytes - 1));
  constexpr PointLayout kLayout = kPointLayouts[Decimals];
  const std::uint64_t text = digits | (kEachByte * '0');
  // The integer digits' leading zeros, all but the last integer digit, are
  // blanks ('0' ^ 0x10 is ' '); the lowest set bit of the moved integer
  // digits, or of the last one's place, ends them.
  const std::uint64_t integer_digits = (digits >> 8) & kLayout.integer_digits;
  const int first = std::countr_zero(integer_digits | kLastIntegerDigit);
  const std::uint64_t blanks = (std::uint64_t{1} << (first & ~7)) - 1;
  return (((text >> 8) & kLayout.integer_digits) | kLayout.point | (text & kLayout.decimal_digits)) ^
         (blanks & (kEachByte * 0x10));
}

// The rounded magnitude of a field of width 8 with a constant count of
// decimals: true when the number is normal and not negative and its rounded
// text fits the eight characters, as nearly every field of a result row;
// otherwise false, with units of no meaning. Round's arithmetic without its
// branches: the sign and an exponent field of zero or all ones put the
// shift out of its range, which one unsigned comparison tests, and the
// product is shifted in any case.
template <int Decimals>
[[gnu::always_inline]] inline bool NarrowUnits(long double value, std::uint32_t& units) {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;
  std::memcpy(&significand, &value, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  const int shift = 16383 + 63 - 1 - sign_exponent;  // Round's shift less one
  const U128 halves = (U128{significand} * kPow10[Decimals]) >> (shift & 127);
  units = static_cast<std::uint32_t>((static_cast<std::uint64_t>(halves) + 1) >> 1);
  return (static_cast<unsigned>(shift) <= 126) & (static_cast<std::int64_t>(significand) < 0) &
         (halves < 2 * kLimit[Decimals] - 1);
}
template <int Decimals>
[[gnu::always_inline]] inline bool NarrowUnits(double value, std::uint32_t& units) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const int shift = 1023 + 63 - 1 - static_cast<int>(bits >> 52);  // the sign bit above the exponent field
  const U128 halves = (U128{(bits << 11) | (std::uint64_t{1} << 63)} * kPow10[Decimals]) >> (shift & 127);
  units = static_cast<std::uint32_t>((static_cast<std::uint64_t>(halves) + 1) >> 1);
  return (static_cast<unsigned>(shift) <= 126) & (halves < 2 * kLimit[Decimals] - 1);
}

// Two fields of width 8 as NarrowText's words: true when both fit (see
// NarrowUnits); otherwise false, and the words are no text.
template <int DecimalsA, int DecimalsB, typename RealA, typename RealB>
[[gnu::always_inline]] inline bool NarrowWords(RealA a, RealB b, std::uint64_t& word_a, std::uint64_t& word_b) {
  std::uint32_t units_a = 0;
  std::uint32_t units_b = 0;
  // Both fields are converted whatever the first gives.
  const bool fits_a = NarrowUnits<DecimalsA>(a, units_a);
  const bool fits_b = NarrowUnits<DecimalsB>(b, units_b);
  const bool fits = fits_a && fits_b;
  std::uint64_t digits_a = 0;
  std::uint64_t digits_b = 0;
  EightDigitsPair(units_a, units_b, digits_a, digits_b);
  word_a = NarrowText<DecimalsA>(digits_a);
  word_b = NarrowText<DecimalsB>(digits_b);
  return fits;
}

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
