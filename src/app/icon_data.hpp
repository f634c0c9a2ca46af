// The icon PNGs as the build embeds them (the definition is generated from src/app/icons/).
#pragma once

#include <cstdint>
#include <span>

namespace quivo::app {

struct EmbeddedIcon {
  unsigned size;
  std::span<const std::uint8_t> png;
};

std::span<const EmbeddedIcon> embedded_icons();

}  // namespace quivo::app
