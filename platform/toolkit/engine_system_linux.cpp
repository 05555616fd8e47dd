// The engine's system services on Linux: the Win32 stand-in's window thread
// and desktop, the file system, dlopen.
#include "platform/toolkit/engine_system.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/linux/start_trace.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"

namespace toolkit::internal::system {

void PostTask(std::function<void()> task) { platform::PostTask(std::move(task)); }

TimerId PostDelayedTask(int64_t delayMicroseconds, std::function<void()> task) {
  return platform::PostDelayedTask(delayMicroseconds, std::move(task));
}

void CancelDelayedTask(TimerId id) { platform::CancelDelayedTask(id); }

int64_t NowMicroseconds() { return platform::Now(); }

std::vector<std::string> PreferredLocales() { return platform::UserPreferredLocales(); }

// readlink writes no terminator, so the string is built from the returned length. A failed or
// empty read gives ".". For example, "/opt/app/bin/run" gives "/opt/app/bin", and "/run" gives "/"
// because a slash at index 0 is kept.
std::string ExecutableFolder() {
  char buffer[4096];
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// The path is first converted by platform::NativePath; a result that starts with '/' is absolute
// and returned as is. Otherwise exactly one slash joins it to `base`. For example, base "/opt/app"
// and "toolkit_assets" give "/opt/app/toolkit_assets". An empty base leaves the path relative.
std::string ResolvePath(const char16_t* path, const std::string& base) {
  std::string native = platform::NativePath(path);
  if (!native.empty() && native.front() == '/') return native;
  std::string folder = base;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + native;
}

// stat follows symbolic links; any stat failure counts as "not a directory".
bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than at
// the first call. dlerror can return null, hence the fallback text.
void* OpenLibrary(const std::string& path, std::string* error) {
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    *error = reason ? reason : "unknown error";
  }
  return library;
}

// Null when the symbol is not exported; the engine treats that as a missing entry point.
void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

// Forwards to the platform's start trace.
void TraceStart(const char* what) { CorventaTraceStart(what); }

}  // namespace toolkit::internal::system
