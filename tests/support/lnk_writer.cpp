/*
 * Builds a shortcut file in memory and writes it out in one go. The target is prepared twice, as
 * ASCII with placeholders and as UTF-16, because the lengths of both decide the offsets that stand
 * ahead of the text. The fields are then appended strictly in file order through a small byte
 * buffer, so the computed offsets hold only while the appends follow the same layout. A size check
 * before the file is written catches a mismatch in the total.
 */
#include "lnk_writer.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "files.hpp"

namespace quivo::fixtures {
namespace {

// Appends integers low byte first by shifting, so the result does not depend on the byte order of
// the host: u16(0x1234) adds 0x34, then 0x12.
class Bytes {
 public:
  void u16(std::uint32_t v) {
    out_.push_back(static_cast<char>(v & 0xFF));
    out_.push_back(static_cast<char>((v >> 8) & 0xFF));
  }
  void u32(std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
  void zeros(std::size_t n) { out_.append(n, '\0'); }
  void raw(std::string_view s) { out_.append(s); }
  void put_u32_at(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out_[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  std::size_t size() const { return out_.size(); }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

// UTF-8 to UTF-16 code units (the tests pass valid UTF-8).
std::u16string to_utf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t n;
    // The lead byte gives the sequence length and the top bits; each following byte adds six more.
    // For E6 98 93, 0x06 becomes 0x198 and then 0x6613.
    if (b < 0x80) {
      cp = b, n = 1;
    } else if (b < 0xE0) {
      cp = b & 0x1F, n = 2;
    } else if (b < 0xF0) {
      cp = b & 0x0F, n = 3;
    } else {
      cp = b & 0x07, n = 4;
    }
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
    i += n;
    // Code points above 0xFFFF need a surrogate pair: 0x1F600 leaves 0xF600, which splits into
    // 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

}  // namespace

void write_lnk(const std::filesystem::path& file, std::string_view target) {
  constexpr std::uint32_t kHasLinkInfo = 0x02;
  constexpr std::uint32_t kIsUnicode = 0x80;
  constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x01;

  Bytes b;
  // ShellLinkHeader
  b.u32(0x4C);
  // The explicit length is needed because the literal contains zero bytes; without it the string
  // would end after the third byte.
  b.raw(std::string("\x01\x14\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00\x46", 16));
  b.u32(kHasLinkInfo | kIsUnicode);
  b.u32(0x20);  // FILE_ATTRIBUTE_ARCHIVE
  b.zeros(24);  // creation, access and write times
  b.u32(0);     // file size
  b.u32(0);     // icon index
  b.u32(1);     // SW_SHOWNORMAL
  b.u16(0);     // hot key
  // These ten bytes complete the size declared in the first field: 4+16+4+4+24+4+4+4+2+10 = 76 =
  // 0x4C.
  b.zeros(2 + 4 + 4);

  // LinkInfo with the optional Unicode offsets (header size 0x24)
  std::string ansi;
  // Only the lead byte of a multi-byte character adds a '?'; continuation bytes are skipped, so a
  // three-byte character becomes one '?', not three.
  for (const unsigned char c : target) {
    if (c < 0x80)
      ansi.push_back(static_cast<char>(c));
    else if ((c & 0xC0) != 0x80)
      ansi.push_back('?');
  }
  const std::u16string wide = to_utf16(target);

  // Offsets count from here, not from the start of the file. For the target "C:\a" they are 36 for
  // the volume, 53 for the base, 58 for the suffix, 59 and 69 for the Unicode pair, and the total
  // is 71.
  const std::size_t start = b.size();
  constexpr std::uint32_t kHeader = 0x24;
  constexpr std::uint32_t kVolumeIdSize = 0x11;  // 16 bytes of fields + an empty label
  const std::uint32_t volume_at = kHeader;
  const std::uint32_t base_at = volume_at + kVolumeIdSize;
  const std::uint32_t suffix_at = base_at + static_cast<std::uint32_t>(ansi.size()) + 1;
  const std::uint32_t base_unicode_at = suffix_at + 1;
  // The terminator is counted before doubling, and size() counts code units, so a surrogate pair
  // takes four bytes.
  const std::uint32_t suffix_unicode_at =
      base_unicode_at + static_cast<std::uint32_t>(wide.size() + 1) * 2;
  const std::uint32_t total = suffix_unicode_at + 2;

  b.u32(total);
  b.u32(kHeader);
  b.u32(kVolumeIdAndLocalBasePath);
  b.u32(volume_at);
  b.u32(base_at);
  b.u32(0);  // no network link
  b.u32(suffix_at);
  b.u32(base_unicode_at);
  b.u32(suffix_unicode_at);
  // VolumeID
  b.u32(kVolumeIdSize);
  b.u32(3);           // DRIVE_FIXED
  b.u32(0x12345678);  // serial number
  b.u32(0x10);        // label offset
  b.zeros(1);         // empty label
  b.raw(ansi);
  b.zeros(1);
  b.zeros(1);  // empty common path suffix
  for (const char16_t u : wide) b.u16(u);
  b.u16(0);
  b.u16(0);  // empty Unicode suffix
  // Thrown before write_file, so a layout that disagrees with its offsets leaves no file behind.
  if (b.size() - start != total) throw std::logic_error("LinkInfo size mismatch");

  b.u32(0);  // terminal block: no extra data
  write_file(file, b.str());
}

}  // namespace quivo::fixtures
