// Interface identifiers by type: IidOf<I>() and COM_DECLARE_INTERFACE_ID,
// over the IID and IUnknown of Windows' objbase.h or of our COM stand-in
// (whichever declared them before this header).
#pragma once

#include <type_traits>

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
  }                                                                                    \
  COM_DECLARE_SYSTEM_UUID(Interface, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)

// On Windows the system's IID_PPV_ARGS asks __uuidof, which mingw-w64 answers
// for interfaces declared with __CRT_UUID_DECL.
#ifdef __MINGW32__
#define COM_DECLARE_SYSTEM_UUID(Interface, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
  ;                                                                                   \
  __CRT_UUID_DECL(Interface, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)
#else
#define COM_DECLARE_SYSTEM_UUID(Interface, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)
#endif

template <>
struct InterfaceId<IUnknown> {
  static constexpr const IID& value = IID_IUnknown;
};

// IID_PPV_ARGS(&p): the identifier of *p's interface and p as void**.
// Windows' objbase.h has its own.
#ifndef IID_PPV_ARGS
#define IID_PPV_ARGS(pp) \
  IidOf<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), reinterpret_cast<void**>(pp)
#endif
