// An owning reference to a GObject instance.
#pragma once

#include <glib-object.h>

#include <utility>

namespace zunt::api {

template <typename T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over the reference the caller holds (the result of a _new or a transfer-full call).
  static GObjectRef adopt(T* object) {
    GObjectRef ref;
    ref.object_ = object;
    return ref;
  }
  // Adds a reference of its own.
  static GObjectRef share(T* object) { return adopt(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }

  GObjectRef(GObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectRef& operator=(GObjectRef&& other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  GObjectRef(const GObjectRef& other) : object_(other.object_ ? static_cast<T*>(g_object_ref(other.object_)) : nullptr) {}
  GObjectRef& operator=(const GObjectRef& other) {
    GObjectRef copy(other);
    std::swap(object_, copy.object_);
    return *this;
  }
  ~GObjectRef() {
    if (object_) g_object_unref(object_);
  }

  T* get() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

}  // namespace zunt::api
