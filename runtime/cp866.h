// Code page 866, the character set of every text the programs hold: ASCII in
// the lower half, Cyrillic letters and box-drawing characters in the upper.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "runtime/utf8.h"

namespace rt::cp866 {

// Unicode code points of the characters 128..255.
inline constexpr char16_t kUpperHalf[128] = {
    // 0x80: А..П
    0x0410,
    0x0411,
    0x0412,
    0x0413,
    0x0414,
    0x0415,
    0x0416,
    0x0417,
    0x0418,
    0x0419,
    0x041A,
    0x041B,
    0x041C,
    0x041D,
    0x041E,
    0x041F,
    // 0x90: Р..Я
    0x0420,
    0x0421,
    0x0422,
    0x0423,
    0x0424,
    0x0425,
    0x0426,
    0x0427,
    0x0428,
    0x0429,
    0x042A,
    0x042B,
    0x042C,
    0x042D,
    0x042E,
    0x042F,
    // 0xA0: а..п
    0x0430,
    0x0431,
    0x0432,
    0x0433,
    0x0434,
    0x0435,
    0x0436,
    0x0437,
    0x0438,
    0x0439,
    0x043A,
    0x043B,
    0x043C,
    0x043D,
    0x043E,
    0x043F,
    // 0xB0: shades and box drawing
    0x2591,
    0x2592,
    0x2593,
    0x2502,
    0x2524,
    0x2561,
    0x2562,
    0x2556,
    0x2555,
    0x2563,
    0x2551,
    0x2557,
    0x255D,
    0x255C,
    0x255B,
    0x2510,
    // 0xC0
    0x2514,
    0x2534,
    0x252C,
    0x251C,
    0x2500,
    0x253C,
    0x255E,
    0x255F,
    0x255A,
    0x2554,
    0x2569,
    0x2566,
    0x2560,
    0x2550,
    0x256C,
    0x2567,
    // 0xD0
    0x2568,
    0x2564,
    0x2565,
    0x2559,
    0x2558,
    0x2552,
    0x2553,
    0x256B,
    0x256A,
    0x2518,
    0x250C,
    0x2588,
    0x2584,
    0x258C,
    0x2590,
    0x2580,
    // 0xE0: р..я
    0x0440,
    0x0441,
    0x0442,
    0x0443,
    0x0444,
    0x0445,
    0x0446,
    0x0447,
    0x0448,
    0x0449,
    0x044A,
    0x044B,
    0x044C,
    0x044D,
    0x044E,
    0x044F,
    // 0xF0: Ё ё Є є Ї ї Ў ў ° ∙ · √ № ¤ ■ no-break space
    0x0401,
    0x0451,
    0x0404,
    0x0454,
    0x0407,
    0x0457,
    0x040E,
    0x045E,
    0x00B0,
    0x2219,
    0x00B7,
    0x221A,
    0x2116,
    0x00A4,
    0x25A0,
    0x00A0,
};

constexpr char32_t ToUnicode(unsigned char c) { return c < 0x80 ? char32_t{c} : char32_t{kUpperHalf[c - 0x80]}; }

// The code page 866 byte of a code point, or -1 when the code page has none.
constexpr int FromUnicode(char32_t u) {
  if (u < 0x80) return static_cast<int>(u);
  for (int i = 0; i < 128; ++i)
    if (kUpperHalf[i] == u) return 0x80 + i;
  return -1;
}

// The UTF-8 form of one code page 866 character takes 1 to 3 bytes.
inline constexpr std::size_t kUtf8MaxLength = 3;

// Writes the UTF-8 form of one code page 866 character; returns its length.
// `out` must have room for kUtf8MaxLength bytes.
constexpr std::size_t EncodeUtf8(unsigned char c, char* out) { return utf8::Encode(ToUnicode(c), out); }

// A UTF-8 source literal turned into code page 866 bytes at compile time, so
// that the programs' Russian texts can be written readably in the source.
// A character outside the code page does not compile.
template <std::size_t N>
struct Text {
  char bytes[N]{};
  std::size_t size = 0;
};

template <std::size_t N>
consteval Text<N> FromUtf8(const char (&source)[N]) {
  Text<N> out;
  const std::string_view text(source, N - 1);  // the last byte is the terminating NUL
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::Decode(text, i);
    if (d.length == 0) throw "malformed UTF-8";
    const int c = FromUnicode(d.code_point);
    if (c < 0) throw "character outside code page 866";
    out.bytes[out.size++] = static_cast<char>(c);
    i += d.length;
  }
  return out;
}

}  // namespace rt::cp866
