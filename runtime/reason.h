// The reason a system call failed, as the programs' own messages give it:
// the C library's text for the error number, in lower case where it starts
// a word ("no such file or directory"), as every message of the programs
// after "lamspec: " reads. The legacy run-time error report and the graphics
// library's notes keep their own texts.
#pragma once

#include <cstring>
#include <string>

namespace rt {

inline std::string ReasonOf(int error) {
  std::string text = std::strerror(error);
  if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z')
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace rt
