// Folders that only this user can enter, for the files that other users must neither read nor
// plant (the instance lock and the wake-up socket). Nothing another user owns is opened, followed
// or removed: an entry is looked at with lstat before anything opens it, and every open refuses
// symbolic links.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

#include "common/result.hpp"
#include "platform/linux/fd.hpp"

namespace quivo::platform::linux_impl {

// Succeeds when only root and this user can change what `folder` (an absolute path whose folders
// were resolved, with no link on the way) leads to. Otherwise the error says why another user
// could move or replace it: a folder on the way that is neither root's nor this user's, or one
// that others may write to without the sticky bit.
Result<void> check_unreplaceable(const std::filesystem::path& folder);

// Opens `folder` when it is a real folder (not a link to one), owned by this user, with no
// permission for the group or others. With `create`, a missing folder is made first (mode 0700).
// Anything else is refused without opening it; the error is the end of a sentence that starts
// with the folder ("is a symbolic link", "belongs to user 1001").
Result<Fd> open_private_folder(const std::filesystem::path& folder, bool create);

// Whether the entry `name` of the open folder `dir` is missing, or is of the file type `type`
// (S_IFREG, S_IFSOCK, ...) and owned by this user. Otherwise the error ends a sentence that
// starts with the entry ("is a FIFO").
Result<void> missing_or_own(int dir, const char* name, mode_t type);

// "a symbolic link", "a FIFO", ... for the file type of `mode`.
std::string file_type_text(mode_t mode);

}  // namespace quivo::platform::linux_impl
