// What the engine asks of the operating system: the window thread's work
// queue and clock, the user's languages, files, and opening the UI library.
// engine_system_linux.cpp answers over the Win32 stand-in and dlopen;
// engine_system_windows.cpp over the real Win32.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace toolkit::internal::system {

// --- The window thread's work ------------------------------------------------
// Runs `task` later from whatever message loop is pumping (a message box's
// too), never inside the caller, in the order posted.
void PostTask(std::function<void()> task);
using TimerId = uint64_t;
// Runs `task` once `delayMicroseconds` have passed.
TimerId PostDelayedTask(int64_t delayMicroseconds, std::function<void()> task);
// A timer that has not fallen due is dropped; otherwise nothing happens.
void CancelDelayedTask(TimerId id);
int64_t NowMicroseconds();

// The user's preferred languages as BCP 47 tags, most preferred first; never
// empty.
std::vector<std::string> PreferredLocales();

// --- Files -------------------------------------------------------------------
// The folder of the running executable, as a native path.
std::string ExecutableFolder();
// A Windows path as the engine gets it, as a native path; relative paths are
// taken from `base`.
std::string ResolvePath(const char16_t* path, const std::string& base);
bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);

// --- The UI library ------------------------------------------------------------
// Null with `error` set when the library cannot be loaded.
void* OpenLibrary(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);

// A step of the program's start, for the start trace (Linux only).
void TraceStart(const char* what);

}  // namespace toolkit::internal::system
