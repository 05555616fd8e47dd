// The Windows API the product calls, from one place: on Windows the system's
// own headers, elsewhere our stand-ins (platform/win32, platform/com), which
// declare the same names. Product code includes this header, never a
// stand-in header or a system header itself.
#pragma once

#ifdef _WIN32
#include <windows.h>
#include <windowsx.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <shlwapi.h>
#include <urlmon.h>
#include <dwmapi.h>
#include <shellscalingapi.h>
#include <eventtoken.h>
#include <io.h>

// Windows 11's dark title bar attribute; mingw-w64 10's dwmapi.h stops
// before it.
#if __MINGW64_VERSION_MAJOR <= 10
inline constexpr DWORD DWMWA_USE_IMMERSIVE_DARK_MODE = 20;
#endif
#else
#include "platform/com/com_base.h"
#include "platform/win32/win32.h"
#endif

// Product text is UTF-16 in char16_t (std::u16string) everywhere. Windows'
// wide strings are UTF-16 too, in wchar_t: the same code units under another
// C++ type. These view one as the other where text crosses into the system.
#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16");
inline LPCWSTR AsWide(const char16_t* text) { return reinterpret_cast<LPCWSTR>(text); }
inline LPWSTR AsWide(char16_t* text) { return reinterpret_cast<LPWSTR>(text); }
inline const char16_t* AsUtf16(LPCWSTR text) { return reinterpret_cast<const char16_t*>(text); }
inline char16_t* AsUtf16(LPWSTR text) { return reinterpret_cast<char16_t*>(text); }
#else
inline LPCWSTR AsWide(const char16_t* text) { return text; }
inline LPWSTR AsWide(char16_t* text) { return text; }
inline const char16_t* AsUtf16(LPCWSTR text) { return text; }
inline char16_t* AsUtf16(LPWSTR text) { return text; }
#endif
