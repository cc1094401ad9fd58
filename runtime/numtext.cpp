#include "runtime/numtext.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace rt {
namespace {

__extension__ typedef unsigned __int128 U128;

constexpr std::uint64_t kPow10[20] = {1ULL,
                                      10ULL,
                                      100ULL,
                                      1000ULL,
                                      10000ULL,
                                      100000ULL,
                                      1000000ULL,
                                      10000000ULL,
                                      100000000ULL,
                                      1000000000ULL,
                                      10000000000ULL,
                                      100000000000ULL,
                                      1000000000000ULL,
                                      10000000000000ULL,
                                      100000000000000ULL,
                                      1000000000000000ULL,
                                      10000000000000000ULL,
                                      100000000000000000ULL,
                                      1000000000000000000ULL,
                                      10000000000000000000ULL};

constexpr int kMaxExactDecimals = 19;  // 10^19 is the largest power of ten in 64 bits
constexpr int kBlankBlock = fixed_short::kBlankBlock;

// The number of decimal digits of n (1 for 0): log10(2) is about
// 1233 / 4096, which gives the count or one less.
int DigitCount(std::uint64_t n) {
  const int estimate = (static_cast<int>(std::bit_width(n | 1)) * 1233) >> 12;
  return estimate + (n >= kPow10[estimate] ? 1 : 0);
}
int DigitCount(U128 n) {
  if ((n >> 64) == 0) return DigitCount(static_cast<std::uint64_t>(n));
  int count = 0;
  for (; n != 0; n /= 10) ++count;
  return count;
}

// "00" to "99": two digits per division halve the chain of divisions.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the `count` lowest decimal digits of n (leading zeros included) so
// that they end at `end`; returns their start and leaves n with the digits
// above them.
template <typename Unsigned>
[[gnu::always_inline]] inline char* PutLowDigits(Unsigned& n, int count, char* end) {
  for (; count >= 2; count -= 2, n /= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * static_cast<int>(n % 100), 2);
  }
  if (count == 1) {
    *--end = static_cast<char>('0' + static_cast<int>(n % 10));
    n /= 10;
  }
  return end;
}

// Writes the `count` lowest decimal digits of n (leading zeros included) so
// that they end at `end`, with a point before the last `decimals` of them;
// returns the start.
template <typename Unsigned>
char* PutDigitsWithPoint(Unsigned n, int count, int decimals, char* end) {
  if (decimals > 0) {
    end = PutLowDigits(n, decimals, end);
    *--end = '.';
  }
  return PutLowDigits(n, count - decimals, end);
}

// floor(scaled / 2^shift + 1/2) for shift >= 1: the bit below the kept ones
// rounds the magnitude up. One shift keeps that bit, the last step adds it.
template <typename Unsigned>
Unsigned ShiftRoundingHalfUp(Unsigned scaled, int shift) {
  constexpr int kBits = static_cast<int>(sizeof(Unsigned) * 8);
  if (shift > kBits) return 0;
  const Unsigned with_half = scaled >> (shift - 1);
  return (with_half >> 1) + (with_half & 1u);
}

