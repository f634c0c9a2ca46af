// The page files stored inside the program: one read-only table keyed by URL path ("/index.html",
// "/assets/…"), each file kept as one brotli stream, plus the script hashes the security policy of
// an HTML page must name. Lookups unpack into a fresh buffer; nothing unpacked is kept. Immutable
// after construction, so every operation is safe from any thread. The page is part of the program
// so that one file installs it and no file on disk can differ from the build.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace quivo::app {

// One stored file: its URL path with a leading "/" and its bytes as one brotli stream.
struct StoredFile {
  std::string_view path;
  std::span<const std::uint8_t> brotli;
};

// The policy sources of the inline scripts of one HTML page.
struct PageScriptHashes {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

// Constant data the table is made of. Every view must outlive the FrontendAssets built from it (the
// generated table is static data).
struct AssetTable {
  std::span<const StoredFile> files;
  // One "'sha256-…'" source per script file; added to the script directive of every HTML page.
  std::span<const std::string_view> global_script_hashes;
  std::span<const PageScriptHashes> pages;
};

class FrontendAssets {
 public:
  // Paths are matched exactly; a path listed twice keeps its first entry.
  explicit FrontendAssets(const AssetTable& table);

  // The page of this build, generated from the front end's build output.
  static FrontendAssets embedded();

  // The asset-source set-up hook: nothing to prepare.
  void setup() const {}

  // The unpacked bytes of the file at `path`, or nothing when the path is not stored or its stream
  // does not unpack.
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const;

  // Every stored path with its stored (compressed) bytes, ordered by path.
  std::span<const StoredFile> entries() const { return files_; }

  // The script sources for the HTML page at `path`: the global ones, then the page's own.
  std::vector<std::string_view> script_hashes(std::string_view path) const;

 private:
  std::vector<StoredFile> files_;  // sorted by path
  std::vector<std::string_view> global_script_hashes_;
  std::vector<PageScriptHashes> pages_;  // sorted by path
};

// Unpacks one complete brotli stream. Nothing when the stream is damaged, truncated or followed by
// stray bytes. `capacity_hint` is the initial size of the output buffer.
std::optional<std::vector<std::uint8_t>> brotli_unpack(std::span<const std::uint8_t> stream,
                                                       std::size_t capacity_hint = 0);

}  // namespace quivo::app
