// The COM subset the product uses: IUnknown, HRESULT values, interface
// identifiers, ComPtr, Callback<> handler objects, the apartment and task
// memory.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/com/base_types.h"

// ---------------------------------------------------------------------------
// HRESULT

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

constexpr HRESULT MakeHresult(uint32_t value) { return static_cast<HRESULT>(value); }

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002u);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003u);
inline constexpr HRESULT E_ABORT = MakeHresult(0x80004004u);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFFu);
inline constexpr HRESULT E_ACCESSDENIED = MakeHresult(0x80070005u);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057u);
inline constexpr HRESULT RPC_E_CHANGED_MODE = MakeHresult(0x80010106u);

constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  return error == 0 ? S_OK : MakeHresult((error & 0x0000FFFFu) | 0x80070000u);
}

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_UNSUPPORTED_TYPE = 1630;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;

// ---------------------------------------------------------------------------
// Interface identifiers

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using REFGUID = const GUID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

// Maps an interface type to its identifier. Each interface declares its
// identifier with COM_DECLARE_INTERFACE_ID after its definition.
template <class Interface>
struct InterfaceId;

template <class Interface>
constexpr const IID& IidOf() {
  return InterfaceId<Interface>::value;
}

#define COM_DECLARE_INTERFACE_ID(Interface, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  inline constexpr IID IID_##Interface = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}};  \
  template <>                                                                          \
  struct InterfaceId<Interface> {                                                      \
    static constexpr const IID& value = IID_##Interface;                               \
  }

// IID_PPV_ARGS(&p): the identifier of *p's interface and p as void**.
#define IID_PPV_ARGS(pp) \
  IidOf<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), reinterpret_cast<void**>(pp)

// ---------------------------------------------------------------------------
// IUnknown

struct IUnknown {
  // Interfaces name their direct base as ComBase so QueryInterface can answer
  // for every interface an object derives from.
  using ComBase = void;

  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  ~IUnknown() = default;
};
COM_DECLARE_INTERFACE_ID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0x46);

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

namespace com_detail {

template <class I>
bool ImplementsInterface(REFIID riid) {
  if constexpr (std::is_void_v<I>) {
    return false;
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

// ---------------------------------------------------------------------------
// Apartment and task memory

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();
void* CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(void* block);
