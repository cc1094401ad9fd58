// What the fuzz targets of the readers share: an input handed out in
// pieces, the check of a message's characters, and where a message's line
// lies in the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datafile/datafile.h"
#include "testsupport/fuzz_check.h"

namespace datafile::fuzz {

// The input handed out at most `chunk` bytes at a time.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string_view text, std::size_t chunk) : text_(text), chunk_(chunk) {}
  std::size_t Read(char* buffer, std::size_t size, int&) override {
    CHECK(size > 0 && size <= kBufferSize);
    std::size_t n = text_.size() - at_;
    if (n > size) n = size;
    if (n > chunk_) n = chunk_;
    for (std::size_t k = 0; k < n; ++k) buffer[k] = text_[at_ + k];  // every byte of the room may be written
    at_ += n;
    return n;
  }
  std::size_t Delivered() const { return at_; }

 private:
  std::string_view text_;
  std::size_t chunk_;
  std::size_t at_ = 0;
};

// Strict UTF-8 without control characters (C0, DEL, C1).
inline bool IsPrintableUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) return false;
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t n = 0;
    char32_t u = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      n = 2;
      u = b & 0x1Fu;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3;
      u = b & 0x0Fu;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4;
      u = b & 0x07u;
    } else {
      return false;
    }
    if (s.size() - i < n) return false;
    for (std::size_t k = 1; k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      u = u << 6 | (c & 0x3Fu);
    }
    constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (u < kSmallest[n] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF) || (u >= 0x80 && u <= 0x9F)) return false;
    i += n;
  }
  return true;
}

// The line number after "name:", or 0 when the message names no line.
inline std::uint64_t LineOf(std::string_view message, std::string_view name) {
  if (!message.starts_with(name) || message.size() <= name.size() || message[name.size()] != ':') return 0;
  std::uint64_t line = 0;
  std::size_t i = name.size() + 1;
  for (; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i) {
    line = line * 10 + static_cast<std::uint64_t>(message[i] - '0');
  }
  return i < message.size() && message[i] == ':' ? line : 0;
}

// Where line `line` (from 1) starts in `text`.
inline std::size_t StartOfLine(std::string_view text, std::uint64_t line) {
  std::size_t at = 0;
  for (std::uint64_t k = 1; k < line; ++k) {
    const std::size_t lf = text.find('\n', at);
    CHECK(lf != std::string_view::npos);
    at = lf + 1;
  }
  return at;
}

}  // namespace datafile::fuzz
