// The crossing between the program's UTF-8 texts and the UTF-16 of the Windows API, and the
// system's error texts.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace quivo::platform::win32 {

// UTF-8 to UTF-16. The three-byte form of a surrogate (which from_wide writes for an unpaired
// one) turns back into that unit, so names the system gave out round-trip; any other ill-formed
// sequence becomes U+FFFD.
std::wstring to_wide(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate is written in its three-byte form, which is not valid
// UTF-8 (is_valid_utf8 rejects it, utf8_lossy turns it into U+FFFD).
std::string from_wide(std::wstring_view units);

// Whether `units` is well-formed UTF-16 (every surrogate paired).
bool is_valid_utf16(std::wstring_view units);

// The system's description of a Windows error code, in UTF-8, without the trailing line break;
// "error N" when the system has none.
std::string error_text(DWORD code);

// A handle closed when dropped; INVALID_HANDLE_VALUE and null both mean none.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = nullptr;
    return h;
  }
  void reset() {
    if (valid()) ::CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// A registry key closed when dropped.
class RegKey {
 public:
  RegKey() = default;
  ~RegKey() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;
  HKEY get() const { return key_; }
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

}  // namespace quivo::platform::win32
