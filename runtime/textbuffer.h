// TextBuffer: text collected in a fixed buffer of N bytes, kept inline (no
// heap), for lines and blocks on their way out and for short messages. A NUL
// always follows the text, so that it can be handed to the system as it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace rt {

template <std::size_t N>
class TextBuffer {
 public:
  static constexpr std::size_t kCapacity = N;

  constexpr TextBuffer() = default;
  constexpr explicit TextBuffer(std::string_view text) { Append(text); }

  constexpr std::string_view View() const { return {text_, size_}; }
  constexpr const char* CStr() const { return text_; }
  constexpr bool IsEmpty() const { return size_ == 0; }
  constexpr std::size_t Room() const { return N - size_; }

  // Appends as much of `text` as fits; the rest is cut off. A null C string
  // appends nothing.
  constexpr TextBuffer& Append(std::string_view text) {
    const std::size_t n = std::min(text.size(), Room());
    std::copy_n(text.data(), n, text_ + size_);
    Grow(n);
    return *this;
  }
  constexpr TextBuffer& Append(const char* text) { return Append(std::string_view(text != nullptr ? text : "")); }
  constexpr TextBuffer& Append(char c) { return Append(std::string_view(&c, 1)); }

  // Replaces the text when `text` fits whole; otherwise returns false and
  // keeps the text as it was.
  constexpr bool Assign(std::string_view text) {
    if (text.size() > N) return false;
    Clear();
    Append(text);
    return true;
  }

  constexpr void Clear() {
    size_ = 0;
    text_[0] = '\0';
  }

  // Writing in place: at most Room() bytes at End(), then Grow by their count.
  // The NUL's place follows those bytes, so a function that writes a NUL
  // after its text may be given Room() + 1 bytes.
  constexpr char* End() { return text_ + size_; }
  constexpr void Grow(std::size_t n) {
    size_ += n;
    text_[size_] = '\0';
  }

 private:
  char text_[N + 1] = {};
  std::size_t size_ = 0;
};

}  // namespace rt
