// Process services of the Win32 subset: console and C runtime streams, the
// process command line, UTF-16 <-> UTF-8 conversion, environment variables and
// the user's UI language.
//
// Failures follow the Windows conventions: BOOL/0 results with the reason in
// GetLastError (declared with the window functions in windowing.h).
#pragma once

#include <cstddef>
#include <cstdio>

#include "platform/com/com_base.h"
#include "platform/win32/win32_types.h"

using LANGID = WORD;
using LPBOOL = BOOL*;
using LPCCH = const char*;
using LPCWCH = const WCHAR*;
using errno_t = int;

inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// ---------------------------------------------------------------------------
// Console

inline constexpr DWORD ATTACH_PARENT_PROCESS = static_cast<DWORD>(-1);

// Attaches to the console of the parent process. Fails with
// ERROR_INVALID_HANDLE when the parent has none, ERROR_ACCESS_DENIED when a
// console is already attached, ERROR_INVALID_PARAMETER for any other process.
BOOL AttachConsole(DWORD processId);
// Opens a new console for the process; fails with ERROR_ACCESS_DENIED when
// one is already attached.
BOOL AllocConsole();
// Detaches the process from its console.
BOOL FreeConsole();
BOOL IsDebuggerPresent();

// C runtime streams, by their Windows CRT names. "CONOUT$" names the console's
// output: it can only be opened while the process has a console. When the
// reopen fails the stream is left as it was (so the caller can fall back to
// duplicating another descriptor onto it).
errno_t freopen_s(FILE** newStream, const char* fileName, const char* mode, FILE* stream);
// Makes descriptor `fd2` a copy of `fd1`. 0 on success, -1 on failure.
int _dup2(int fd1, int fd2);
int _fileno(FILE* stream);

// ---------------------------------------------------------------------------
// Command line

// The process command line, quoted the Windows way (program name first).
LPWSTR GetCommandLineW();

// Splits a command line by the Windows rules:
//  - element 0, the program name, ends at the first space or tab outside
//    quotes; quotes only group, backslashes are literal; a line starting with
//    whitespace gives an empty element 0;
//  - later elements are separated by spaces and tabs outside quotes; `"`
//    opens and closes quoting; 2n backslashes before `"` give n backslashes
//    and the quote delimits, 2n+1 give n backslashes and a literal `"`;
//    other backslashes are literal; `""` inside quotes is a literal `"` that
//    also ends the quoted part;
//  - an empty line gives the path of the running program.
// The array and its strings are one block, freed with LocalFree. Returns null
// with ERROR_INVALID_PARAMETER for a null line or count pointer.
LPWSTR* CommandLineToArgvW(LPCWSTR cmdLine, int* numArgs);

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Returns null on success.
HLOCAL LocalFree(HLOCAL memory);
inline constexpr UINT LMEM_FIXED = 0x0000;
inline constexpr UINT LMEM_ZEROINIT = 0x0040;
inline constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

// ---------------------------------------------------------------------------
// Text

inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD WC_ERR_INVALID_CHARS = 0x00000080;
inline constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;
// Longest counted UTF-16 string the system handles.
inline constexpr size_t UNICODE_STRING_MAX_CHARS = 32767;

// UTF-16 -> UTF-8 (only CP_UTF8). `cchWideChar` -1 reads up to and including
// the terminator. With `cbMultiByte` 0 the call only measures. Unpaired
// surrogates fail with ERROR_NO_UNICODE_TRANSLATION under
// WC_ERR_INVALID_CHARS and become U+FFFD otherwise. A short buffer fails with
// ERROR_INSUFFICIENT_BUFFER. Returns the number of bytes, 0 on failure.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWCH wideChar, int cchWideChar,
                        LPSTR multiByte, int cbMultiByte, LPCCH defaultChar,
                        LPBOOL usedDefaultChar);
// UTF-8 -> UTF-16, the same conventions (MB_ERR_INVALID_CHARS).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH multiByte, int cbMultiByte,
                        LPWSTR wideChar, int cchWideChar);

// Length of a UTF-16 string, at most `maxCount` units.
size_t wcsnlen(const char16_t* text, size_t maxCount);

// ---------------------------------------------------------------------------
// Environment (names compare without regard to ASCII case, as on Windows)

// Copies the value and returns its length without the terminator. When the
// buffer is too small, returns the size needed including the terminator.
// Unset: 0 and ERROR_ENVVAR_NOT_FOUND. Set but empty: 0 and ERROR_SUCCESS
// (asked for its size with no buffer, an empty variable reports 1).
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable.
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);

// ---------------------------------------------------------------------------
// Language

inline constexpr WORD LANG_NEUTRAL = 0x00;
inline constexpr WORD LANG_GERMAN = 0x07;
inline constexpr WORD LANG_ENGLISH = 0x09;
inline constexpr WORD LANG_SPANISH = 0x0A;
inline constexpr WORD LANG_FRENCH = 0x0C;
inline constexpr WORD SUBLANG_DEFAULT = 0x01;

constexpr WORD PRIMARYLANGID(LANGID id) { return static_cast<WORD>(id & 0x3FF); }
constexpr WORD SUBLANGID(LANGID id) { return static_cast<WORD>(id >> 10); }
constexpr LANGID MAKELANGID(WORD primary, WORD sub) {
  return static_cast<LANGID>((sub << 10) | primary);
}

// The user's display language: fr-FR 0x040C, fr-CA 0x0C0C, en-US 0x0409,
// de-DE 0x0407... When the language cannot be determined the answer is en-US
// (0x0409), the language a Windows installation falls back to.
LANGID GetUserDefaultUILanguage();

// ---------------------------------------------------------------------------
// The program's entry point, defined by the product.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, PWSTR cmdLine, int showCommand);
