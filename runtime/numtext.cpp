#include "runtime/numtext.h"

#include <bit>
#include <cfenv>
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

// Writes the decimal digits of n right-aligned ending at `end`; returns the
// start of the digits.
char* PutDigits(U128 n, char* end) {
  while (n >> 64) {
    // Peel off 19 digits at a time while the number needs more than 64 bits.
    const U128 q = n / kPow10[19];
    auto low = static_cast<std::uint64_t>(n - q * kPow10[19]);
    for (int i = 0; i < 19; ++i) {
      *--end = static_cast<char>('0' + low % 10);
      low /= 10;
    }
    n = q;
  }
  auto v = static_cast<std::uint64_t>(n);
  do {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return end;
}

// floor(scaled / 2^shift + 1/2) for shift >= 1: the bit below the kept ones
// rounds the magnitude up.
template <typename Unsigned>
Unsigned ShiftRoundingHalfUp(Unsigned scaled, int shift) {
  constexpr int kBits = static_cast<int>(sizeof(Unsigned) * 8);
  if (shift < kBits) return (scaled >> shift) + ((scaled >> (shift - 1)) & 1u);
  if (shift == kBits) return scaled >> (kBits - 1);
  return 0;
}

// Runs glibc's exact conversion truncating toward zero, so that the digit
// after the last one kept is exact and can decide a half-up rounding.
template <class... Args>
int PrintTruncated(char* out, std::size_t size, const char* format, Args... args) {
  const int saved = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  const int n = std::snprintf(out, size, format, args...);
  std::fesetround(saved);
  return n;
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
  if (!TryExactInteger(value, decimals)) FormatWithLibc(value, decimals);
}

// The fast path: with value = M * 2^-s, the rounded result is
// floor(M * 10^d / 2^s + 1/2), computed exactly in 128-bit integers.
bool FixedText::TryExactInteger(long double value, int decimals) {
  if (decimals > 19) return false;
  std::uint64_t significand = 0;
  std::uint16_t sign_exponent = 0;
  std::memcpy(&significand, &value, 8);
  std::memcpy(&sign_exponent, reinterpret_cast<const char*>(&value) + 8, 2);
  const int exponent_field = sign_exponent & 0x7FFF;
  if (exponent_field == 0x7FFF) return false;  // infinities and NaNs
  const bool negative = value < 0.0L;
  U128 rounded = 0;
  if (significand != 0) {
    // Denormals have a zero exponent field but scale like field 1.
    int shift = 16383 + 63 - (exponent_field == 0 ? 1 : exponent_field);
    // Trailing zero bits carry nothing; without them the product usually
    // fits in 64 bits (a 6-byte real has at most 40 significant bits).
    const int zeros = std::countr_zero(significand);
    significand >>= zeros;
    shift -= zeros;
    if (shift <= 0) return false;  // an integer of 2^63 or more: the general path
    rounded = significand <= UINT64_MAX / kPow10[decimals]
                  ? ShiftRoundingHalfUp(significand * kPow10[decimals], shift)
                  : ShiftRoundingHalfUp(U128{significand} * kPow10[decimals], shift);
  }
  char digits[48];  // the 39 digits of the largest 128-bit number, with room to spare
  char* const end = digits + sizeof digits;
  char* begin = PutDigits(rounded, end);
  while (end - begin < decimals + 1) *--begin = '0';
  char* out = text_;
  if (negative) *out++ = '-';
  const std::ptrdiff_t integer_digits = (end - begin) - decimals;
  std::memcpy(out, begin, static_cast<std::size_t>(integer_digits));
  out += integer_digits;
  if (decimals > 0) {
    *out++ = '.';
    std::memcpy(out, begin + integer_digits, static_cast<std::size_t>(decimals));
    out += decimals;
  }
  length_ = static_cast<std::size_t>(out - text_);
  return true;
}

void FixedText::FormatWithLibc(long double value, int decimals) {
  // One digit more than asked, truncated; that digit decides the rounding.
  // A leading blank leaves room for a carry out of the top digit.
  if (value == 0.0L) value = 0.0L;  // a negative zero is not negative
  text_[0] = ' ';
  const int n = PrintTruncated(text_ + 1, sizeof text_ - 1, "%.*Lf", decimals + 1, value);
  char* begin = text_ + 1;
  char* end = begin + (n < 0 ? 0 : n);
  if (end > text_ + sizeof text_ - 1) end = text_ + sizeof text_ - 1;
  if (*begin != '-' && (*begin < '0' || *begin > '9')) {  // "inf", "nan"
    std::memmove(text_, begin, static_cast<std::size_t>(end - begin));
    length_ = static_cast<std::size_t>(end - begin);
    return;
  }
  const bool carry = DropLastDigitRoundingHalfUp(begin, end);
  if (decimals == 0) --end;  // the point glibc wrote before the extra digit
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
  // 16 significant digits truncated: "d.ddddddddddddddde+XX".
  char buf[64];  // the longest, "-d.<15 digits>e-4951", takes 24 characters
  const int n = PrintTruncated(buf, sizeof buf, "%.15Le", value);
  std::memset(out, ' ', kScientificWidth);
  if (n <= 0 || n >= static_cast<int>(sizeof buf)) return;
  const char* p = buf;
  out[0] = ' ';
  if (*p == '-') {
    out[0] = '-';
    ++p;
  }
  if (*p < '0' || *p > '9') {  // infinities and NaNs: shown as glibc names them
    std::memcpy(out + 1, p, std::strlen(p) < 22 ? std::strlen(p) : 22);
    return;
  }
  char mantissa[18];  // "d.ddddddddddddddd"
  std::memcpy(mantissa, p, 17);
  char* end = mantissa + 17;
  int exponent = std::atoi(p + 18);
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
