#include "core/stored_file.hpp"

#include <system_error>

namespace quivo {

std::filesystem::path backup_name(const std::filesystem::path& file, int generation) {
  std::filesystem::path name = file;
  name += ".bak";
  if (generation > 1) name += "." + std::to_string(generation);
  return name;
}

Result<std::filesystem::path> move_aside(const std::filesystem::path& file) {
  std::error_code failure;
  std::filesystem::path real = file;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, failure))) {
    real = std::filesystem::canonical(file, failure);
  }
  for (int generation = 1; !failure; ++generation) {
    const std::filesystem::path backup = backup_name(real, generation);
    const auto status = std::filesystem::symlink_status(backup, failure);
    if (status.type() != std::filesystem::file_type::not_found) continue;  // taken, or an error
    failure.clear();
    std::filesystem::rename(real, backup, failure);
    if (!failure) return backup;
  }
  return Error{failure.message()};
}

}  // namespace quivo
