// ShellExecuteExW: hands a file or URL to the program the desktop opens it
// with. Which program, and whether that works, is the launch responder's
// business (desktop_control.h); every launch is recorded.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/win32/shell.h"
#include "platform/win32/system_state.h"
#include "platform/win32/windowing.h"

namespace {

using platform::desktop::ShellLaunch;
using platform::desktop_detail::State;

INT_PTR ShellErrorFor(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
      return SE_ERR_PNF;
    case ERROR_ACCESS_DENIED:
      return SE_ERR_ACCESSDENIED;
    case ERROR_NOT_ENOUGH_MEMORY:
      return SE_ERR_OOM;
    default:
      return SE_ERR_NOASSOC;
  }
}

DWORD Decide(const ShellLaunch& launch) {
  auto& s = State();
  if (!s.launchScript.empty()) {
    DWORD result = s.launchScript.front();
    s.launchScript.pop_front();
    return result;
  }
  if (s.launchResponder) {
    platform::desktop::ShellLaunchResponder responder = s.launchResponder;
    return responder(launch);
  }
  return ERROR_SUCCESS;
}

std::string Utf8(const std::u16string& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
  }
  return out;
}

std::string FindInPath(const char* program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string dir = dirs.substr(start, end - start);
    if (!dir.empty()) {
      std::string candidate = dir + "/" + program;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

}  // namespace

BOOL ShellExecuteExW(SHELLEXECUTEINFOW* info) {
  if (!info || info->cbSize != sizeof(SHELLEXECUTEINFOW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ShellLaunch launch;
  launch.owner = info->hwnd;
  launch.verb = info->lpVerb ? info->lpVerb : u"";
  launch.file = info->lpFile ? info->lpFile : u"";
  launch.parameters = info->lpParameters ? info->lpParameters : u"";
  launch.directory = info->lpDirectory ? info->lpDirectory : u"";
  launch.mask = info->fMask;
  launch.show = info->nShow;
  launch.error = launch.file.empty() ? ERROR_FILE_NOT_FOUND : Decide(launch);
  State().launches.push_back(launch);

  info->hProcess = nullptr;
  if (launch.error != ERROR_SUCCESS) {
    info->hInstApp = reinterpret_cast<HINSTANCE>(ShellErrorFor(launch.error));
    SetLastError(launch.error);
    return FALSE;
  }
  // Success is any value above 32.
  info->hInstApp = reinterpret_cast<HINSTANCE>(static_cast<INT_PTR>(42));
  return TRUE;
}

namespace platform::desktop {

void ScriptShellLaunchResults(std::vector<DWORD> results) {
  auto& script = desktop_detail::State().launchScript;
  script.assign(results.begin(), results.end());
}

void SetShellLaunchResponder(ShellLaunchResponder responder) {
  desktop_detail::State().launchResponder = std::move(responder);
}

DWORD LaunchWithXdgOpen(const ShellLaunch& launch) {
  if (!launch.verb.empty() && launch.verb != u"open") return ERROR_NO_ASSOCIATION;
  std::string target = Utf8(launch.file);
  // xdg-open would read a leading '-' as an option.
  if (target.empty() || target[0] == '-') return ERROR_FILE_NOT_FOUND;
  std::string program = FindInPath("xdg-open");
  if (program.empty()) return ERROR_NO_ASSOCIATION;

  // xdg-open may stay until the browser exits: run it detached (a child that
  // starts it and leaves at once), so the window thread only waits for the
  // hand-off. The argument goes to it as one argv entry, never through a shell.
  const char* argv[] = {program.c_str(), target.c_str(), nullptr};
  pid_t child = fork();
  if (child < 0) return ERROR_NOT_ENOUGH_MEMORY;
  if (child == 0) {
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      execv(argv[0], const_cast<char* const*>(argv));
      _exit(127);
    }
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  return ERROR_SUCCESS;
}

}  // namespace platform::desktop
