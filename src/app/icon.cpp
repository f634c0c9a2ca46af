#include "app/icon.hpp"

#include <png.h>

#include <span>

#include "app/icon_data.hpp"

namespace quivo::app {
namespace {

// Far above any icon; keeps a damaged header from asking for gigabytes.
constexpr std::uint32_t kMaxSide = 4096;

}  // namespace

std::span<const std::uint8_t> icon_png(unsigned size) {
  for (const EmbeddedIcon& icon : embedded_icons()) {
    if (icon.size == size) return icon.png;
  }
  return {};
}

std::optional<RgbaImage> decode_png_rgba(std::span<const std::uint8_t> png) {
  if (png.empty()) return std::nullopt;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    png_image_free(&image);
    return std::nullopt;
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) {
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  // finish_read releases the image's resources whether it succeeds or not.
  if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
    return std::nullopt;
  }
  return out;
}

std::optional<RgbaImage> load_icon(unsigned size) {
  return decode_png_rgba(icon_png(size));
}

}  // namespace quivo::app
