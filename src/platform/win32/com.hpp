// COM on the calling thread for the length of one call, and interface pointers released when
// dropped.
#pragma once

// clang-format off
#include <windows.h>  // before the other Windows headers, which need its types
// clang-format on
#include <objbase.h>

namespace quivo::platform::win32 {

class ComScope {
 public:
  ComScope() {
    const HRESULT hr = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    // S_FALSE: initialised already on this thread, which still needs the balancing call;
    // RPC_E_CHANGED_MODE: the thread runs another apartment kind, which serves as well.
    owned_ = SUCCEEDED(hr);
  }
  ~ComScope() {
    if (owned_) ::CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool owned_ = false;
};

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (ptr_ != nullptr) ptr_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  void** out() { return reinterpret_cast<void**>(&ptr_); }

 private:
  T* ptr_ = nullptr;
};

}  // namespace quivo::platform::win32
