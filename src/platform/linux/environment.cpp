#include "platform/linux/environment.hpp"

#include <cstdlib>

namespace quivo::platform {

std::optional<std::string> SystemEnvironment::get(std::string_view name) const {
  const std::string key(name);
  // getenv is safe here: nothing in the program changes its own environment after start-up.
  const char* value = std::getenv(key.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace quivo::platform
