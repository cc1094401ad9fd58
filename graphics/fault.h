// Reports of the library's own troubles go to standard error; they never
// change what is drawn, the program's results or its exit code.
//
// The library keeps clear of the heap and of the C++ runtime library (so a
// program that draws into memory starts as fast as one that does not draw):
// texts are put together in fixed buffers.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace graph {

// A short text in a fixed buffer; what does not fit is cut off.
class Message {
 public:
  static constexpr std::size_t kCapacity = 1024;

  Message() = default;
  explicit Message(std::string_view text) { Append(text); }
  Message& Append(std::string_view text) {
    const std::size_t n = text.size() < kCapacity - size_ ? text.size() : kCapacity - size_;
    std::memcpy(text_ + size_, text.data(), n);
    size_ += n;
    text_[size_] = '\0';
    return *this;
  }
  Message& Append(const char* text) { return Append(std::string_view(text != nullptr ? text : "")); }
  void Clear() { size_ = 0, text_[0] = '\0'; }
  std::string_view View() const { return {text_, size_}; }
  const char* CStr() const { return text_; }
  bool IsEmpty() const { return size_ == 0; }

 private:
  char text_[kCapacity + 1] = {};
  std::size_t size_ = 0;
};

// A file path kept for later use; longer paths than the system takes are
// refused.
class FilePath {
 public:
  static constexpr std::size_t kCapacity = 4096;
  bool Assign(std::string_view path) {
    if (path.size() >= kCapacity) return false;
    std::memcpy(path_, path.data(), path.size());
    path_[path.size()] = '\0';
    size_ = path.size();
    return true;
  }
  void Clear() { size_ = 0, path_[0] = '\0'; }
  const char* CStr() const { return path_; }
  std::string_view View() const { return {path_, size_}; }
  bool IsEmpty() const { return size_ == 0; }

 private:
  char path_[kCapacity] = {};
  std::size_t size_ = 0;
};

// Writes "graph: cannot write <what> <path>: <why>" and a line end.
void ReportFileFault(std::string_view what, std::string_view path, std::string_view why);

// Writes "graph: <message>" and a line end.
void ReportNotice(std::string_view message);

}  // namespace graph
