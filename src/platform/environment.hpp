// Read access to the process environment, behind an interface so tests can supply their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quivo::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The raw value of `name` (bytes as the system holds them), or nullopt when it is unset.
  virtual std::optional<std::string> get(std::string_view name) const = 0;
};

}  // namespace quivo::platform
