// A writer of JSON text for results that scripts read: keys in the order
// they are written, two blanks of indentation, numbers in the shortest form
// that reads back to the same double (std::to_chars: the same bytes on every
// platform, whatever the locale or the rounding mode), and strings as UTF-8
// with the characters JSON requires escaped. A number that is not finite is
// written as null: JSON has no NaN or infinity.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rt {

// The shortest text that reads back to `value` ("0.1", "1e+20", "-0"), or
// "null" when it is not finite.
std::string JsonNumber(double value);
// The same text appended to `out`, for writers of many numbers.
void AppendJsonNumber(std::string& out, double value);

class JsonWriter {
 public:
  // An object or array; `inline_items` keeps its items on one line (for short
  // arrays of numbers).
  JsonWriter& BeginObject(bool inline_items = false) { return Open('{', inline_items); }
  JsonWriter& EndObject() { return Close('}'); }
  JsonWriter& BeginArray(bool inline_items = false) { return Open('[', inline_items); }
  JsonWriter& EndArray() { return Close(']'); }

  // The key of the next member of the object being written.
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view text);
  JsonWriter& Number(double value);
  JsonWriter& Integer(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  // The text so far, with a line end after the outermost value.
  std::string Text() const { return out_ + "\n"; }

 private:
  static constexpr int kMaxDepth = 16;
  JsonWriter& Open(char bracket, bool inline_items);
  JsonWriter& Close(char bracket);
  // Separator and indentation before an item of the current container.
  void BeforeItem();
  void Quoted(std::string_view text);

  std::string out_;
  int depth_ = 0;
  bool first_[kMaxDepth] = {};
  bool inline_[kMaxDepth] = {};
  bool after_key_ = false;
};

}  // namespace rt
