// Replacing a file atomically: write FILE.tmp beside it, flush it to the disk, move it over FILE.
// A reader sees either the old or the new content, never a part.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace quivo {

// The rename step, replaceable so that tests can make it fail. Returns 0 or an errno value.
using RenameFn =
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

// The temporary file of `target`: its extension followed by ".tmp" (config.json.tmp).
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Deletes a left-over temporary file, writes `bytes` to a fresh one (repeating partial and
// interrupted writes), fsyncs and closes it and renames it over `target`. On failure returns false
// with the system's error text in `error`; `target` then keeps its previous content.
bool write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           std::string* error = nullptr, const RenameFn& rename = {});

}  // namespace quivo
