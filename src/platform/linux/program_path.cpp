/*
 * Locates the desktop program from the path of the running executable: that path itself when its
 * name already matches, otherwise a neighbour in the same folder or in a build tree.
 */
#include "platform/program_path.hpp"

#include <system_error>

namespace quivo::platform {

std::filesystem::path current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

std::filesystem::path desktop_program_path() {
  const std::filesystem::path self = current_executable();
  if (self.empty() || self.filename() == "quivo") return self;
  std::error_code ec;
  const std::filesystem::path beside = self.parent_path() / "quivo";
  if (std::filesystem::is_regular_file(beside, ec)) return beside;
  // From /b/cli/tool this is /b/shell/quivo.
  const std::filesystem::path build_tree = self.parent_path().parent_path() / "shell" / "quivo";
  if (std::filesystem::is_regular_file(build_tree, ec)) return build_tree;
  return beside;
}

}  // namespace quivo::platform
