// Folders that only this user can enter, for the files that other users must neither read nor
// plant (the instance lock and the wake-up socket). Nothing another user owns is opened, followed
// or removed: an entry is looked at with lstat before anything opens it, and every open refuses
// symbolic links.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/linux/fd.hpp"

namespace quivo::platform::linux_impl {

// Why `folder` (an absolute path whose folders were resolved, with no link on the way) could be
// moved or replaced by another user: a folder on the way that is neither root's nor this user's,
// or one that others may write to without the sticky bit. nullopt when only root and this user
// can change what the path leads to.
std::optional<std::string> replaceable_by_others(const std::filesystem::path& folder);

// Opens `folder` when it is a real folder (not a link to one), owned by this user, with no
// permission for the group or others. With `create`, a missing folder is made first (mode 0700).
// Anything else is refused without opening it, with the reason in `why` as the end of a sentence
// that starts with the folder ("is a symbolic link", "belongs to user 1001").
std::optional<Fd> open_private_folder(const std::filesystem::path& folder, bool create,
                                      std::string& why);

// Whether the entry `name` of the open folder `dir` is missing, or is of the file type `type`
// (S_IFREG, S_IFSOCK, ...) and owned by this user. Otherwise `why` ends a sentence that starts
// with the entry ("is a FIFO").
bool missing_or_own(int dir, const char* name, mode_t type, std::string& why);

// "a symbolic link", "a FIFO", ... for the file type of `mode`.
std::string file_type_text(mode_t mode);

}  // namespace quivo::platform::linux_impl