// A finite value as odd * 2^exponent (0 as 0 * 2^0): what the exact decimal
// expansion depends on.
struct BinaryForm {
  std::uint64_t odd = 0;
  int exponent = 0;
};
BinaryForm Decompose(long double value) {
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;
  std::memcpy(&significand, &value, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  if (significand == 0) return {};
  const int exponent_field = sign_exponent & 0x7FFF;
  // Denormals have a zero exponent field but scale like field 1.
  const int zeros = std::countr_zero(significand);
  return {significand >> zeros, (exponent_field == 0 ? 1 : exponent_field) - 16383 - 63 + zeros};
}

// The largest count of places after the point in an exact expansion: that of
// the smallest denormal, 2^-16445.
constexpr int kMaxFractionPlaces = 16383 + 63 - 1;
// The most significant digits of an exact expansion: those of odd * 5^16445
// (below 10^19.3 * 10^11494.6), with a digit to spare.
constexpr int kMaxSignificantDigits = 20 + 11495 + 1;

// Places after the point of the value's exact decimal expansion, which are
// as many as its binary expansion has: 0 for an integer.
int FractionPlaces(long double value) {
  const BinaryForm b = Decompose(value);
  return b.exponent < 0 ? -b.exponent : 0;
}

// At least as many significant digits as the exact decimal expansion has:
// odd * 2^e has at most 20 + e * log10(2) of them, odd * 2^-s (= odd * 5^s /
// 10^s) at most 20 + s * log10(5).
int SignificantDigitsBound(long double value) {
  const BinaryForm b = Decompose(value);
  constexpr std::int64_t kLog10Of2 = 30103, kLog10Of5 = 69898, kScale = 100000;  // rounded up
  const std::int64_t digits = b.exponent >= 0 ? b.exponent * kLog10Of2 / kScale : -b.exponent * kLog10Of5 / kScale;
  return 20 + 1 + static_cast<int>(digits);
}

// Prints the value with `precision` digits, as many as its exact decimal
// expansion has or more: then the C library rounds nothing, and neither its
// rounding nor the rounding mode it may or may not follow can change a
// digit. Returns the length, or -1.
int PrintExact(char* out, std::size_t size, const char* format, int precision, long double value) {
  const int n = std::snprintf(out, size, format, precision, value);
  return n >= 0 && static_cast<std::size_t>(n) < size ? n : -1;
}

// Rounds the digit string [begin, end) half up at its last digit and drops
// that digit. Characters that are not digits ('.', '-') are passed over.
// Returns true when the carry ran out of the top, in which case the caller
// puts a "1" in front of the first digit.
bool DropLastDigitRoundingHalfUp(char* begin, char*& end) {
  const bool up = end[-1] >= '5';
  --end;
  if (!up) return false;
  for (char* p = end; p != begin;) {
    --p;
    if (*p < '0' || *p > '9') continue;
    if (*p == '9') {
      *p = '0';
    } else {
      ++*p;
      return false;
    }
  }
  return true;
}

}  // namespace

FixedText::FixedText(long double value, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > kExactDecimals) {
    trailing_zeros_ = decimals - kExactDecimals;
    decimals = kExactDecimals;
  }
  if (const char* end = WriteExactFixed(text_, value, 0, decimals)) {
    length_ = static_cast<std::size_t>(end - text_);
  } else {
    FormatWithLibc(value, decimals);
  }
}

