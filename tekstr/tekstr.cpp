#include "tekstr/tekstr.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "runtime/numtext.h"
#include "tekstr/power_of_ten.h"

namespace tekstr {
namespace {

constexpr int kMaxLength = ShortStr::kCapacity;

constexpr bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The first `n` characters of s; none for n <= 0.
ShortStr Head(const ShortStr& s, int n) { return s.Sub(1, n); }
// The last `n` characters of s; none for n <= 0.
ShortStr Tail(const ShortStr& s, int n) { return s.Sub(s.Length() - n + 1, n); }

// Position where the first occurrence of `text` begins in s; 0 when it does
// not occur or is empty.
int FindText(const ShortStr& s, const ShortStr& text) {
  const int n = text.Length();
  if (n == 0) return 0;
  for (int p = 1; p + n - 1 <= s.Length(); ++p) {
    if (std::string_view(s.View().data() + (p - 1), static_cast<std::size_t>(n)) == text.View()) {
      return p;
    }
  }
  return 0;
}

// --- Number reading ---------------------------------------------------------

// An optional sign and an integer, "$" and hexadecimal digits or decimal
// digits, read from `text` at `i`; `i` is left behind the last digit. False
// when no digit follows or the value does not fit 32 bits.
bool ReadSignedInteger(std::string_view text, std::size_t& i, std::int32_t& value) {
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hexadecimal = i < text.size() && text[i] == '$';
  if (hexadecimal) ++i;
  const std::size_t first_digit = i;
  if (hexadecimal) {
    std::uint32_t bits = 0;
    for (; i < text.size() && HexDigit(text[i]) >= 0; ++i) {
      if ((bits >> 28) != 0) return false;  // a set bit would be shifted out
      bits = (bits << 4) | static_cast<std::uint32_t>(HexDigit(text[i]));
    }
    if (i == first_digit) return false;
    if (negative) bits = 0u - bits;  // two's complement, no range check
    value = static_cast<std::int32_t>(bits);
    return true;
  }
  std::uint64_t magnitude = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (magnitude > 2147483648u) return false;
  }
  if (i == first_digit) return false;
  if (!negative && magnitude > 2147483647u) return false;
  const auto signed_magnitude = static_cast<std::int64_t>(magnitude);
  value = static_cast<std::int32_t>(negative ? -signed_magnitude : signed_magnitude);
  return true;
}

std::size_t SkipSpaces(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  return i;
}

// The 32-bit value of an integer text; 0 when unreadable.
std::int32_t ReadInteger(std::string_view text) {
  std::size_t i = SkipSpaces(text);
  if (i == text.size()) return 0;
  std::int32_t value = 0;
  if (!ReadSignedInteger(text, i, value) || i != text.size()) return 0;
  return value;
}

constexpr std::int32_t kMaxExponent = 4998;

// The largest power of ten below the extended range's top, 1.19e4932.
constexpr int kMaxPowerOfTen = 4932;

// x * 2^e, for an e that keeps the product a normal extended number: exact,
// since only the exponent changes. 2^e is built from its bits (significand
// 1, biased exponent), which keeps the maths library out of the programs.
long double TimesPowerOfTwo(long double x, int e) {
  constexpr int kExponentBias = 16383;
  const std::uint64_t significand = std::uint64_t{1} << 63;
  const auto sign_exponent = static_cast<std::uint16_t>(kExponentBias + e);
  long double power = 0.0L;
  std::memcpy(&power, &significand, sizeof significand);
  std::memcpy(reinterpret_cast<char*>(&power) + sizeof significand, &sign_exponent, sizeof sign_exponent);
  return x * power;
}

// A non-negative integer of up to 32 * kLimbs bits, held exactly in
// fixed storage, least significant 32-bit limb first.
template <int kLimbs>
class ExactInteger {
  static_assert(kLimbs >= 2);

 public:
  explicit ExactInteger(std::uint32_t value) {
    limb_[0] = value;
    used_ = value != 0 ? 1 : 0;
  }

