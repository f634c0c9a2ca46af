// Test files: a private temporary folder, whole-file reads and writes, recorder scripts.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quivo::fixtures {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Writes `contents` to `file`, creating missing folders.
void write_file(const std::filesystem::path& file, std::string_view contents);
// The whole content of `file`; throws when it cannot be opened.
std::string read_file(const std::filesystem::path& file);

// Waits (up to five seconds) until `file` exists, as a program started in the background makes it;
// whether it exists at the end.
bool wait_for_file(const std::filesystem::path& file);

// Writes an executable shell script at `file` that appends one line per call to `log`: every
// argument in square brackets ("[a][b]"). It stands in for programs such as xdg-open.
void write_recorder(const std::filesystem::path& file, const std::filesystem::path& log,
                    int exit_status = 0);

// The lines that a recorder wrote, or none when it never ran.
std::vector<std::string> recorded_calls(const std::filesystem::path& log);

// While it exists, no file of this process can grow beyond `bytes`: a write past the limit fails
// (EFBIG), as on a full disk. Permissions cannot make writes fail for root; this can.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long previous_soft_;
  void (*previous_handler_)(int);
};

// The names in `folder`, sorted.
std::vector<std::string> file_names(const std::filesystem::path& folder);

}  // namespace quivo::fixtures
