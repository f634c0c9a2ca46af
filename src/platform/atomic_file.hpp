// Replacing a file's content so that readers see either the old or the new content, never a part.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.hpp"

namespace quivo::platform {

// The rename step, replaceable so that tests can make it fail. Returns 0 or an errno value.
using RenameFn =
    std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)>;

// The outcome of replace_file: success, or the file that the failing step worked on (the
// temporary file or the target) and the system's error number.
class [[nodiscard]] ReplaceStatus {
 public:
  static ReplaceStatus success() { return ReplaceStatus({}, 0); }
  static ReplaceStatus failure(std::filesystem::path file, int error) {
    return ReplaceStatus(std::move(file), error);
  }

  bool ok() const { return error_ == 0; }
  // The system's reason alone ("Permission denied"); empty on success.
  std::string reason() const;
  // "<file>: <reason>"; empty on success.
  std::string error() const;
  // The same as a Result: the error text is error().
  Result<void> result() const;

 private:
  ReplaceStatus(std::filesystem::path file, int error) : file_(std::move(file)), error_(error) {}
  std::filesystem::path file_;
  int error_;
};

// Writes `contents` to a temporary file of its own (a unique name beside the file: concurrent
// writers never share one), repeating partial and interrupted writes, fsyncs and closes it, renames
// it over `file` and fsyncs the folder so that the rename lasts. When `file` is a symbolic link,
// its target is replaced (in the target's folder) and the link stays. On failure `file` keeps its
// previous content and the temporary file is removed. A writer that is killed before its rename
// leaves its temporary file behind (see remove_stale_temporaries).
ReplaceStatus replace_file(const std::filesystem::path& file, std::string_view contents,
                           const RenameFn& rename = {});

// Removes what killed replace_file writers of `file` left behind: temporary files of exactly the
// names that replace_file gives that file's temporaries (beside its target, when `file` is a
// link), that are regular files of this user and that no live writer is writing (each writer holds
// a lock on its temporary file from its creation to its rename). Symbolic links, folders and
// everything else are left alone and never followed. Failures are ignored: the next save tries
// again. Callers hold the file's FileLock, so that no other save of that file is under way.
// On Windows replace_file reuses one temporary name and deletes it first, so nothing piles up.
void remove_stale_temporaries(const std::filesystem::path& file);

}  // namespace quivo::platform