  // The integer becomes integer * factor + addend. The caller keeps the
  // result within the capacity.
  void MultiplyAdd(std::uint32_t factor, std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (int i = 0; i < used_; ++i) {
      const std::uint64_t t = std::uint64_t{limb_[i]} * factor + carry;
      limb_[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    if (carry != 0) limb_[used_++] = static_cast<std::uint32_t>(carry);
  }

  // integer * 2^binary_exponent in extended precision: the integer is
  // rounded once to the 64-bit significand, to nearest with ties to even.
  long double Scaled(int binary_exponent) const {
    if (used_ <= 2) {  // at most 64 bits: exact (limbs beyond used_ are 0)
      const std::uint64_t low = limb_[0] | std::uint64_t{limb_[1]} << 32;
      return TimesPowerOfTwo(static_cast<long double>(low), binary_exponent);
    }
    const int bits = (used_ - 1) * 32 + static_cast<int>(std::bit_width(limb_[used_ - 1]));
    int shift = bits - 64;  // at least 1: three limbs hold more than 64 bits
    std::uint64_t significand = 0;
    for (int b = bits - 1; b >= shift; --b) significand = (significand << 1) | Bit(b);
    const bool round_bit = Bit(shift - 1) != 0;
    bool sticky = false;  // any set bit below the round bit
    for (int b = shift - 2; b >= 0 && !sticky; --b) sticky = Bit(b) != 0;
    if (round_bit && (sticky || (significand & 1u) != 0)) {
      ++significand;
      if (significand == 0) {  // carried out of the top: 2^64
        significand = std::uint64_t{1} << 63;
        ++shift;
      }
    }
    return TimesPowerOfTwo(static_cast<long double>(significand), shift + binary_exponent);
  }

 private:
  std::uint64_t Bit(int b) const { return (limb_[b / 32] >> (b % 32)) & 1u; }

  std::uint32_t limb_[kLimbs] = {};
  int used_ = 0;
};

// The digits of a real text read as one exact integer: at most 255 digits,
// below 10^255, with log2(10) < 3.322 bits per digit.
using DigitInteger = ExactInteger<kMaxLength * 3322 / 1000 / 32 + 1>;

}  // namespace

namespace detail {

// 10^k = 5^k * 2^k. Up to 10^27 the value is exact in the 64-bit
// significand. Beyond, 5^k is formed exactly as a multiword integer and
// rounded once to 64 bits, to nearest with ties to even.
long double PowerOfTen(int k) {
  if (k <= 0) return 1.0L;
  if (k > kMaxPowerOfTen) return std::numeric_limits<long double>::infinity();
  if (k <= 27) {
    long double p = 1.0L;
    for (int i = 0; i < k; ++i) p *= 10.0L;
    return p;
  }
  constexpr std::uint32_t kPow5[14] = {1,     5,      25,      125,     625,      3125,      15625,
                                       78125, 390625, 1953125, 9765625, 48828125, 244140625, 1220703125};
  ExactInteger<360> power(1);  // 5^4932 has 11452 bits
  for (int remaining = k; remaining > 0;) {
    const int step = std::min(remaining, 13);
    remaining -= step;
    power.MultiplyAdd(kPow5[step], 0);
  }
  return power.Scaled(k);
}

}  // namespace detail

// --- Trimming and padding ---------------------------------------------------

ShortStr ltrim(const ShortStr& s) {
  int i = 1;
  while (i <= s.Length() && IsBlank(s.At(i))) ++i;
  return s.Sub(i, s.Length() - i + 1);
}

ShortStr rtrim(const ShortStr& s) {
  int k = s.Length();
  while (k > 0 && IsBlank(s.At(k))) --k;
  return Head(s, k);
}

ShortStr alltrim(const ShortStr& s) { return ltrim(rtrim(s)); }

bool empty(const ShortStr& s) { return alltrim(s).IsEmpty(); }

ShortStr padl(const ShortStr& s, std::int16_t n, char c) {
  const int width = std::min<int>(n, kMaxLength);
  if (width <= 0) return {};
  const ShortStr kept = Head(s, width);
  ShortStr out;
  for (int i = kept.Length(); i < width; ++i) out.Append(c);
  out.Append(kept.View());
  return out;
}

// --- Translation, cutting and splitting -------------------------------------

ShortStr transl(const ShortStr& s, const ShortStr& from, const ShortStr& to) {
  ShortStr out;
  for (const char ch : s.View()) {
    const int k = from.Find(ch);
    if (k == 0) {
      out.Append(ch);
    } else if (k <= to.Length()) {
      out.Append(to.At(k));
    }
  }
  return out;
}

ShortStr left(const ShortStr& s, std::int16_t n) { return Head(s, n); }

ShortStr right(const ShortStr& s, std::int16_t n) { return Tail(s, n); }

bool split(const ShortStr& s, const ShortStr& sep, std::uint16_t flags, ShortStr& head, ShortStr& tail) {
  int p = 0;
  if ((flags & kSplitCharSet) != 0) {
    const bool earliest = (flags & kSplitFirstOfSet) != 0;
    for (const char ch : sep.View()) {
      const int q = s.Find(ch);
      if (q == 0) continue;  // a separator character that s does not hold
      if (p == 0 || (earliest ? q < p : q > p)) p = q;
    }
  } else {
    p = FindText(s, sep);
  }
  if (p == 0) return false;
  const int tail_start = (flags & kSplitTailAtNext) != 0 ? p : p + 1;
  const int head_length = (flags & kSplitHeadWithSep) != 0 ? p : p - 1;
  // Both parts are cut before either output is written: the caller may pass
  // the same string for s and an output.
  const ShortStr new_head = Head(s, head_length);
  const ShortStr new_tail = Tail(s, s.Length() - tail_start);
  head = new_head;
  tail = new_tail;
  return true;
}

// --- Numeric conversion -----------------------------------------------------

std::uint16_t valw(const ShortStr& s) {
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(ReadInteger(alltrim(s).View())));
}

std::int16_t vali(const ShortStr& s) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(ReadInteger(s.View()))));
}

