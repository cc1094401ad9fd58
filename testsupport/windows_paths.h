// The build's own paths as a Windows program sees them. The Windows tests
// run under Wine on the build machine, where the build's POSIX paths lie on
// drive Z:.
#pragma once

#include <string>

namespace testsupport {

inline std::string WindowsPath(std::string path) {
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

}  // namespace testsupport
