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

#include <cstddef>
#include <string_view>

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

// The fast path of the fixed-point writer: the field written at `out`,
// returning its end, when the rounded digits come exactly from integer
// arithmetic (decimals up to 19 and a magnitude below 2^64, which covers
// every number the programs write); otherwise nullptr, with nothing written.
// `out` needs room for max(width, kMaxExactFieldLength) characters.
char* WriteExactFixed(char* out, long double value, int width, int decimals);

// Emits the field through `sink`, which offers Put(std::string_view) and
// Repeat(char, int count).
template <class Sink>
void WriteFixed(Sink& sink, long double value, int width, int decimals) {
  const FixedText text(value, decimals);
  const auto length = static_cast<long>(text.Length());
  if (width > length) sink.Repeat(' ', static_cast<int>(width - length));
  sink.Put(text.Digits());
  if (text.TrailingZeros() > 0) sink.Repeat('0', text.TrailingZeros());
}

inline constexpr int kScientificWidth = 23;

// Writes the 23 characters of the scientific form into `out`.
void FormatScientific(long double value, char (&out)[kScientificWidth]);

}  // namespace rt
