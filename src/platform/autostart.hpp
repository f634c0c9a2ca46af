// The system's start-at-logon registration of the program.
#pragma once

#include <optional>

#include "common/result.hpp"

namespace quivo::platform {

class AutostartService {
 public:
  virtual ~AutostartService() = default;
  // True when the program is registered to start at logon; nullopt when that cannot be told.
  virtual std::optional<bool> is_enabled() const = 0;
  virtual Result<void> enable() const = 0;
  virtual Result<void> disable() const = 0;
};

}  // namespace quivo::platform
