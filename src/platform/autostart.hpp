// The system's start-at-logon registration of the program.
#pragma once

#include <optional>

#include "platform/status.hpp"

namespace quivo::platform {

class AutostartService {
 public:
  virtual ~AutostartService() = default;
  // True when the program is registered to start at logon; nullopt when that cannot be told.
  virtual std::optional<bool> is_enabled() const = 0;
  virtual Status enable() const = 0;
  virtual Status disable() const = 0;
};

}  // namespace quivo::platform
