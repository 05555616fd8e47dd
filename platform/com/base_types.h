// Basic Windows scalar types, sized as on 64-bit Windows.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using INT = int32_t;
using INT32 = int32_t;
using INT64 = int64_t;
using LONG = int32_t;  // 32 bits on Windows, unlike Linux `long`
using ULONG = uint32_t;
using BOOL = int32_t;
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using SIZE_T = size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using HRESULT = int32_t;
using ATOM = WORD;

// Wide text is UTF-16.
using WCHAR = char16_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;
using CHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;

#ifndef TRUE
// Guarded so that an earlier definition of TRUE is kept rather than redefined. BOOL is int32_t, so
// any nonzero value counts as true, and comparing a BOOL with TRUE only matches 1.
#define TRUE 1
#endif
#ifndef FALSE
// Zero is the only false BOOL; guarded like TRUE.
#define FALSE 0
#endif

#define STDMETHODCALLTYPE
#define WINAPI
#define CALLBACK
#define APIENTRY
