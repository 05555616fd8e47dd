// ComPtr, Callback<> handler objects and RuntimeClass, over IUnknown and
// the interface identifiers of platform/windows_api.h: on Windows the
// system's own, elsewhere our stand-in's. mingw-w64's wrl has ComPtr but
// neither Callback nor RuntimeClass, so the product uses these on both.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/windows_api.h"
#include "platform/com/interface_id.h"

// ---------------------------------------------------------------------------
// ComPtr: an owning, reference-counted interface pointer.

template <class T>
class ComPtr {
 public:
  using InterfaceType = T;

  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(T* p) : ptr_(p) { InternalAddRef(); }
  ComPtr(const ComPtr& other) : ptr_(other.ptr_) { InternalAddRef(); }
  ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  ComPtr(const ComPtr<U>& other) : ptr_(other.Get()) {
    InternalAddRef();
  }
  ~ComPtr() { InternalRelease(); }

  ComPtr& operator=(std::nullptr_t) {
    Reset();
    return *this;
  }
  ComPtr& operator=(T* p) {
    if (ptr_ != p) ComPtr(p).Swap(*this);
    return *this;
  }
  ComPtr& operator=(const ComPtr& other) {
    if (ptr_ != other.ptr_) ComPtr(other).Swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != std::addressof(other)) ComPtr(std::move(other)).Swap(*this);
    return *this;
  }

  void Swap(ComPtr& other) noexcept { std::swap(ptr_, other.ptr_); }

  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

  T* const* GetAddressOf() const { return &ptr_; }
  T** GetAddressOf() { return &ptr_; }
  T** ReleaseAndGetAddressOf() {
    InternalRelease();
    return &ptr_;
  }
  // `&p` in an out-parameter position releases what p held.
  T** operator&() { return ReleaseAndGetAddressOf(); }

  ULONG Reset() { return InternalRelease(); }
  void Attach(T* p) {
    InternalRelease();
    ptr_ = p;
  }
  T* Detach() { return std::exchange(ptr_, nullptr); }

  HRESULT CopyTo(T** out) const {
    if (!out) return E_POINTER;
    InternalAddRef();
    *out = ptr_;
    return S_OK;
  }

  // QueryInterface for another interface: `p.As(&other)`.
  template <class U>
  HRESULT As(U** out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!ptr_) return E_POINTER;
    return ptr_->QueryInterface(IidOf<U>(), reinterpret_cast<void**>(out));
  }
  // The other interface, or null when the object lacks it.
  template <class U>
  ComPtr<U> try_query() const {
    ComPtr<U> out;
    As(out.ReleaseAndGetAddressOf());
    return out;
  }

 private:
  void InternalAddRef() const {
    if (ptr_) ptr_->AddRef();
  }
  ULONG InternalRelease() {
    ULONG count = 0;
    if (T* p = std::exchange(ptr_, nullptr)) count = p->Release();
    return count;
  }

  T* ptr_ = nullptr;
};

template <class T, class U>
bool operator==(const ComPtr<T>& a, const ComPtr<U>& b) {
  return static_cast<IUnknown*>(a.Get()) == static_cast<IUnknown*>(b.Get());
}
template <class T>
bool operator==(const ComPtr<T>& a, std::nullptr_t) {
  return a.Get() == nullptr;
}

// ---------------------------------------------------------------------------
// RuntimeClass: reference counting and QueryInterface for an object that
// implements the listed interfaces (and every base they name as ComBase).
// Interfaces name their direct base as ComBase so QueryInterface can answer
// for every interface an object derives from; IUnknown ends the chain.

namespace com_detail {

template <class I>
bool ImplementsInterface(REFIID riid) {
  if constexpr (std::is_same_v<I, IUnknown>) {
    return riid == IidOf<IUnknown>();
  } else {
    return riid == IidOf<I>() || ImplementsInterface<typename I::ComBase>(riid);
  }
}

template <class Self, class First, class... Rest>
void* CastToInterface(Self* self, REFIID riid) {
  if (ImplementsInterface<First>(riid)) return static_cast<First*>(self);
  if constexpr (sizeof...(Rest) > 0) {
    return CastToInterface<Self, Rest...>(self, riid);
  } else {
    return nullptr;
  }
}

}  // namespace com_detail

template <class... Interfaces>
class RuntimeClass : public Interfaces... {
 public:
  RuntimeClass() = default;
  RuntimeClass(const RuntimeClass&) = delete;
  RuntimeClass& operator=(const RuntimeClass&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (!OffersInterface(riid)) return E_NOINTERFACE;
    void* found = nullptr;
    if (riid == IidOf<IUnknown>()) {
      found = static_cast<IUnknown*>(static_cast<FirstInterface*>(this));
    } else {
      found = com_detail::CastToInterface<RuntimeClass, Interfaces...>(this, riid);
    }
    if (!found) return E_NOINTERFACE;
    AddRef();
    *object = found;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~RuntimeClass() = default;
  // Lets an object refuse an interface it derives from (a runtime that lacks
  // a feature). IUnknown is never refused.
  virtual bool OffersInterface(REFIID) { return true; }

 private:
  using FirstInterface = std::tuple_element_t<0, std::tuple<Interfaces...>>;
  std::atomic<ULONG> refs_{0};
};

// Creates a RuntimeClass object and returns the first reference to it.
template <class T, class... Args>
ComPtr<T> Make(Args&&... args) {
  return ComPtr<T>(new T(std::forward<Args>(args)...));
}

// ---------------------------------------------------------------------------
// Callback<Interface>(callable): a handler object whose Invoke calls the
// callable. Handler interfaces have exactly one method, Invoke.

namespace com_detail {

template <class Interface, class Callable, class Signature>
class CallbackObject;

template <class Interface, class Callable, class... Args>
class CallbackObject<Interface, Callable, HRESULT (Interface::*)(Args...)>
    : public RuntimeClass<Interface> {
 public:
  explicit CallbackObject(Callable callable) : callable_(std::move(callable)) {}
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return callable_(std::forward<Args>(args)...);
  }

 private:
  Callable callable_;
};

}  // namespace com_detail

template <class Interface, class Callable>
ComPtr<Interface> Callback(Callable&& callable) {
  using Object = com_detail::CallbackObject<Interface, std::decay_t<Callable>,
                                            decltype(&Interface::Invoke)>;
  return ComPtr<Interface>(new Object(std::forward<Callable>(callable)));
}
