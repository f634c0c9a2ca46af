// The environment of this process.
#pragma once

#include "platform/environment.hpp"

namespace quivo::platform {

class SystemEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view name) const override;
};

}  // namespace quivo::platform
