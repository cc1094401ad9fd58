// What the programs' --help and --version answers look like, for the
// end-to-end tests of both programs.
#pragma once

#include <regex>
#include <string>

namespace testsupport {

enum class Answer { kNothing, kHelp, kVersion };

// The help text: UTF-8 with LF line ends, from the usage line to the pointer
// to the manual page (on Windows, its text beside the program). The version: the name and three numbers, lines
// naming what the program was built with ("Line data: xraylib 4.0.0"), then the copyright, licence and warranty
// lines.
inline bool IsAnswer(const std::string& out, Answer answer, const std::string& name) {
  switch (answer) {
    case Answer::kNothing:
      return out.empty();
    case Answer::kHelp:
      return out.rfind("Usage: " + name + " [", 0) == 0 &&
             (out.ends_with("man " + name + "\n") ||
              out.ends_with("The manual " + name + ".txt beside " + name + ".exe tells more.\n")) &&
             out.find('\r') == std::string::npos;
    case Answer::kVersion:
      return std::regex_match(
          out,
          std::regex(name +
                     " [0-9]+\\.[0-9]+\\.[0-9]+\n([^\n:]+: [^\n]+\n)*Copyright [^\n]*\n[^\n]*License[^\n]*\n[^\n]*\n"));
  }
  return false;
}

}  // namespace testsupport
