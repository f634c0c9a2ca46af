// The system's start-at-logon registration of the program.
#pragma once

#include <optional>

#include "common/result.hpp"

namespace quivo::platform {

class AutostartService {
 public:
  virtual ~AutostartService() = default;
  // False for the stand-in of a system whose place for the registration is unknown
  // (no_autostart): nothing can be registered there.
  virtual bool available() const { return true; }
  // True when the program is registered to start at logon; nullopt when that cannot be told.
  virtual std::optional<bool> is_enabled() const = 0;
  virtual Result<void> enable() const = 0;
  virtual Result<void> disable() const = 0;
};

}  // namespace quivo::platform
