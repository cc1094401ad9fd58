// How a message shows text from outside (an argument, a setting, a path):
// as it is, except that a control character, which could break the
// message's one line or reach the terminal as a command, is written as an
// escape: \t, \n, \r, \e (escape) or \xNN, and a backslash as \\, so that
// what is shown reads back as one text (on Windows, where the backslash is
// the folders' separator and a file name holds no control character, a
// backslash stays as it is). The options' refusals, a merge's file names and
// the graphics library's notes all show text so.
#pragma once

#include <cstddef>

namespace rt {

// The longest form of one byte.
inline constexpr std::size_t kLongestShownByte = 4;

// Writes the shown form of `ch` to `out` and returns its length (1 for a
// byte shown as it is).
constexpr std::size_t ShowByte(char ch, char (&out)[kLongestShownByte]) {
  constexpr char kHex[] = "0123456789abcdef";
  const auto c = static_cast<unsigned char>(ch);
#ifdef _WIN32
  constexpr bool kEscapeBackslash = false;
#else
  constexpr bool kEscapeBackslash = true;
#endif
  if (c >= 0x20 && c != 0x7f && (c != '\\' || !kEscapeBackslash)) {
    out[0] = ch;
    return 1;
  }
  out[0] = '\\';
  switch (c) {
    case '\t':
      out[1] = 't';
      return 2;
    case '\n':
      out[1] = 'n';
      return 2;
    case '\r':
      out[1] = 'r';
      return 2;
    case 0x1b:
      out[1] = 'e';
      return 2;
    case '\\':
      out[1] = '\\';
      return 2;
    default:
      out[1] = 'x';
      out[2] = kHex[c >> 4];
      out[3] = kHex[c & 0xf];
      return 4;
  }
}

}  // namespace rt
