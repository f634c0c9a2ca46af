// What config.json and phrases.json share beyond the atomic replacement: moving a file that cannot
// be read out of the way before anything overwrites it, under a name no earlier backup has.
#pragma once

#include <filesystem>

#include "common/result.hpp"

namespace quivo {

// The backup names of `file`, in the order they are tried: "<file>.bak", then "<file>.bak.2",
// "<file>.bak.3", ... The first that does not exist is used; an older backup is never replaced.
std::filesystem::path backup_name(const std::filesystem::path& file, int generation);

// Renames `file` (when it is a symbolic link: the file the link leads to, within that file's
// folder) to its first free backup name and answers that name; the error is the system's reason
// when it cannot be moved. Callers hold the file's FileLock, so that no other writer of ours picks
// the same name in between.
Result<std::filesystem::path> move_aside(const std::filesystem::path& file);

}  // namespace quivo
