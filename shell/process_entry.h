// Helpers of the process entry point (wWinMain in main.cpp).
#pragma once

#include <string>
#include <vector>

#include "platform/windows_api.h"

namespace corventa {

// The process arguments after the program path, as UTF-8, in order. An
// argument that is not valid UTF-16 becomes an empty string in its place,
// so the count is kept. Empty when the command line cannot be split.
std::vector<std::string> ReadCommandLineArguments();

// UTF-16 to UTF-8. Input is read up to its terminator and at most 32767
// units (longer input is cut). Null, empty or invalid UTF-16 (an unpaired
// surrogate) gives an empty string.
std::string Utf16ToUtf8(const WCHAR* text);

// Opens a console for a process started under a debugger without one, and
// points standard output and standard error at it.
void OpenDebugConsole();

}  // namespace corventa
