// setenv and unsetenv copy the text, so callers may pass temporaries.
#include "platform/env.h"

#include <cstdlib>
#include <cstring>

bool env_put(const char* name, const char* value) {
  if (name == nullptr || *name == '\0' || std::strchr(name, '=') != nullptr) return false;
  if (value == nullptr || *value == '\0') return ::unsetenv(name) == 0;
  return ::setenv(name, value, 1) == 0;
}

const char* env_get(const char* name) { return std::getenv(name); }
