/*
 * Waits for the end of the network process that holds a given cookie file open, then calls back
 * once with its pid. WatchNetworkProcess hands a heap Watch to a 250 ms timer, and Poll scans this
 * process's children named WebKitNetwork until one has the file among its open descriptors. Poll
 * then opens a process descriptor so the main loop wakes OnExited when that process ends. If no
 * descriptor can be had, it keeps polling whether that pid still holds the file. Either path ends
 * in End, which frees the Watch and removes its source.
 */
#include "platform/webview2/webkit/process_watch.h"

#include <glib-unix.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace platform::webview2::webkit {
namespace {

namespace fs = std::filesystem;

constexpr guint kPollMs = 250;

// The direct children of this process (any of its threads may have started
// them) that run under a name starting with `prefix`.
std::vector<int> ChildrenNamed(const char* prefix) {
  std::vector<int> found;
  std::error_code error;
  // Each thread's children file lists only the children that thread started, so every task is
  // read.
  for (const auto& task : fs::directory_iterator("/proc/self/task", error)) {
    std::ifstream children(task.path() / "children");
    int child = 0;
    while (children >> child) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string name;
      // This is a prefix test, because the kernel cuts comm names to 15 characters.
      if (std::getline(comm, name) && name.rfind(prefix, 0) == 0) found.push_back(child);
    }
  }
  return found;
}

bool HoldsOpen(int pid, const std::string& file) {
  std::error_code error;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    std::error_code unreadable;
    if (fs::read_symlink(fd.path(), unreadable).native() == file) return true;
  }
  return false;
}

struct Watch {
  std::string file;
  std::function<void(int)> ended;
  int pid = 0;
  int pidfd = -1;
};

void End(Watch* watch) {
  if (watch->pidfd >= 0) close(watch->pidfd);
  int pid = watch->pid;
  // Moved out first, so the Watch is already freed when `ended` runs.
  auto ended = std::move(watch->ended);
  delete watch;
  ended(pid);
}

gboolean OnExited(gint, GIOCondition, gpointer data) {
  End(static_cast<Watch*>(data));
  return G_SOURCE_REMOVE;
}

gboolean Poll(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  if (watch->pid != 0) {
    // Without a process descriptor: watched by looking.
    if (HoldsOpen(watch->pid, watch->file)) return G_SOURCE_CONTINUE;
    End(watch);
    return G_SOURCE_REMOVE;
  }
  for (int pid : ChildrenNamed("WebKitNetwork")) {
    if (!HoldsOpen(pid, watch->file)) continue;
    watch->pid = pid;
    watch->pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (watch->pidfd < 0) {
      std::fprintf(stderr, "network process %d: no process descriptor (%s), watched by polling\n",
                   pid, std::strerror(errno));
      return G_SOURCE_CONTINUE;
    }
    g_unix_fd_add(watch->pidfd, G_IO_IN, OnExited, watch);
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;  // not started yet
}

}  // namespace

void WatchNetworkProcess(const std::string& cookieFile, std::function<void(int)> ended) {
  // As /proc names the file: no symbolic links or doubled slashes.
  std::error_code error;
  // If the path cannot be resolved, the given string is kept.
  fs::path file = fs::weakly_canonical(cookieFile, error);
  auto* watch = new Watch{error ? cookieFile : file.string(), std::move(ended)};
  g_timeout_add(kPollMs, Poll, watch);
}

}  // namespace platform::webview2::webkit
