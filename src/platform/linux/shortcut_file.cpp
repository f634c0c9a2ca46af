#include "platform/linux/shortcut_file.hpp"

#include <fcntl.h>
#include <libbfio.h>
#include <liblnk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/linux/fd.hpp"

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

// A libbfio handle that reads from memory the caller keeps alive.
class MemoryRange {
 public:
  explicit MemoryRange(std::string_view bytes) {
    libbfio_error_t* error = nullptr;
    auto* start = reinterpret_cast<std::uint8_t*>(const_cast<char*>(bytes.data()));
    if (libbfio_memory_range_initialize(&handle_, &error) != 1 ||
        libbfio_memory_range_set(handle_, start, bytes.size(), &error) != 1) {
      free();
    }
    if (error != nullptr) libbfio_error_free(&error);
  }
  ~MemoryRange() { free(); }
  MemoryRange(const MemoryRange&) = delete;
  MemoryRange& operator=(const MemoryRange&) = delete;
  libbfio_handle_t* get() const { return handle_; }

 private:
  void free() {
    if (handle_ == nullptr) return;
    libbfio_error_t* error = nullptr;
    libbfio_handle_free(&handle_, &error);
    if (error != nullptr) libbfio_error_free(&error);
    handle_ = nullptr;
  }
  libbfio_handle_t* handle_ = nullptr;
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

  // `range` must outlive this object.
  bool open(const MemoryRange& range) {
    ErrorSlot error;
    open_ = file_ != nullptr && range.get() != nullptr &&
            liblnk_file_open_file_io_handle(file_, range.get(), liblnk_get_access_flags_read(),
                                            error.get()) == 1;
    return open_;
  }

  using SizeFn = int (*)(liblnk_file_t*, size_t*, liblnk_error_t**);
  using TextFn = int (*)(liblnk_file_t*, uint8_t*, size_t, liblnk_error_t**);

  // One of the link's UTF-8 strings; nullopt when the link does not hold it or it is empty. A
  // damaged link can make liblnk report any size for it (the size of a text whose end lies before
  // its start wraps around): no text that the link's bytes hold is longer than the link.
  std::optional<std::string> text(SizeFn size_fn, TextFn text_fn) {
    ErrorSlot error;
    size_t size = 0;
    if (size_fn(file_, &size, error.get()) != 1 || size <= 1 || size > kShortcutFileLimit) {
      return std::nullopt;
    }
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

// The whole of the regular file at `path` when it holds at most kShortcutFileLimit bytes. Opened
// without waiting, so that a FIFO or a device in its place cannot hold the build up.
std::optional<std::string> read_bounded(const std::string& path) {
  const linux_impl::Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > kShortcutFileLimit) {
    return std::nullopt;
  }
  // One byte more than its size: a file that grew since fstat is refused as well.
  std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  if (filled == bytes.size()) return std::nullopt;
  bytes.resize(filled);
  return bytes;
}

}  // namespace

std::optional<std::string> lnk_target(std::string_view bytes) {
  if (bytes.size() > kShortcutFileLimit || !shortcut_layout_fits(bytes)) return std::nullopt;
  // libbfio's memory reader copies the whole of a request that runs past the end of its range
  // (and reports the shorter count). Such a request can only be a fixed-size field, since every
  // declared size fits: zeros after the bytes take that copy.
  constexpr std::size_t kSlack = 1024;
  std::string padded;
  padded.reserve(bytes.size() + kSlack);
  padded.append(bytes).append(kSlack, '\0');
  const MemoryRange range(std::string_view(padded.data(), bytes.size()));
  LnkFile file;
  if (!file.open(range)) return std::nullopt;
  if (auto local =
          file.text(liblnk_file_get_utf8_local_path_size, liblnk_file_get_utf8_local_path)) {
    return local;
  }
  return file.text(liblnk_file_get_utf8_network_path_size, liblnk_file_get_utf8_network_path);
}

std::optional<std::string> LnkShortcutReader::target(const std::string& path) const {
  const auto bytes = read_bounded(path);
  if (!bytes) return std::nullopt;
  return lnk_target(*bytes);
}

}  // namespace quivo::platform
