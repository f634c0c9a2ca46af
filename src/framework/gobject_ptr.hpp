// Owning holders for what GLib hands over: GObject references (GObjectPtr), strings, errors and
// bytes, released on destruction. Hand-written because GLib's own g_autoptr is a C compiler
// extension for local variables: a member or a return value needs a type that owns the reference.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace quivo::fw::detail {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over one reference (e.g. the result of a *_new call).
  explicit GObjectPtr(T* owned) : p_(owned) {}
  GObjectPtr(const GObjectPtr& other) : p_(other.p_) {
    if (p_) g_object_ref(p_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }

  static GObjectPtr ref(T* borrowed) {
    if (borrowed) g_object_ref(borrowed);
    return GObjectPtr(borrowed);
  }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() { GObjectPtr().swap(*this); }
  void swap(GObjectPtr& other) noexcept { std::swap(p_, other.p_); }

 private:
  T* p_ = nullptr;
};

// g_free on destruction, for strings GLib hands over.
struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};

// An error GLib hands over, freed on destruction.
struct GErrorDeleter {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

// Bytes GLib hands over, unreferenced on destruction.
struct GBytesDeleter {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

}  // namespace quivo::fw::detail
