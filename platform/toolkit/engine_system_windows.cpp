// The engine's system services on Windows. Work for the window thread goes
// through a message-only window: a posted message per task (so every message
// loop on the thread runs them, in order) and a window timer per delayed
// task. The closures stay here, keyed by id, so a message that outlives its
// task finds nothing to run.
#include "platform/toolkit/engine_system.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <utility>

#include "platform/windows_api.h"

namespace toolkit::internal::system {
namespace {

// The message carries the task's id, not the closure, so a message whose task is gone runs
// nothing.
constexpr UINT kRunTaskMessage = WM_APP + 0x54;  // lParam: the task's id
constexpr char16_t kTaskWindowClassName[] = u"ToolkitDesktopTaskWindow";

// Posted tasks and timers take their ids from the same counter, so no two ids clash. The window is
// created on first use.
struct TaskQueue {
  HWND window = nullptr;
  uint64_t nextId = 1;
  std::map<uint64_t, std::function<void()>> tasks;   // posted, by id
  std::map<UINT_PTR, std::function<void()>> timers;  // delayed, by timer id
};

// Allocated once and never deleted, so it is not destroyed during static destruction and later
// calls still find it.
TaskQueue& Queue() {
  static auto* queue = new TaskQueue();
  return *queue;
}

void RunAndForget(std::function<void()> task) {
  if (task) task();
}

LRESULT CALLBACK TaskWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  TaskQueue& queue = Queue();
  if (message == kRunTaskMessage) {
    auto found = queue.tasks.find(static_cast<uint64_t>(lparam));
    if (found != queue.tasks.end()) {
      // The closure is moved out and erased before it runs, so a task that posts or cancels other
      // work changes the maps safely. An id that is not found is ignored.
      std::function<void()> task = std::move(found->second);
      queue.tasks.erase(found);
      RunAndForget(std::move(task));
    }
    return 0;
  }
  if (message == WM_TIMER) {
    KillTimer(hwnd, wparam);  // window timers repeat; ours run once
    // A timer that was cancelled is already erased, so a WM_TIMER that was queued before the
    // cancel finds nothing.
    auto found = queue.timers.find(wparam);
    if (found != queue.timers.end()) {
      std::function<void()> task = std::move(found->second);
      queue.timers.erase(found);
      RunAndForget(std::move(task));
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A message-only window (parent HWND_MESSAGE) is never shown, but it still gets posted messages
// and timers from any loop pumping this thread. If creation fails, `window` stays null and the
// next call tries again.
HWND TaskWindow() {
  TaskQueue& queue = Queue();
  if (queue.window) return queue.window;
  WNDCLASSW wc{};
  wc.lpfnWndProc = TaskWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = AsWide(kTaskWindowClassName);
  RegisterClassW(&wc);
  queue.window = CreateWindowExW(0, AsWide(kTaskWindowClassName), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                 nullptr, wc.hInstance, nullptr);
  if (!queue.window) {
    std::fprintf(stderr, "Toolkit engine: cannot create the task window (error %lu)\n",
                 GetLastError());
  }
  return queue.window;
}

std::string Utf8(const wchar_t* text, int length) {
  // The first call measures and the second converts. Because the length is explicit, no terminator
  // is added to the result. A size of 0 (empty input or failure) gives an empty string.
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring Wide(const std::string& utf8) {
  int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  }
  return out;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()); }

}  // namespace

void PostTask(std::function<void()> task) {
  HWND window = TaskWindow();
  TaskQueue& queue = Queue();
  const uint64_t id = queue.nextId++;
  // The closure is stored before posting so the window procedure can find it. If posting fails, it
  // is removed again and never runs.
  queue.tasks[id] = std::move(task);
  if (!window || !PostMessageW(window, kRunTaskMessage, 0, static_cast<LPARAM>(id))) {
    std::fprintf(stderr, "Toolkit engine: a task could not be posted (error %lu)\n",
                 GetLastError());
    queue.tasks.erase(id);
  }
}

TimerId PostDelayedTask(int64_t delayMicroseconds, std::function<void()> task) {
  HWND window = TaskWindow();
  TaskQueue& queue = Queue();
  const uint64_t id = queue.nextId++;
  // Whole milliseconds, rounded up: never early.
  const UINT milliseconds = static_cast<UINT>((std::max<int64_t>(delayMicroseconds, 0) + 999) / 1000);
  // Example: 1500 µs becomes (1500 + 999) / 1000 = 2 ms, and a negative delay becomes 0 ms. On
  // failure the result is 0, which never names a live timer because ids start at 1.
  queue.timers[static_cast<UINT_PTR>(id)] = std::move(task);
  if (!window || SetTimer(window, static_cast<UINT_PTR>(id), milliseconds, nullptr) == 0) {
    std::fprintf(stderr, "Toolkit engine: a timer could not be set (error %lu)\n", GetLastError());
    queue.timers.erase(static_cast<UINT_PTR>(id));
    return 0;
  }
  return id;
}

void CancelDelayedTask(TimerId id) {
  TaskQueue& queue = Queue();
  // KillTimer is called only when the timer was still pending. A timer that already fired was
  // erased by the window procedure, so cancelling it does nothing.
  if (queue.timers.erase(static_cast<UINT_PTR>(id)) && queue.window) {
    KillTimer(queue.window, static_cast<UINT_PTR>(id));
  }
}

int64_t NowMicroseconds() {
  using namespace std::chrono;
  // The steady clock is monotonic with an unspecified epoch, so only differences between readings
  // are meaningful.
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::vector<std::string> PreferredLocales() {
  ULONG count = 0;
  ULONG size = 0;
  std::vector<std::string> locales;
  // The first call, with no buffer, returns the size in wide characters, including the
  // terminators. The second call fills the buffer.
  if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) && size > 0) {
    std::wstring names(size, L'\0');
    if (GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, names.data(), &size)) {
      // A list of null-terminated names, ended by an empty one.
      for (const wchar_t* name = names.c_str(); *name; name += wcslen(name) + 1) {
        locales.push_back(Utf8(name, static_cast<int>(wcslen(name))));
      }
    }
  }
  // This fallback keeps the header's promise that the list is never empty.
  if (locales.empty()) locales.push_back("en-US");
  return locales;
}

std::string ExecutableFolder() {
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  // A length equal to the buffer size means the path was truncated, so "." is returned. For
  // example, "C:\app\run.exe" gives "C:\app"; either separator is accepted.
  if (length == 0 || length >= std::size(buffer)) return ".";
  std::string path = Utf8(buffer, static_cast<int>(length));
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string ResolvePath(const char16_t* path, const std::string& base) {
  const wchar_t* wide = AsWide(path);
  std::string native = Utf8(wide, static_cast<int>(wcslen(wide)));
  // PathIsRelativeW decides whether `base` is prepended. For example, "toolkit_assets" with base
  // "C:\app" gives "C:\app\toolkit_assets".
  if (!PathIsRelativeW(wide)) return native;
  std::string folder = base;
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder + native;
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path) {
  // Anything that exists and is not a directory counts as a file.
  DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void* OpenLibrary(const std::string& path, std::string* error) {
  // The library's own folder is searched for what it depends on.
  HMODULE library = LoadLibraryExW(Wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library) {
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                       FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    *error = "error " + std::to_string(code);
    if (text) {
      std::string reason = Utf8(text, static_cast<int>(wcslen(text)));
      while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
      *error += ": " + reason;
      LocalFree(text);
    }
  }
  return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void TraceStart(const char*) {}  // the start trace is Linux's (platform/linux)

}  // namespace toolkit::internal::system
