// The environment of this process, read in UTF-16 and handed on as UTF-8.
#pragma once

#include "platform/environment.hpp"

namespace quivo::platform {

class Win32Environment final : public Environment {
 public:
  // The value as UTF-8; an unpaired surrogate keeps its three-byte form, so that a value that is
  // not valid Unicode stays recognisable as such.
  std::optional<std::string> get(std::string_view name) const override;
};

}  // namespace quivo::platform
