/*
 * Reads a whole file byte for byte; one that cannot be opened gives "".
 */
#include <fstream>
#include <sstream>

#include "testsupport/process.h"

namespace testsupport {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace testsupport
