/*
 * Entry-point helpers: the system splits the command line and each argument is converted to UTF-8
 * in turn, and a console of the process's own can be opened with the standard streams pointed at
 * it.
 */
#include "shell/process_entry.h"

#include <cstdio>
#include <iostream>

#include "platform/toolkit/embedding.h"
#include "platform/windows_api.h"

namespace corventa {

std::vector<std::string> ReadCommandLineArguments() {
  std::vector<std::string> arguments;
  int count = 0;
  // The array is one system allocation, released with LocalFree once every argument has been
  // copied out.
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (argv == nullptr) return arguments;
  // Element 0 is the program path.
  for (int i = 1; i < count; ++i) {
    arguments.push_back(Utf16ToUtf8(argv[i]));
  }
  LocalFree(argv);
  return arguments;
}

std::string Utf16ToUtf8(const WCHAR* text) {
  if (text == nullptr) return std::string();
  // The length is passed explicitly, so the computed size counts no terminator and the string
  // holds exactly the converted bytes.
  const int length = static_cast<int>(wcsnlen(text, UNICODE_STRING_MAX_CHARS));
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, nullptr, 0,
                                       nullptr, nullptr);
  // Zero for empty input and for an unpaired surrogate, which WC_ERR_INVALID_CHARS turns into a
  // failure.
  if (size <= 0) return std::string();
  std::string utf8(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, length, utf8.data(), size, nullptr,
                          nullptr) == 0) {
    return std::string();
  }
  return utf8;
}

void OpenDebugConsole() {
  if (!AllocConsole()) return;
  FILE* unused = nullptr;
  if (freopen_s(&unused, "CONOUT$", "w", stdout) != 0) {
    _dup2(_fileno(stdout), 1);
  }
  if (freopen_s(&unused, "CONOUT$", "w", stderr) != 0) {
    // Standard output's descriptor: standard error's could not be reopened.
    _dup2(_fileno(stdout), 2);
  }
  std::ios::sync_with_stdio();
  ToolkitDesktopResyncOutputStreams();
}

}  // namespace corventa
