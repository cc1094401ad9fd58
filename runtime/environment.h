// Settings taken from the environment.
#pragma once

#include <cstdlib>

namespace rt {

// The value of the environment entry `name` when it is set and not empty,
// otherwise null: an empty entry counts as not set.
inline const char* EnvSetting(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace rt
