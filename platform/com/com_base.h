// The COM base of our Win32 stand-in: HRESULT values, interface identifiers,
// IUnknown, the apartment and task memory, as Windows' objbase.h declares
// them. Included through platform/windows_api.h; Linux only.
#pragma once

#include "platform/com/base_types.h"

// ---------------------------------------------------------------------------
// HRESULT

#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
// S_FALSE (1) counts as success. The E_ values below have their top bit set, so as int32_t they
// are negative and fail.
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Converts the unsigned hex spelling to the signed HRESULT. A value of 0x80000000 or above comes
// out negative, which is what FAILED tests.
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

// Keeps the low 16 bits of the error and adds the fixed high half. ERROR_ACCESS_DENIED (5) becomes
// 0x80070005, the same value as E_ACCESSDENIED. Zero maps to S_OK rather than to 0x80070000.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  return error == 0 ? S_OK : MakeHresult((error & 0x0000FFFFu) | 0x80070000u);
}

// Win32 error codes are plain DWORDs; pass them through HRESULT_FROM_WIN32 where an HRESULT is
// expected.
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

// Compares field by field instead of with memcmp, so it stays constexpr and ignores any padding.
constexpr bool operator==(const GUID& a, const GUID& b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i) {
    if (a.Data4[i] != b.Data4[i]) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// IUnknown

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

 protected:
  // Protected and non-virtual, so an object cannot be deleted through an IUnknown pointer; its
  // lifetime ends only through Release.
  ~IUnknown() = default;
};
// Must be declared before interface_id.h is included below, because that header's
// InterfaceId<IUnknown> refers to it.
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#include "platform/com/interface_id.h"

// An event handler's registration (Windows' eventtoken.h).
struct EventRegistrationToken {
  INT64 value;
};

// ---------------------------------------------------------------------------
// Apartment and task memory

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
// These two are the only models that CoInitializeEx accepts; any other value gives E_INVALIDARG.
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

// The apartment is per thread. The reserved argument is ignored.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();
// Blocks must be released with CoTaskMemFree.
void* CoTaskMemAlloc(SIZE_T size);
void CoTaskMemFree(void* block);