RealReading readr(const ShortStr& s, Real6& value_out) {
  const std::string_view text = s.View();
  std::size_t i = SkipSpaces(text);
  if (i == text.size()) return RealReading::kNotANumber;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  // Integer part and fraction as one exact integer.
  DigitInteger digits(0);
  int fraction_digits = 0;
  bool mantissa_seen = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    digits.MultiplyAdd(10, static_cast<std::uint32_t>(text[i] - '0'));
    mantissa_seen = true;
  }
  if (i < text.size() && text[i] == '.') {
    mantissa_seen = true;
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      digits.MultiplyAdd(10, static_cast<std::uint32_t>(text[i] - '0'));
      ++fraction_digits;
    }
  }
  if (!mantissa_seen) return RealReading::kNotANumber;
  std::int32_t exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (!ReadSignedInteger(text, i, exponent)) return RealReading::kNotANumber;
  }
  if (i != text.size()) return RealReading::kNotANumber;
  if (exponent < -kMaxExponent || exponent > kMaxExponent) return RealReading::kOutOfRange;

  // Rounded once to extended, then scaled.
  long double value = digits.Scaled(0);
  const int scale = exponent - fraction_digits;
  if (value != 0.0L) {
    if (scale > 0) {
      value *= detail::PowerOfTen(scale);
    } else if (scale < 0) {
      value /= detail::PowerOfTen(-scale);  // beyond the extended range: 0
    }
  }
  if (negative) value = -value;
  if (!std::isfinite(value)) return RealReading::kOutOfRange;               // overflows extended precision
  if (!Real6::TryStore(value, value_out)) return RealReading::kOutOfRange;  // beyond the largest Real6
  return RealReading::kNumber;
}

Real6 valr(const ShortStr& s) {
  Real6 value;
  return readr(s, value) == RealReading::kNumber ? value : Real6{};
}

// --- Upper case and number to text ------------------------------------------

ShortStr upper(const ShortStr& s) {
  ShortStr out = s;
  for (int i = 1; i <= out.Length(); ++i) {
    const char c = out.At(i);
    if (c >= 'a' && c <= 'z') out.Set(i, static_cast<char>(c - 'a' + 'A'));
  }
  return out;
}

namespace {

// Collects a number field into a ShortStr, keeping its first 255 characters.
class FieldSink {
 public:
  explicit FieldSink(ShortStr& out) : out_(out) {}
  void Put(std::string_view text) { out_.Append(text); }
  void Repeat(char c, int count) {
    for (int i = 0; i < count && out_.Length() < kMaxLength; ++i) out_.Append(c);
  }

 private:
  ShortStr& out_;
};

}  // namespace

ShortStr strr(Real6 x, std::int16_t width, std::int16_t decimals) {
  ShortStr out;
  FieldSink sink(out);
  const long double value = x.Value();
  if (decimals < 0) {
    char scientific[rt::kScientificWidth];
    rt::FormatScientific(value, scientific);
    sink.Repeat(' ', width - rt::kScientificWidth);
    sink.Put(std::string_view(scientific, rt::kScientificWidth));
  } else {
    rt::WriteFixed(sink, value, width, decimals);
  }
  return out;
}

}  // namespace tekstr
