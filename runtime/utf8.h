// UTF-8, the encoding of the terminal, of the drawing trace and of the
// programs' source texts: one encoder and one decoder for all of them.
#pragma once

#include <cstddef>
#include <string_view>

namespace rt::utf8 {

inline constexpr std::size_t kMaxLength = 4;  // bytes of the longest character

// Writes the UTF-8 form of the code point `u` (at most U+10FFFF) to `out`,
// which must have room for it; returns its length, 1 to kMaxLength bytes.
constexpr std::size_t Encode(char32_t u, char* out) {
  const auto byte = [](char32_t bits) { return static_cast<char>(bits); };
  if (u < 0x80) {
    out[0] = byte(u);
    return 1;
  }
  if (u < 0x800) {
    out[0] = byte(0xC0 | (u >> 6));
    out[1] = byte(0x80 | (u & 0x3F));
    return 2;
  }
  if (u < 0x10000) {
    out[0] = byte(0xE0 | (u >> 12));
    out[1] = byte(0x80 | ((u >> 6) & 0x3F));
    out[2] = byte(0x80 | (u & 0x3F));
    return 3;
  }
  out[0] = byte(0xF0 | (u >> 18));
  out[1] = byte(0x80 | ((u >> 12) & 0x3F));
  out[2] = byte(0x80 | ((u >> 6) & 0x3F));
  out[3] = byte(0x80 | (u & 0x3F));
  return 4;
}

struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;  // the bytes it takes; 0 when the bytes are no character
};

// The character that starts at byte `at` of `text`. A byte that cannot start
// a character, a continuation byte missing or the text ending within the
// character give length 0.
constexpr Decoded Decode(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t u = 0;
  if (lead < 0x80) {
    return {lead, 1};
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    u = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    u = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    u = lead & 0x07u;
  } else {
    return {};
  }
  if (text.size() - at < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return {};
    u = u << 6 | (next & 0x3Fu);
  }
  return {u, length};
}

}  // namespace rt::utf8
