// Intrusive reference counting for the views and frames of the toolkit. Counts are plain
// integers: every view lives on the user-interface thread that owns its frame.
#pragma once

#include <cstdint>
#include <utility>

class ReferenceObj {
 public:
  ReferenceObj() = default;
  ReferenceObj(const ReferenceObj&) = delete;
  ReferenceObj& operator=(const ReferenceObj&) = delete;
  virtual ~ReferenceObj() = default;

  virtual int32_t AddRef() { return ++m_ref_count; }

  // The last release runs Destroy before the object is deleted, so Destroy must tolerate
  // running again on an object that was already destroyed explicitly.
  virtual int32_t Release() {
    if (m_ref_count == 1) {
      Destroy();
      delete this;
      return 0;
    }
    return --m_ref_count;
  }

  virtual void Destroy() {}

  int32_t ref_count() const { return m_ref_count; }

 private:
  int32_t m_ref_count = 0;
};

// A counted reference: holds one reference to a ReferenceObj for as long as it lives.
template <typename T>
class UIRef {
 public:
  UIRef() = default;
  UIRef(T* p) : m_ptr(p) {  // NOLINT: implicit from a raw pointer on purpose
    if (m_ptr) m_ptr->AddRef();
  }
  UIRef(const UIRef& o) : UIRef(o.m_ptr) {}
  UIRef(UIRef&& o) noexcept : m_ptr(std::exchange(o.m_ptr, nullptr)) {}
  template <typename U>
  UIRef(const UIRef<U>& o) : UIRef(o.get()) {}  // NOLINT
  ~UIRef() { reset(); }

  UIRef& operator=(const UIRef& o) {
    UIRef tmp(o);
    swap(tmp);
    return *this;
  }
  UIRef& operator=(UIRef&& o) noexcept {
    UIRef tmp(std::move(o));
    swap(tmp);
    return *this;
  }
  UIRef& operator=(T* p) {
    UIRef tmp(p);
    swap(tmp);
    return *this;
  }

  // Drops the reference. The pointer is cleared first, because the release may delete an
  // object whose destructor reaches this very holder again.
  void reset() {
    if (T* p = std::exchange(m_ptr, nullptr)) p->Release();
  }
  void swap(UIRef& o) noexcept { std::swap(m_ptr, o.m_ptr); }

  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }
  bool operator==(const T* p) const { return m_ptr == p; }
  bool operator!=(const T* p) const { return m_ptr != p; }

 private:
  T* m_ptr = nullptr;
};
