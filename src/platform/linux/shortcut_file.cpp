#include "platform/linux/shortcut_file.hpp"

#include <liblnk.h>

#include <cstdint>
#include <vector>

namespace quivo::platform {
namespace {

// Frees a liblnk error when a call leaves one behind.
class ErrorSlot {
 public:
  ~ErrorSlot() {
    if (error_ != nullptr) liblnk_error_free(&error_);
  }
  liblnk_error_t** get() {
    if (error_ != nullptr) liblnk_error_free(&error_);
    return &error_;
  }

 private:
  liblnk_error_t* error_ = nullptr;
};

class LnkFile {
 public:
  LnkFile() {
    ErrorSlot error;
    if (liblnk_file_initialize(&file_, error.get()) != 1) file_ = nullptr;
  }
  ~LnkFile() {
    if (file_ == nullptr) return;
    ErrorSlot error;
    if (open_) liblnk_file_close(file_, error.get());
    liblnk_file_free(&file_, error.get());
  }
  LnkFile(const LnkFile&) = delete;
  LnkFile& operator=(const LnkFile&) = delete;

  bool open(const std::string& path) {
    ErrorSlot error;
    open_ = file_ != nullptr &&
            liblnk_file_open(file_, path.c_str(), liblnk_get_access_flags_read(), error.get()) == 1;
    return open_;
  }

  using SizeFn = int (*)(liblnk_file_t*, size_t*, liblnk_error_t**);
  using TextFn = int (*)(liblnk_file_t*, uint8_t*, size_t, liblnk_error_t**);

  // One of the link's UTF-8 strings; nullopt when the link does not hold it or it is empty.
  std::optional<std::string> text(SizeFn size_fn, TextFn text_fn) {
    ErrorSlot error;
    size_t size = 0;
    if (size_fn(file_, &size, error.get()) != 1 || size <= 1) return std::nullopt;
    std::vector<uint8_t> buffer(size);
    if (text_fn(file_, buffer.data(), buffer.size(), error.get()) != 1) return std::nullopt;
    std::string result(reinterpret_cast<const char*>(buffer.data()));
    if (result.empty()) return std::nullopt;
    return result;
  }

 private:
  liblnk_file_t* file_ = nullptr;
  bool open_ = false;
};

}  // namespace

std::optional<std::string> LnkShortcutReader::target(const std::string& path) const {
  LnkFile file;
  if (!file.open(path)) return std::nullopt;
  if (auto local =
          file.text(liblnk_file_get_utf8_local_path_size, liblnk_file_get_utf8_local_path)) {
    return local;
  }
  return file.text(liblnk_file_get_utf8_network_path_size, liblnk_file_get_utf8_network_path);
}

}  // namespace quivo::platform
