// libFuzzer target: feeds arbitrary bytes to the readers, `split`, `transl`
// and their neighbours, and checks what must hold for every input.
//
// Input layout (missing bytes count as 0):
//   byte 0, 1   split flags, low byte first (also the padl width)
//   byte 2      length of s
//   byte 3      length of sep / from
//   then        s, sep / from, and the rest as `to`
// The whole input (its first 255 bytes) is also read as a number text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "tekstr/tekstr.h"
#include "testsupport/fuzz_check.h"

namespace {

using rt::Real6;
using rt::ShortStr;

// The cast matters where char is signed: byte 233 would be -23 there and count as blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// substr cuts the count to what s holds, so a prefix longer than s gives a shorter view and
// compares unequal.
bool StartsWith(const ShortStr& s, const ShortStr& prefix) {
  return s.View().substr(0, static_cast<std::size_t>(prefix.Length())) == prefix.View();
}
// The lengths are compared first: a negative difference would become a huge position, and substr
// would throw.
bool EndsWith(const ShortStr& s, const ShortStr& suffix) {
  return s.Length() >= suffix.Length() &&
         s.View().substr(static_cast<std::size_t>(s.Length() - suffix.Length())) == suffix.View();
}

template <class... Args>
ShortStr Printed(const char* format, Args... args) {
  // The longest text printed here is three spaces and "-2147483648", 14 characters, so nothing is
  // cut.
  char buf[32];
  std::snprintf(buf, sizeof buf, format, args...);
  return ShortStr(buf);
}

void CheckIntegerReaders(const ShortStr& text) {
  const std::uint16_t w = tekstr::valw(text);
  // vali is signed and valw is not, so the cast compares the same 16 bits: -1 and 65535 agree.
  CHECK(w == static_cast<std::uint16_t>(tekstr::vali(tekstr::alltrim(text))));
  if (text.Length() < ShortStr::kCapacity) {
    ShortStr spaced = text;
    spaced.Append(' ');
    CHECK(tekstr::vali(spaced) == 0);  // a trailing space is never read
    CHECK(tekstr::valw(spaced) == w);  // but valw trims it away
  }
}

// Writes a 32-bit value the ways an integer text may be written and reads it back.
void CheckIntegerRoundTrip(std::uint32_t bits) {
  const auto low = static_cast<std::uint16_t>(bits);
  const auto value = static_cast<std::int32_t>(bits);
  // All four texts stand for the same 32 bits. For 0xFFFFFFFF they are "-1" with and without
  // spaces, "$FFFFFFFF" and "+$ffffffff"; valw reads each as 65535 and vali as -1.
  const ShortStr texts[] = {
      Printed("%d", value),
      Printed("   %d", value),
      Printed("$%X", bits),
      Printed("+$%08x", bits),
  };
  for (const ShortStr& t : texts) {
    CHECK(tekstr::valw(t) == low);
    CHECK(tekstr::vali(t) == static_cast<std::int16_t>(low));
  }
  // A minus before hexadecimal digits negates in two's complement without a range check: "-$1"
  // gives 0xFFFFFFFF, so -1. Subtracting from 0u stays defined for 0x80000000 too.
  CHECK(tekstr::vali(Printed("-$%X", bits)) == static_cast<std::int16_t>(0u - bits));
  CHECK(tekstr::valr(Printed("%d", value)).Value() == static_cast<long double>(value));
  CHECK(tekstr::valr(Printed("$%X", bits)).IsZero());  // no hexadecimal reals
}

void CheckRealReader(const ShortStr& text) {
  const long double x = tekstr::valr(text).Value();
  // These hold for unreadable and out-of-range texts as well, since valr gives zero for both.
  CHECK(std::isfinite(x));
  CHECK(std::fabs(x) <= Real6::Largest().Value());
  if (text.Length() < ShortStr::kCapacity) {
    ShortStr spaced = text;
    spaced.Append(' ');
    // Only leading spaces are skipped. A trailing one leaves the text not fully read, so even a
    // valid number gives zero.
    CHECK(tekstr::valr(spaced).IsZero());
    spaced = text;
    spaced.Prepend(' ');
    CHECK(tekstr::valr(spaced).Value() == x);
  }
  // A decimal text read as a real agrees with the C library's exact reading
  // to within the 6-byte real's precision.
  if (x != 0.0L && text.Find('$') == 0) {
    // strtold needs a terminating zero, which a ShortStr's view does not promise, hence the copy
    // with one byte to spare.
    char buf[ShortStr::kCapacity + 1];
    std::memcpy(buf, text.View().data(), static_cast<std::size_t>(text.Length()));
    buf[text.Length()] = '\0';
    char* end = nullptr;
    const long double reference = std::strtold(buf, &end);
    // Whatever valr reads as a nonzero number, the C library must also accept to its last
    // character.
    CHECK(end == buf + text.Length());
    CHECK(std::fabs(x - reference) <= std::fabs(reference) * 0x1p-38L);
  }
}

void CheckTrimming(const ShortStr& text) {
  const ShortStr l = tekstr::ltrim(text);
  const ShortStr r = tekstr::rtrim(text);
  const ShortStr a = tekstr::alltrim(text);
  CHECK(EndsWith(text, l) && StartsWith(text, r));
  // The test for an empty string comes first because an all-blank text trims to nothing and has no
  // first character.
  CHECK(l.IsEmpty() || !IsBlank(l.At(1)));
  CHECK(r.IsEmpty() || !IsBlank(r.At(r.Length())));
  CHECK(tekstr::alltrim(a) == a && tekstr::ltrim(r) == a);
  CHECK(tekstr::empty(text) == a.IsEmpty());
  const ShortStr u = tekstr::upper(text);
  CHECK(u.Length() == text.Length());
  for (const char c : u.View()) CHECK(!(c >= 'a' && c <= 'z'));
}

void CheckTranslation(const ShortStr& s, const ShortStr& from, const ShortStr& to) {
  const ShortStr t = tekstr::transl(s, from, to);
  CHECK(t.Length() <= s.Length());
  int kept = 0;
  // A character not in `from` stays, one with a partner in `to` is replaced, and one beyond the
  // end of `to` is dropped. With from "abc" and to "x", "abd" becomes "xd", so two are counted.
  for (const char c : s.View()) {
    const int k = from.Find(c);
    if (k == 0 || k <= to.Length()) ++kept;
  }
  CHECK(t.Length() == kept);
  CHECK(tekstr::transl(s, from, from) == s);
  CHECK(tekstr::transl(s, "", to) == s);
}

void CheckSplit(const ShortStr& s, const ShortStr& sep, std::uint16_t flags) {
  // Marker texts show whether split wrote to its outputs: when it finds nothing, both must be left
  // as they were.
  const ShortStr kHeadBefore = "head before";
  const ShortStr kTailBefore = "tail before";
  ShortStr head = kHeadBefore;
  ShortStr tail = kTailBefore;
  const bool found = tekstr::split(s, sep, flags, head, tail);
  const bool char_set = (flags & tekstr::kSplitCharSet) != 0;
  if (!found) {
    CHECK(head == kHeadBefore && tail == kTailBefore);
    if (char_set) {
      for (const char c : sep.View()) CHECK(s.Find(c) == 0);
    } else {
      // An empty separator text is never found by split, whereas string_view would find it at 0,
      // so that case is accepted first.
      CHECK(sep.IsEmpty() || s.View().find(sep.View()) == std::string_view::npos);
    }
    return;
  }
  CHECK(StartsWith(s, head) && EndsWith(s, tail));
  const bool head_with_sep = (flags & tekstr::kSplitHeadWithSep) != 0;
  // The separator's position, counted from 1, is worked out from the head alone: the head ends on
  // it or just before it.
  const int p = head_with_sep ? head.Length() : head.Length() + 1;
  CHECK(p >= 1 && p <= s.Length());
  // The tail begins one past tail_start. For "a, b" split at ",", p is 2: the tail is " b" with
  // kSplitTailAtNext and "b" without it. A separator at the very end gives an empty tail, not a
  // negative length.
  const int tail_start = (flags & tekstr::kSplitTailAtNext) != 0 ? p : p + 1;
  CHECK(tail.Length() == (s.Length() > tail_start ? s.Length() - tail_start : 0));
  if (char_set) {
    CHECK(sep.Find(s.At(p)) != 0);
    const bool earliest = (flags & tekstr::kSplitFirstOfSet) != 0;
    for (const char c : sep.View()) {
      const int q = s.Find(c);
      // Each separator character found in s puts a bound on p. For "a;b,c" and the set ",;" the
      // positions are 4 and 2, so p is 2 with kSplitFirstOfSet and 4 without.
      if (q != 0) CHECK(earliest ? q >= p : q <= p);
    }
  } else {
    CHECK(s.View().find(sep.View()) == static_cast<std::size_t>(p - 1));
  }
}

void CheckCutting(const ShortStr& s, std::int16_t n, char fill) {
  const int expected = n <= 0 ? 0 : (n > ShortStr::kCapacity ? ShortStr::kCapacity : n);
  const ShortStr padded = tekstr::padl(s, n, fill);
  CHECK(padded.Length() == expected);
  // A string wider than the field keeps its head instead: "abcdef" in width 4 gives "abcd", which
  // is no ending of s.
  if (s.Length() <= expected) CHECK(EndsWith(padded, s));
  // Unlike padl, left and right never lengthen: asking 9 characters of a 3-character string gives
  // 3.
  const int cut = n <= 0 ? 0 : (n < s.Length() ? n : s.Length());
  CHECK(tekstr::left(s, n).Length() == cut && StartsWith(s, tekstr::left(s, n)));
  CHECK(tekstr::right(s, n).Length() == cut && EndsWith(s, tekstr::right(s, n)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto byte = [&](std::size_t i) -> std::uint8_t { return i < size ? data[i] : 0; };
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const ShortStr whole(bytes);
  CheckIntegerReaders(whole);
  CheckRealReader(whole);
  CheckTrimming(whole);
  // The bytes are widened before shifting, since a byte of 128 or more moved up 24 bits would not
  // fit a signed int.
  CheckIntegerRoundTrip(static_cast<std::uint32_t>(byte(0)) | static_cast<std::uint32_t>(byte(1)) << 8 |
                        static_cast<std::uint32_t>(byte(2)) << 16 | static_cast<std::uint32_t>(byte(3)) << 24);

  const auto flags = static_cast<std::uint16_t>(byte(0) | byte(1) << 8);
  // substr throws when it starts past the end, so inputs shorter than the four header bytes get an
  // empty rest.
  std::string_view rest = size > 4 ? bytes.substr(4) : std::string_view();
  // Each call consumes what it returns, so s must be taken before sep, and `to` gets what is left.
  // A length byte of 200 with 10 bytes left takes those 10.
  const auto take = [&rest](std::size_t n) {
    const std::string_view part = rest.substr(0, n < rest.size() ? n : rest.size());
    rest.remove_prefix(part.size());
    return ShortStr(part);
  };
  const ShortStr s = take(byte(2));
  const ShortStr sep = take(byte(3));
  const ShortStr to(rest);

  CheckIntegerReaders(s);
  CheckRealReader(s);
  CheckSplit(s, sep, flags);
  CheckTranslation(s, sep, to);
  // The flag bits serve again as a signed width, so 0xFFFF tests a width of -1, and the length
  // byte of sep doubles as the fill character.
  CheckCutting(s, static_cast<std::int16_t>(flags), static_cast<char>(byte(3)));
  return 0;
}