// With value = M * 2^-s, the rounded result is floor(M * 10^d / 2^s + 1/2),
// computed exactly in 128-bit integers.
char* WriteWideFixed(char* out, long double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  if (decimals > kMaxExactDecimals) return nullptr;
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;
  std::memcpy(&significand, &value, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  const int exponent_field = sign_exponent & 0x7FFF;
  if (exponent_field == 0x7FFF) return nullptr;  // infinities and NaNs
  // value < 0, read from the bits: a set sign on a non-zero value whose
  // integer bit agrees with its exponent (the coprocessor rejects the rest).
  const bool negative =
      (sign_exponent & 0x8000) != 0 && significand != 0 && (exponent_field == 0 || (significand >> 63) != 0);
  U128 rounded = 0;
  if (significand != 0) {
    // Denormals have a zero exponent field but scale like field 1.
    int shift = 16383 + 63 - (exponent_field == 0 ? 1 : exponent_field);
    // Trailing zero bits carry nothing; without them the product usually
    // fits in 64 bits (a 6-byte real has at most 40 significant bits).
    const int zeros = std::countr_zero(significand);
    significand >>= zeros;
    shift -= zeros;
    if (shift <= 0) {
      // An integer, exact as it stands; 2^64 and more take the general path.
      if (static_cast<int>(std::bit_width(significand)) - shift > 64) return nullptr;
      rounded = U128{significand << -shift} * kPow10[decimals];
    } else if (std::uint64_t product = 0; !__builtin_mul_overflow(significand, kPow10[decimals], &product)) {
      rounded = ShiftRoundingHalfUp(product, shift);
    } else {
      rounded = ShiftRoundingHalfUp(U128{significand} * kPow10[decimals], shift);
    }
  }
  // At least one integer digit; the field is written from its end.
  const int digits = std::max(DigitCount(rounded), decimals + 1);
  const int length = (negative ? 1 : 0) + digits + (decimals > 0 ? 1 : 0);
  const int padding = width - length;
  // The blanks first: a block of fixed size, which every caller has room
  // for, is a single store; the digits then overwrite what lies beyond the
  // blanks.
  std::memset(out, ' ', kBlankBlock);
  if (padding > kBlankBlock) std::memset(out, ' ', static_cast<std::size_t>(padding));
  char* const end = out + std::max(width, length);
  char* p = (rounded >> 64) == 0 ? PutDigitsWithPoint(static_cast<std::uint64_t>(rounded), digits, decimals, end)
                                 : PutDigitsWithPoint(rounded, digits, decimals, end);
  if (negative) *--p = '-';
  return end;
}

void FixedText::FormatWithLibc(long double value, int decimals) {
  // One digit more than asked, truncated: the exact expansion cut after it;
  // that digit decides the rounding. A leading blank leaves room for a carry
  // out of the top digit.
  if (value == 0.0L) value = 0.0L;  // a negative zero is not negative
  // A value with places beyond the digit that decides has fewer than 20
  // integer digits (below 2^63); one without them may have all 4933.
  char exact[1 + 19 + 1 + kMaxFractionPlaces + 1];
  const int places = std::max(decimals + 1, FractionPlaces(value));
  int n = PrintExact(exact, sizeof exact, "%.*Lf", places, value);
  if (const char* point =
          n < 0 ? nullptr : static_cast<const char*>(std::memchr(exact, '.', static_cast<std::size_t>(n))))
    n = static_cast<int>(point - exact) + 1 + decimals + 1;
  text_[0] = ' ';
  char* begin = text_ + 1;
  char* end = begin + std::clamp(n, 0, static_cast<int>(sizeof text_) - 1);
  std::memcpy(begin, exact, static_cast<std::size_t>(end - begin));
  if (*begin != '-' && (*begin < '0' || *begin > '9')) {  // "inf", "nan"
    std::memmove(text_, begin, static_cast<std::size_t>(end - begin));
    length_ = static_cast<std::size_t>(end - begin);
    return;
  }
  const bool carry = DropLastDigitRoundingHalfUp(begin, end);
  if (decimals == 0) --end;  // the point printed before the extra digit
  if (carry) {
    // "9.99" became "0.00": the number gains a leading 1 after its sign.
    char* first_digit = (*begin == '-') ? begin + 1 : begin;
    std::memmove(first_digit + 1, first_digit, static_cast<std::size_t>(end - first_digit));
    *first_digit = '1';
    ++end;
  }
  length_ = static_cast<std::size_t>(end - begin);
  std::memmove(text_, begin, length_);
}

void FormatScientific(long double value, char (&out)[kScientificWidth]) {
  // 16 significant digits truncated, "d.ddddddddddddddd", from the exact
  // expansion "d.ddd…de+XX".
  char buf[2 + kMaxSignificantDigits + 8];  // sign, point, digits, "e-4951"
  const int n = PrintExact(buf, sizeof buf, "%.*Le", std::max(15, SignificantDigitsBound(value)), value);
  std::memset(out, ' ', kScientificWidth);
  if (n <= 0) return;
  const char* p = buf;
  out[0] = ' ';
  if (*p == '-') {
    out[0] = '-';
    ++p;
  }
  if (*p < '0' || *p > '9') {  // infinities and NaNs: shown as the C library names them
    std::memcpy(out + 1, p, std::strlen(p) < 22 ? std::strlen(p) : 22);
    return;
  }
  char mantissa[18];  // "d.ddddddddddddddd"
  std::memcpy(mantissa, p, 17);
  char* end = mantissa + 17;
  int exponent = std::atoi(std::strchr(p, 'e') + 1);
  if (DropLastDigitRoundingHalfUp(mantissa, end)) {
    mantissa[0] = '1';  // 9.99…9 rounded up to 10.00…0, written as 1.00…0 E+1
    ++exponent;
  }
  std::memcpy(out + 1, mantissa, 16);
  out[17] = 'E';
  out[18] = exponent < 0 ? '-' : '+';
  int magnitude = exponent < 0 ? -exponent : exponent;
  for (int i = 22; i >= 19; --i) {
    out[i] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
}

}  // namespace rt
