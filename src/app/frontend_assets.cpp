/*
 * Looks up stored files by path and unpacks them on request. The constructor copies the table's
 * entries, not the bytes or texts they view, and sorts them once; the binary searches in get and
 * script_hashes depend on that order. brotli_unpack then turns one stored stream into a new
 * buffer, or into nothing if the stream is not exactly one complete stream.
 */
#include "app/frontend_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <new>

namespace quivo::app {
namespace {

template <typename T>
void sort_unique_by_path(std::vector<T>& items) {
  // The sort must be stable: equal paths stay in table order, so std::unique, which keeps the
  // first of each run, keeps the entry listed first.
  std::stable_sort(items.begin(), items.end(),
                   [](const T& a, const T& b) { return a.path < b.path; });
  items.erase(std::unique(items.begin(), items.end(),
                          [](const T& a, const T& b) { return a.path == b.path; }),
              items.end());
}

template <typename T>
const T* find_by_path(const std::vector<T>& items, std::string_view path) {
  // lower_bound gives the first path not less than the wanted one, which may be a different path
  // or the end, hence the check before a pointer is returned.
  auto it = std::lower_bound(items.begin(), items.end(), path,
                             [](const T& item, std::string_view p) { return item.path < p; });
  return it != items.end() && it->path == path ? &*it : nullptr;
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

FrontendAssets::FrontendAssets(const AssetTable& table)
    : files_(table.files.begin(), table.files.end()),
      global_script_hashes_(table.global_script_hashes.begin(), table.global_script_hashes.end()),
      pages_(table.pages.begin(), table.pages.end()) {
  sort_unique_by_path(files_);
  sort_unique_by_path(pages_);
}

std::optional<std::vector<std::uint8_t>> FrontendAssets::get(std::string_view path) const {
  const StoredFile* file = find_by_path(files_, path);
  if (file == nullptr) return std::nullopt;
  // The compressed size serves as the starting capacity; the buffer grows from there when the file
  // unpacks to more.
  return brotli_unpack(file->brotli, file->brotli.size());
}

std::vector<std::string_view> FrontendAssets::script_hashes(std::string_view path) const {
  // A path without an entry of its own still gets the global hashes. The returned views point at
  // the table's texts, not at copies.
  std::vector<std::string_view> hashes(global_script_hashes_.begin(), global_script_hashes_.end());
  if (const PageScriptHashes* page = find_by_path(pages_, path)) {
    hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  }
  return hashes;
}

std::optional<std::vector<std::uint8_t>> brotli_unpack(std::span<const std::uint8_t> stream,
                                                       std::size_t capacity_hint) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) throw std::bad_alloc();

  // The decoder hands out its own output buffer piece by piece; appending those pieces grows `out`
  // without zero-filling space it would overwrite anyway.
  std::vector<std::uint8_t> out;
  out.reserve(capacity_hint);
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  std::size_t available_out = 0;
  for (;;) {
    // The whole stream is offered in the first call, and the decoder advances next_in and
    // available_in itself. With no output space given, it keeps its output inside until it is
    // taken below.
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, nullptr, nullptr);
    // Emptied before the result is examined, so no piece is lost when the stream ends. A size of 0
    // going in asks for as much as the decoder has ready.
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      std::size_t size = 0;
      const std::uint8_t* piece = BrotliDecoderTakeOutput(decoder.get(), &size);
      out.insert(out.end(), piece, piece + size);
    }
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0) return std::nullopt;  // stray bytes after the stream's end
        return out;
      // No further input exists, so a request for more means the stream stops early. An empty
      // stream ends here too.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated
        return std::nullopt;
      case BROTLI_DECODER_RESULT_ERROR: {
        // Running out of memory is not a damaged stream: let the asking thread fail loudly.
        const int code = BrotliDecoderGetErrorCode(decoder.get());
        // Error codes are negative, so the range of allocation failures runs from BLOCK_TYPE_TREES
        // as its lowest value up to CONTEXT_MODES as its highest.
        if (code <= BROTLI_DECODER_ERROR_ALLOC_CONTEXT_MODES &&
            code >= BROTLI_DECODER_ERROR_ALLOC_BLOCK_TYPE_TREES) {
          throw std::bad_alloc();
        }
        return std::nullopt;
      }
    }
  }
}

}  // namespace quivo::app
