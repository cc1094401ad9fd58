// TEK_STR 1.3: small stateless functions over counted strings.
//
// Every function takes its strings as read-only arguments and gives back a
// new value; none keeps state, reads or writes anything outside its
// arguments, or reports an error. An unreadable number is 0 (0.0 for
// `valr`). Results never exceed the 255 characters of a ShortStr.
//
// A blank is any character of code 0 to 32: space, tab, CR, LF, NUL and the
// other control characters. Codes 33 to 255 (127 and 255 included) never are.
#pragma once

#include <cstdint>

#include "runtime/real6.h"
#include "runtime/shortstr.h"

namespace tekstr {

using rt::Real6;
using rt::ShortStr;

// --- Trimming and padding -------------------------------------------------

// s without its leading blanks.
ShortStr ltrim(const ShortStr& s);
// s without its trailing blanks.
ShortStr rtrim(const ShortStr& s);
// s without blanks at either end.
ShortStr alltrim(const ShortStr& s);
// True when s holds nothing but blanks (the empty string included).
bool empty(const ShortStr& s);
// s cut on the right or filled on the left with c to exactly n characters;
// empty for n <= 0. An n above 255 counts as 255, the longest ShortStr.
ShortStr padl(const ShortStr& s, std::int16_t n, char c);

// --- Translation, cutting and splitting -----------------------------------

// s with each character found in `from` replaced by the character at the
// same position in `to`, or removed when `to` is shorter than that. The
// first occurrence in `from` decides. Never longer than s.
ShortStr transl(const ShortStr& s, const ShortStr& from, const ShortStr& to);
// The first n characters of s (all of s for n >= its length, none for n <= 0).
ShortStr left(const ShortStr& s, std::int16_t n);
// The last n characters of s (all of s for n >= its length, none for n <= 0).
ShortStr right(const ShortStr& s, std::int16_t n);

// Flag bits of `split`; they combine by addition. Every other bit, the value
// 1 included, is ignored.
inline constexpr std::uint16_t kSplitTailAtNext = 2;    // the tail begins right after the split position
inline constexpr std::uint16_t kSplitCharSet = 4;       // sep is a set of single characters
inline constexpr std::uint16_t kSplitFirstOfSet = 8;    // with kSplitCharSet: the earliest one wins
inline constexpr std::uint16_t kSplitHeadWithSep = 16;  // the head ends with the split position

// Looks for the split position p of sep in s and cuts s around it.
//  - sep as a whole string (no kSplitCharSet): p is where its first
//    occurrence begins.
//  - kSplitCharSet: p is the latest of the first occurrences of sep's
//    characters; with kSplitFirstOfSet the earliest. Characters that do not
//    occur in s are passed over.
// The head is s up to p - 1 (up to p with kSplitHeadWithSep); the tail is s
// from p + 2 to the end (from p + 1 with kSplitTailAtNext), whatever the
// length of sep.
// Returns false when there is no split position (sep empty or not found);
// head and tail are then left as they were. Otherwise writes both and
// returns true.
bool split(const ShortStr& s, const ShortStr& sep, std::uint16_t flags, ShortStr& head, ShortStr& tail);

// --- Numeric conversion ---------------------------------------------------
//
// Integer texts: spaces (code 32 only), an optional sign, then either "$" and
// hexadecimal digits or decimal digits, and nothing after them. The text is
// read into a 32-bit signed value (hexadecimal must fit 32 bits and a minus
// negates it; decimal must lie in -2147483648..2147483647), whose low 16 bits
// are the result.

// alltrim of s read as an integer; the low 16 bits unsigned ("-2" is 65534).
std::uint16_t valw(const ShortStr& s);
// s read as an integer, untrimmed; the low 16 bits signed ("40000" is -25536).
std::int16_t vali(const ShortStr& s);
// s read as a real, untrimmed: spaces, an optional sign, digits with an
// optional point and fraction, an optional exponent "E"/"e" written as an
// integer text from -4998 to 4998, and nothing after. The digits are read as
// one exact integer, rounded once to extended precision (to nearest, ties to
// even) and scaled by ten to the power (exponent - fraction digits) in
// extended precision, then rounded to the nearest Real6 ("0.1" gives
// 0.1000000000000227). A value too large for a Real6 is unreadable; one
// below its smallest magnitude is 0.0.
Real6 valr(const ShortStr& s);
// The same reading, saying whether the text is a number. On kNumber `value`
// holds what valr gives; otherwise it is left as it was and valr gives 0.0.
enum class RealReading : std::uint8_t {
  kNumber,
  kNotANumber,  // not in the form above (NaN and infinity included)
  kOutOfRange,  // a number, but too large for a Real6 or with an exponent beyond ±4998
};
RealReading readr(const ShortStr& s, Real6& value);

// --- Upper case and number to text ----------------------------------------

// s with the letters a-z made capitals; every other character unchanged.
ShortStr upper(const ShortStr& s);
// x in fixed point with `decimals` digits after the point (no point for 0),
// rounded half up on its exact value, right-aligned in `width` characters and
// never cut to the width; a negative value that rounds to zero keeps its "-".
// Negative decimals give the 23-character scientific form right-aligned in
// width. A text longer than 255 characters keeps its first 255.
ShortStr strr(Real6 x, std::int16_t width, std::int16_t decimals);

}  // namespace tekstr
