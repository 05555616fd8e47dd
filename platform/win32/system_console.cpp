// The console and the C runtime stream functions that reach it.
//
// On this system the process's standard streams are whatever it was started
// with; attaching or allocating a console changes which console the process
// has, and "CONOUT$" opens that console's output (the controlling terminal
// for a person, a file chosen by a test).
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/system.h"
#include "platform/win32/system_state.h"
#include "platform/win32/windowing.h"

namespace platform::desktop_detail {

void RecordConsole(std::string action, std::string detail, bool succeeded) {
  State().consoleActions.push_back({std::move(action), std::move(detail), succeeded});
}

}  // namespace platform::desktop_detail

namespace {

using platform::desktop::Console;
using platform::desktop_detail::RecordConsole;
using platform::desktop_detail::State;

std::string StreamName(FILE* stream) {
  if (stream == stdout) return "stdout";
  if (stream == stderr) return "stderr";
  if (stream == stdin) return "stdin";
  return "fd " + std::to_string(fileno(stream));
}

bool SameIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    if (std::toupper(static_cast<unsigned char>(*a)) !=
        std::toupper(static_cast<unsigned char>(*b)))
      return false;
  }
  return *a == *b;
}

// open() flags for the console's output. A console is written in order by
// every stream on it and is never truncated, so each open appends. Only
// output modes are taken.
int OutputFlags(const char* mode) {
  if (mode[0] != 'w' && mode[0] != 'a') return -1;
  return O_WRONLY | O_CREAT | O_APPEND;
}

// Points `stream` at the console's output. The descriptor under the stream is
// replaced only once the console has been opened, so a failure leaves the
// stream as it was.
errno_t ReopenOnConsole(FILE* stream, const char* mode) {
  if (State().console == Console::kNone) return EBADF;
  if (State().consoleOutputPath.empty()) return ENOENT;
  int flags = OutputFlags(mode);
  if (flags < 0) return EINVAL;
  int fd = open(State().consoleOutputPath.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  std::fflush(stream);
  int target = fileno(stream);
  if (target < 0 || dup2(fd, target) < 0) {
    errno_t error = errno;
    close(fd);
    return error;
  }
  close(fd);
  std::clearerr(stream);
  return 0;
}

}  // namespace

BOOL AttachConsole(DWORD processId) {
  DWORD error = ERROR_SUCCESS;
  if (processId != ATTACH_PARENT_PROCESS) {
    error = ERROR_INVALID_PARAMETER;
  } else if (State().console != Console::kNone) {
    error = ERROR_ACCESS_DENIED;
  } else if (!State().parentConsole) {
    error = ERROR_INVALID_HANDLE;
  }
  RecordConsole("AttachConsole", "parent", error == ERROR_SUCCESS);
  if (error != ERROR_SUCCESS) {
    SetLastError(error);
    return FALSE;
  }
  State().console = Console::kAttachedToParent;
  return TRUE;
}

BOOL AllocConsole() {
  bool ok = State().console == Console::kNone;
  RecordConsole("AllocConsole", "", ok);
  if (!ok) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  State().console = Console::kAllocated;
  return TRUE;
}

BOOL FreeConsole() {
  bool ok = State().console != Console::kNone;
  RecordConsole("FreeConsole", "", ok);
  if (!ok) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  State().console = Console::kNone;
  return TRUE;
}

BOOL IsDebuggerPresent() {
  return State().debugger ? TRUE : FALSE;
}

errno_t freopen_s(FILE** newStream, const char* fileName, const char* mode, FILE* stream) {
  if (!newStream || !fileName || !mode || !stream) return EINVAL;
  *newStream = nullptr;
  std::string detail = std::string(fileName) + " " + mode + " " + StreamName(stream);
  errno_t error = 0;
  if (SameIgnoringCase(fileName, "CONOUT$")) {
    error = ReopenOnConsole(stream, mode);
  } else {
    // An ordinary file, named the Windows way.
    std::string path(fileName);
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    if (!std::freopen(path.c_str(), mode, stream)) error = errno ? errno : EIO;
  }
  RecordConsole("freopen_s", detail, error == 0);
  if (error == 0) *newStream = stream;
  return error;
}

int _dup2(int fd1, int fd2) {
  bool ok = dup2(fd1, fd2) >= 0;
  RecordConsole("_dup2", std::to_string(fd1) + " -> " + std::to_string(fd2), ok);
  return ok ? 0 : -1;
}

int _fileno(FILE* stream) {
  if (!stream) {
    errno = EINVAL;
    return -1;
  }
  return fileno(stream);
}

namespace platform::desktop {

void SetParentConsole(bool present) {
  desktop_detail::State().parentConsole = present;
}
void SetDebuggerPresent(bool present) {
  desktop_detail::State().debugger = present;
}
void SetConsoleOutputPath(std::string nativePath) {
  desktop_detail::State().consoleOutputPath = std::move(nativePath);
}
Console CurrentConsole() {
  return desktop_detail::State().console;
}

}  // namespace platform::desktop
