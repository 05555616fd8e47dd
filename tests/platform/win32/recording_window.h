// A window class whose procedure records the messages it receives, for the
// windowing contract tests.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/machine.h"
#include "platform/win32/windowing.h"

namespace recording {

struct Entry {
  HWND hwnd;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// Messages worth asserting on; the rest (WM_SETFOCUS, WM_PAINT...) are
// recorded only when a test asks for them.
inline std::vector<Entry>& Log() {
  static std::vector<Entry> log;
  return log;
}

// Per-window answers: return a value instead of calling DefWindowProcW.
using Override = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;
inline Override& Hook() {
  static Override hook;
  return hook;
}

inline LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Log().push_back({hwnd, message, wparam, lparam});
  if (Hook()) {
    if (auto answer = Hook()(hwnd, message, wparam, lparam)) return *answer;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

inline constexpr WCHAR kClass[] = u"RecordingWindow";

inline void Register() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);
}

inline HWND Create(DWORD style, int x, int y, int w, int h, HWND parent = nullptr,
                   void* param = nullptr) {
  return CreateWindowExW(0, kClass, u"t", style, x, y, w, h, parent, nullptr,
                         GetModuleHandleW(nullptr), param);
}

// The messages of the log, optionally only those in `keep`, optionally for
// one window.
inline std::vector<UINT> Messages(const std::vector<UINT>& keep = {}, HWND only = nullptr) {
  std::vector<UINT> out;
  for (const Entry& e : Log()) {
    if (only && e.hwnd != only) continue;
    if (!keep.empty() && std::find(keep.begin(), keep.end(), e.message) == keep.end()) continue;
    out.push_back(e.message);
  }
  return out;
}

inline void Reset() {
  platform::Machine::Reset();
  Log().clear();
  Hook() = nullptr;
  Register();
}

// Dispatches everything that is ready, without waiting. A pending WM_QUIT
// stays pending.
inline void Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (msg.message == WM_QUIT) break;
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

}  // namespace recording
