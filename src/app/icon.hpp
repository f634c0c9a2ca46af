// The program's icon, embedded as PNG images of several sizes, and its decoding into RGBA pixels.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quivo::app {

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes per pixel, straight alpha
};

inline constexpr std::array<unsigned, 6> kIconSizes{16, 24, 32, 48, 64, 256};

// The size of the default window icon: the customary icon size of a desktop window.
inline constexpr unsigned kDefaultIconSize = 32;

// The embedded PNG of the icon at `size` pixels; empty when that size is not embedded.
std::span<const std::uint8_t> icon_png(unsigned size);

// Decodes a PNG into RGBA. Nothing when the data is not a readable PNG.
std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png);

// The icon at `size` pixels as RGBA; nothing when it is not embedded or does not decode.
std::optional<RgbaImage> load_icon(unsigned size = kDefaultIconSize);

}  // namespace quivo::app
