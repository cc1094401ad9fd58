/*
 * Builds JSON text in one growing string as the calls come in. Every key, value and opening
 * bracket goes through BeforeItem first, which adds the comma, line break and indentation the
 * current container needs. Open and Close move depth_, the index of that container's flags. The
 * caller must pair each Begin with its End and give each key one value.
 */
#include "runtime/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace rt {

std::string JsonNumber(double value) {
  std::string text;
  AppendJsonNumber(text, value);
  return text;
}

void AppendJsonNumber(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buf[32];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, result.ptr);
}

JsonWriter& JsonWriter::Open(char bracket, bool inline_items) {
  BeforeItem();
  out_ += bracket;
  // Slot 0 stands for the text outside all containers, so 15 levels fit and a 16th aborts before
  // first_ and inline_ overrun.
  if (depth_ + 1 >= kMaxDepth) std::abort();  // the program's own structure, not outside input
  ++depth_;
  first_[depth_] = true;
  // Containers inside an inline one are inline too, or their line breaks would split its line.
  inline_[depth_] = inline_items || (depth_ > 1 && inline_[depth_ - 1]);
  return *this;
}

JsonWriter& JsonWriter::Close(char bracket) {
  // Read before depth_ drops, while it still indexes the container being closed; an empty one
  // closes at once, as [].
  const bool empty = first_[depth_];
  const bool on_one_line = inline_[depth_];
  --depth_;
  if (!empty && !on_one_line) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(2 * depth_), ' ');
  }
  out_ += bracket;
  return *this;
}

void JsonWriter::BeforeItem() {
  // The value stays on its key's line, and Key has already dealt with the comma.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!first_[depth_]) out_ += inline_[depth_] ? ", " : ",";
  if (!inline_[depth_]) {
    out_ += '\n';
    out_.append(static_cast<std::size_t>(2 * depth_), ' ');
  }
  first_[depth_] = false;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
  BeforeItem();
  Quoted(key);
  out_ += ": ";
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
  BeforeItem();
  Quoted(text);
  return *this;
}

JsonWriter& JsonWriter::Number(double value) {
  BeforeItem();
  AppendJsonNumber(out_, value);
  return *this;
}

JsonWriter& JsonWriter::Integer(std::int64_t value) {
  BeforeItem();
  char buf[24];
  const auto result = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, result.ptr);
  return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
  BeforeItem();
  out_ += value ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::Null() {
  BeforeItem();
  out_ += "null";
  return *this;
}

namespace {
// The length of the well-formed UTF-8 sequence at text[i], or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char c = byte(i);
  std::size_t n = 0;
  std::uint32_t code = 0;
  // C0 and C1 could begin only overlong pairs, so two-byte forms need no such check further down.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    code = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    code = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    code = c & 0x07u;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0u) != 0x80u) return 0;
    code = (code << 6) | (byte(i + k) & 0x3Fu);
  }
  // E0 80 80 gives 0 in three bytes, an overlong form; ED A0 80 gives D800, a surrogate.
  const bool overlong = (n == 3 && code < 0x800) || (n == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return 0;
  return n;
}
}  // namespace

void JsonWriter::Quoted(std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // A byte that begins no well-formed sequence becomes U+FFFD.
      if (const std::size_t n = Utf8Length(text, i); n != 0) {
        out_.append(text.substr(i, n));
        i += n;
      } else {
        out_ += "\\ufffd";
        ++i;
      }
      continue;
    }
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\r':
        out_ += "\\r";
        break;
      case '\t':
        out_ += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out_ += "\\u00";
          out_ += kHex[c >> 4];
          out_ += kHex[c & 15];
        } else {
          out_ += static_cast<char>(c);
        }
    }
    ++i;
  }
  out_ += '"';
}

}  // namespace rt
