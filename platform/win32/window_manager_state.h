// Internal state of the windowing stand-in, shared by its source files
// (window_manager.cpp, message_loop.cpp, monitors.cpp, user32_services.cpp,
// machine.cpp). Nothing outside platform/win32 includes this header.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/win32/display_backend.h"
#include "platform/win32/machine.h"
#include "platform/win32/windowing.h"

namespace platform::wm {

struct WindowClass {
  std::u16string name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  HICON iconSmall = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH background = nullptr;
  LPCWSTR menuName = nullptr;
  int windowCount = 0;
};

struct Window {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // set for child windows
  HWND owner = nullptr;   // set for owned top-level windows
  HINSTANCE instance = nullptr;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  std::vector<uint8_t> extraBytes;
  std::u16string title;
  // Window rectangle: screen coordinates for a top-level window, the
  // parent's client coordinates for a child.
  RECT rect{};
  // Client area relative to the window rectangle's top-left corner.
  RECT client{};
  RECT restoreRect{};  // while maximized or minimized
  UINT dpi = 96;       // top-level windows; children use their root's
  bool maximized = false;
  bool minimized = false;
  bool needsPaint = false;
  // While needsPaint: the invalid area in client coordinates, as one
  // rectangle around everything invalidated (BeginPaint's rcPaint).
  RECT invalid{};
  bool inNcCreate = false;
  bool nonClientDpiScaling = false;
  HICON icon = nullptr;       // WM_SETICON, ICON_BIG
  HICON iconSmall = nullptr;  // WM_SETICON, ICON_SMALL
  bool destroying = false;
  bool destroyNotified = false;
  std::vector<HWND> children;  // z-order, topmost first
};

using RegistryValue = std::variant<DWORD, std::u16string>;

struct State {
  // Keyed by handle value; handles grow, so this is also creation order.
  std::map<uintptr_t, std::unique_ptr<Window>> windows;
  std::vector<HWND> topLevels;  // z-order, topmost first
  std::vector<std::shared_ptr<WindowClass>> classes;
  uint64_t nextWindowId = 1;
  ATOM nextAtom = 0xC000;
  HWND focus = nullptr;
  HWND active = nullptr;
  bool quitPending = false;
  int quitCode = 0;
  int cascadeIndex = 0;
  bool inDpiChange = false;

  std::vector<MonitorConfig> monitors;
  uint32_t monitorGeneration = 1;
  bool monitorInfoFails = false;

  // Keyed by lower-cased key path and value name.
  std::map<std::pair<std::u16string, std::u16string>, RegistryValue> registry;
  std::map<int, std::filesystem::path> icons;  // resource id -> its icon file
  bool nonClientDpiScalingAvailable = true;
  int user32LoadCount = 0;
  std::array<bool, 256> keysDown{};

  std::shared_ptr<DisplayBackend> backend;

  std::vector<CreatedWindowRecord> created;
  std::vector<ShowRecord> shows;
  std::vector<BoundsRecord> bounds;
  std::vector<AttributeRecord> attributes;
  std::vector<HWND> focusChanges;
  std::vector<int> quits;
  std::vector<LibraryCallRecord> libraryCalls;
};

State& S();
DisplayBackend& Backend();

// The window for a live handle, or null. Pointers are not kept across calls
// that send messages: a window procedure may destroy any window.
Window* Find(HWND hwnd);
HWND TopLevelOf(HWND hwnd);
bool IsDescendant(HWND ancestor, HWND hwnd);  // hwnd is ancestor or below it
WindowDescription Describe(const Window& w);
RECT ScreenRect(const Window& w);
POINT ClientOrigin(const Window& w);  // screen coordinates
std::u16string Lower(std::u16string_view text);

// Marks all of the window's client area, or a part of it (client
// coordinates, cut to the client area), as needing a paint.
void InvalidateWhole(Window& w);
void InvalidatePart(Window& w, const RECT& part);

// Sends a message to the window's procedure; 0 when the window is gone.
LRESULT Send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Monitors (monitors.cpp).
HMONITOR MonitorHandleAt(size_t index);
const MonitorConfig* MonitorFor(HMONITOR monitor);
size_t PrimaryIndex();
// Index of the monitor nearest to the rectangle (largest overlap).
size_t NearestMonitorIndex(const RECT& rect);
UINT DpiOfMonitor(HMONITOR monitor);

// Messages queued for a destroyed window are dropped (message_loop.cpp).
void DropMessagesFor(HWND hwnd);

// The window's default MINMAXINFO, before WM_GETMINMAXINFO.
MINMAXINFO DefaultMinMaxInfo(const Window& w);

// Machine-side reset of the window manager (window_manager.cpp).
void DropAllWindows();
// The user activates a top-level window (null: another program's window).
void ActivateFromUser(HWND hwnd);
// A top-level window takes the DPI of the monitor it is on now.
void RecheckDpi(HWND hwnd);

// SIGINT/SIGTERM handling for the real clock (message_loop.cpp).
void InstallInterruptHandlers();
void ResetInterrupts();
// What SIGINT/SIGTERM do, for a backend that receives the signals itself:
// the next message the loop looks for closes every top-level window.
void RequestInterrupt();

}  // namespace platform::wm
