// Messages and the loop, on the window thread's queue (main_thread.h).
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "platform/win32/main_thread.h"
#include "platform/win32/window_manager_state.h"

namespace platform::wm {
namespace {

volatile sig_atomic_t interruptPending = 0;
bool interruptHandlersInstalled = false;

void OnInterrupt(int) {
  interruptPending = 1;
}

// SIGINT/SIGTERM close every top-level window the way the user would, so the
// program shuts down in order. With no window left the loop is told to quit.
void DeliverInterrupt() {
  if (!interruptPending) return;
  interruptPending = 0;
  // The handler reset itself: a second signal before the loop waits again
  // ends the process the usual way.
  interruptHandlersInstalled = false;
  std::vector<HWND> tops;
  for (auto& [key, w] : S().windows) {
    if (!w->parent) tops.push_back(w->hwnd);
  }
  if (tops.empty()) {
    PostQuitMessage(0);
    return;
  }
  for (HWND hwnd : tops) PostMessageW(hwnd, WM_CLOSE, 0, 0);
}

// Nothing can ever arrive. Under the real clock a person runs the program
// without a display: wait for Ctrl+C or a termination request. The flag is
// polled because the signal may be handled on another thread.
void WaitForInterrupt() {
  InstallInterruptHandlers();
  while (!interruptPending) {
    timespec pause{0, 50 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

bool MatchesWindow(HWND filter, HWND target) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) return target == nullptr;
  return target && IsDescendant(filter, target);
}

bool MatchesRange(UINT message, UINT min, UINT max) {
  if (min == 0 && max == 0) return true;
  return message >= min && message <= max;
}

// A visible window with an invalid area, in creation order.
HWND FindPaint(HWND filter, UINT min, UINT max) {
  if (!MatchesRange(WM_PAINT, min, max)) return nullptr;
  for (auto& [key, w] : S().windows) {
    if (w->needsPaint && !w->destroying && IsWindowVisible(w->hwnd) &&
        MatchesWindow(filter, w->hwnd)) {
      return w->hwnd;
    }
  }
  return nullptr;
}

MSG Make(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG msg{};
  msg.hwnd = hwnd;
  msg.message = message;
  msg.wParam = wparam;
  msg.lParam = lparam;
  msg.time = static_cast<DWORD>(Now() / 1000);
  return msg;
}

// GetKeyState follows the key messages the thread has taken from its queue
// (not the keyboard as it is now): a key read with a message is as it was
// when that message was posted.
void TrackKeyState(const MSG& msg) {
  const UINT m = msg.message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return;
  if (msg.wParam >= 256) return;
  S().keysDown[static_cast<size_t>(msg.wParam)] = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
}

// Posted messages and tasks, then WM_QUIT, then WM_PAINT.
bool NextMessage(MSG* out, HWND filter, UINT min, UINT max, bool remove) {
  DeliverInterrupt();
  MessageFilter matches = [filter, min, max](const MSG& m) {
    return MatchesWindow(filter, m.hwnd) && MatchesRange(m.message, min, max);
  };
  if (auto msg = TakeMessage(matches, remove)) {
    *out = *msg;
    if (remove) TrackKeyState(*msg);
    return true;
  }
  State& s = S();
  if (s.quitPending) {
    *out = Make(nullptr, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0);
    if (remove) s.quitPending = false;
    return true;
  }
  if (HWND hwnd = FindPaint(filter, min, max)) {
    *out = Make(hwnd, WM_PAINT, 0, 0);
    return true;
  }
  return false;
}

bool ValidFilter(HWND filter) {
  return !filter || filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) || Find(filter);
}

}  // namespace

void DropMessagesFor(HWND hwnd) {
  DropQueuedMessages([hwnd](const MSG& m) { return m.hwnd == hwnd; });
}

void InstallInterruptHandlers() {
  if (interruptHandlersInstalled) return;
  interruptHandlersInstalled = true;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // A second Ctrl+C ends the process the usual way.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

void ResetInterrupts() {
  interruptPending = 0;
}

void RequestInterrupt() {
  interruptPending = 1;
}

}  // namespace platform::wm

using namespace platform;
using namespace platform::wm;

LRESULT CallWindowProcW(WNDPROC proc, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return proc ? proc(hwnd, message, wparam, lparam) : 0;
}

LRESULT SendMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return Send(hwnd, message, wparam, lparam);
}

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (hwnd && !Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  platform::PostQueuedMessage(Make(hwnd, message, wparam, lparam));
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  State& s = S();
  s.quitPending = true;
  s.quitCode = exitCode;
  s.quits.push_back(exitCode);
}

BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg || !ValidFilter(hwnd)) {
    SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return -1;
  }
  for (;;) {
    if (NextMessage(msg, hwnd, filterMin, filterMax, true)) {
      return msg->message == WM_QUIT ? FALSE : TRUE;
    }
    if (platform::WaitForWork()) continue;
    if (platform::IsManualClock()) {
      // A test that would hang here has lost track of what it waits for.
      std::fprintf(stderr,
                   "GetMessageW: waiting forever: no message, task, timer or idle work can "
                   "arrive (manual clock)\n");
      std::fflush(stderr);
      std::abort();
    }
    WaitForInterrupt();
  }
}

BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg || !ValidFilter(hwnd)) {
    SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return NextMessage(msg, hwnd, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0) ? TRUE
                                                                                      : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  const UINT m = msg->message;
  if (m != WM_KEYDOWN && m != WM_KEYUP && m != WM_SYSKEYDOWN && m != WM_SYSKEYUP) return FALSE;
  if (m == WM_KEYUP || m == WM_SYSKEYUP) return TRUE;
  const int vk = static_cast<int>(msg->wParam);
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  char16_t ch = 0;
  if (vk >= 'A' && vk <= 'Z') {
    ch = static_cast<char16_t>(shift ? vk : vk - 'A' + 'a');
  } else if (vk >= '0' && vk <= '9') {
    ch = static_cast<char16_t>(vk);
  } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB ||
             vk == VK_ESCAPE) {
    ch = static_cast<char16_t>(vk);
  }
  if (ch && Find(msg->hwnd)) {
    // The character comes next, before any later key.
    platform::PostQueuedMessageFirst(
        Make(msg->hwnd, m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam));
  }
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
  if (!msg) return 0;
  if (platform::RunPostedTask(*msg)) return 0;
  if (!msg->hwnd || !Find(msg->hwnd)) return 0;
  return Send(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}
