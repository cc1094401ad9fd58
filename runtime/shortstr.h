// ShortStr: the counted string of both programs and of the string library.
// A length byte (0..255) and that many single-byte characters in code page
// 866, kept inline: no heap. Positions count from 1; comparison is byte by
// byte. Every assignment and concatenation keeps at most 255 characters and
// cuts the rest on the right.
#pragma once

#include <algorithm>
#include <compare>
#include <cstdint>
#include <string_view>

#include "runtime/cp866.h"

namespace rt {

class ShortStr {
 public:
  static constexpr int kCapacity = 255;

  constexpr ShortStr() = default;
  constexpr ShortStr(std::string_view text) { Assign(text); }                 // NOLINT: implicit by design
  constexpr ShortStr(const char* text) : ShortStr(std::string_view(text)) {}  // NOLINT
  template <std::size_t N>
  constexpr ShortStr(const cp866::Text<N>& text)  // NOLINT
      : ShortStr(std::string_view(text.bytes, text.size)) {}

  constexpr int Length() const { return length_; }
  constexpr bool IsEmpty() const { return length_ == 0; }
  constexpr std::string_view View() const { return {data_, length_}; }

  // The character at 1-based position `pos` (1 <= pos <= Length()).
  constexpr char At(int pos) const { return data_[pos - 1]; }
  constexpr unsigned char ByteAt(int pos) const { return static_cast<unsigned char>(data_[pos - 1]); }
  constexpr void Set(int pos, char c) { data_[pos - 1] = c; }

  constexpr void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), kCapacity));
    std::copy_n(text.data(), length_, data_);
  }

  // Appends as much of `text` as fits.
  constexpr ShortStr& Append(std::string_view text) {
    const std::size_t room = static_cast<std::size_t>(kCapacity - length_);
    const std::size_t n = std::min(text.size(), room);
    std::copy_n(text.data(), n, data_ + length_);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  constexpr ShortStr& Append(char c) { return Append(std::string_view(&c, 1)); }
  constexpr ShortStr& Prepend(char c) {
    if (length_ == kCapacity) return *this;
    std::copy_backward(data_, data_ + length_, data_ + length_ + 1);
    data_[0] = c;
    ++length_;
    return *this;
  }
  constexpr ShortStr& operator+=(const ShortStr& other) { return Append(other.View()); }

  // The substring from position `start` with at most `count` characters: a
  // start below 1 counts as 1, a start beyond the end gives the empty string,
  // a negative count counts as 0.
  constexpr ShortStr Sub(int start, int count) const {
    if (start < 1) start = 1;
    if (start > length_ || count <= 0) return {};
    const int n = std::min(count, length_ - start + 1);
    return ShortStr(std::string_view(data_ + start - 1, static_cast<std::size_t>(n)));
  }

  // Position (1-based) of the first occurrence of `c`, 0 when absent.
  constexpr int Find(char c) const {
    for (int i = 0; i < length_; ++i)
      if (data_[i] == c) return i + 1;
    return 0;
  }

  friend constexpr ShortStr operator+(ShortStr a, const ShortStr& b) { return a += b; }
  friend constexpr bool operator==(const ShortStr& a, const ShortStr& b) { return a.View() == b.View(); }
  friend constexpr std::strong_ordering operator<=>(const ShortStr& a, const ShortStr& b) {
    const int n = std::min(a.length_, b.length_);
    for (int i = 0; i < n; ++i) {
      const auto x = static_cast<unsigned char>(a.data_[i]);
      const auto y = static_cast<unsigned char>(b.data_[i]);
      if (x != y) return x <=> y;
    }
    return a.length_ <=> b.length_;
  }

 private:
  std::uint8_t length_ = 0;
  char data_[kCapacity]{};
};

static_assert(sizeof(ShortStr) == 256);

// A code page 866 string from a UTF-8 literal, converted at compile time:
//   constexpr ShortStr kGreeting = Cp866("Инициализация программы");
template <std::size_t N>
consteval cp866::Text<N> Cp866(const char (&utf8)[N]) {
  return cp866::FromUtf8(utf8);
}

}  // namespace rt
