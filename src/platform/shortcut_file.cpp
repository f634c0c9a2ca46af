#include "platform/shortcut_file.hpp"

#include <cstdint>

namespace quivo::platform {
namespace {

// The Shell Link layout: a fixed header, then the optional parts its flags announce, in order.
constexpr std::size_t kHeaderSize = 0x4C;
constexpr std::size_t kFlagsOffset = 0x14;
constexpr std::uint32_t kHasLinkTargetIdList = 0x01;
constexpr std::uint32_t kHasLinkInfo = 0x02;
constexpr std::uint32_t kIsUnicode = 0x80;
// HasName, HasRelativePath, HasWorkingDir, HasArguments, HasIconLocation: one string each.
constexpr std::uint32_t kStringFlags[] = {0x04, 0x08, 0x10, 0x20, 0x40};

class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  std::size_t left() const { return bytes_.size() - at_; }
  // Reads a little-endian unsigned integer of `width` bytes; false when fewer are left.
  bool read(std::size_t width, std::uint32_t& value) {
    if (left() < width) return false;
    value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      value |= std::uint32_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
    }
    at_ += width;
    return true;
  }
  // Skips `count` bytes; false when fewer are left.
  bool skip(std::uint64_t count) {
    if (left() < count) return false;
    at_ += static_cast<std::size_t>(count);
    return true;
  }
  void seek(std::size_t at) { at_ = at; }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// A little-endian 32-bit field of `block` at `at`; 0 when the block ends before it.
std::uint32_t field(std::string_view block, std::size_t at) {
  Cursor in(block);
  std::uint32_t value = 0;
  if (!in.skip(at) || !in.read(4, value)) return 0;
  return value;
}

// Whether a text of `unit`-byte characters starts at `at` inside `block` and its terminating NUL
// lies inside it too.
bool text_ends_within(std::string_view block, std::uint64_t at, std::size_t unit) {
  for (std::uint64_t i = at; i + unit <= block.size(); i += unit) {
    if (block.substr(static_cast<std::size_t>(i), unit).find_first_not_of('\0') ==
        std::string_view::npos) {
      return true;
    }
  }
  return false;
}

// A block that begins with its own 32-bit size at `at` of `within`: that many bytes, when the
// size is at least `minimum` and they lie within; else empty.
std::string_view sized_block(std::string_view within, std::uint64_t at, std::uint32_t minimum) {
  if (at > within.size() || within.size() - at < 4) return {};
  const std::uint32_t size = field(within, static_cast<std::size_t>(at));
  if (size < minimum || size > within.size() - at) return {};
  return within.substr(static_cast<std::size_t>(at), size);
}

// The volume of the local base path: its label, in the ANSI or, at offset 0x14, the Unicode form.
bool volume_fits(std::string_view volume) {
  const std::uint32_t label = field(volume, 12);
  if (label == 0x14) return volume.size() >= 0x14 && text_ends_within(volume, field(volume, 16), 2);
  return text_ends_within(volume, label, 1);
}

// A text at the offset held at `at` of `block`, when `present` says the block has it or that
// offset is not 0 (a reader may follow a non-zero offset whatever the flags say).
bool optional_text_fits(std::string_view block, std::size_t at, bool present, std::size_t unit) {
  const std::uint32_t offset = field(block, at);
  return (!present && offset == 0) || text_ends_within(block, offset, unit);
}

// The network location: its share name and device name, and their Unicode forms when the share
// name's offset leaves room for them.
bool network_fits(std::string_view network) {
  constexpr std::uint32_t kValidDevice = 0x01;
  const bool device = (field(network, 4) & kValidDevice) != 0;
  const std::uint32_t share = field(network, 8);
  if (!text_ends_within(network, share, 1) || !optional_text_fits(network, 12, device, 1)) {
    return false;
  }
  if (share <= 0x14) return true;
  return network.size() >= 0x1C && text_ends_within(network, field(network, 20), 2) &&
         optional_text_fits(network, 24, device, 2);
}

// The link information: every part and text it points to lies within it, and every text ends
// there. Link readers follow these offsets without always checking them against its end.
bool link_info_fits(std::string_view info) {
  constexpr std::uint32_t kVolumeAndLocalPath = 0x01;
  constexpr std::uint32_t kNetworkAndSuffix = 0x02;
  constexpr std::uint32_t kShortHeader = 0x1C;  // without the offsets of the Unicode texts
  const std::uint32_t header = field(info, 4);
  if (header < kShortHeader || header > info.size()) return false;
  const std::uint32_t flags = field(info, 8);
  const bool unicode = header >= 0x24;
  const bool local = (flags & kVolumeAndLocalPath) != 0;
  if (local || field(info, 12) != 0) {
    const std::string_view volume = sized_block(info, field(info, 12), 0x10);
    if (volume.empty() || !volume_fits(volume)) return false;
  }
  if (!optional_text_fits(info, 16, local, 1)) return false;
  if (unicode && !optional_text_fits(info, 28, local, 2)) return false;
  if ((flags & kNetworkAndSuffix) != 0 || field(info, 20) != 0) {
    const std::string_view network = sized_block(info, field(info, 20), 0x14);
    if (network.empty() || !network_fits(network)) return false;
  }
  return optional_text_fits(info, 24, false, 1) &&
         (!unicode || optional_text_fits(info, 32, false, 2));
}

}  // namespace

bool shortcut_layout_fits(std::string_view bytes) {
  Cursor in(bytes);
  std::uint32_t header_size = 0;
  if (!in.read(4, header_size) || header_size != kHeaderSize || bytes.size() < kHeaderSize) {
    return false;
  }
  in.seek(kFlagsOffset);
  std::uint32_t flags = 0;
  if (!in.read(4, flags)) return false;
  in.seek(kHeaderSize);

  std::uint32_t size = 0;
  if ((flags & kHasLinkTargetIdList) != 0 && (!in.read(2, size) || !in.skip(size))) return false;
  if ((flags & kHasLinkInfo) != 0) {
    // The link information's size counts its own four bytes.
    const std::string_view info = sized_block(bytes, bytes.size() - in.left(), 4);
    if (info.empty() || !link_info_fits(info)) return false;
    in.skip(info.size());
  }
  const std::uint64_t unit = (flags & kIsUnicode) != 0 ? 2 : 1;
  for (const std::uint32_t flag : kStringFlags) {
    if ((flags & flag) != 0 && (!in.read(2, size) || !in.skip(size * unit))) return false;
  }
  // Extra data blocks, each counting its own four size bytes, up to a terminal block (a size
  // below four) or the end of the file.
  while (in.left() >= 4) {
    in.read(4, size);
    if (size < 4) break;
    if (!in.skip(size - 4)) return false;
  }
  return true;
}

}  // namespace quivo::platform
