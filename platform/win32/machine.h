// The Machine: the control header of the Win32 windowing stand-in.
//
// Tests and tools set the machine up (monitors, registry values, resources,
// keys, clock), act as the user (close, resize, move to another monitor,
// click, keys, theme change) and read a journal of what the program did.
// Product code never includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/main_thread.h"
#include "platform/win32/win32_types.h"

namespace platform {

struct MonitorConfig {
  RECT monitor;  // in virtual-screen coordinates; the first monitor is the primary
  RECT work;     // the work area (the monitor minus the taskbar)
  UINT dpi = 96;
};

// One CreateWindowExW call that produced a window, with its arguments.
struct CreatedWindowRecord {
  HWND hwnd = nullptr;
  DWORD exStyle = 0;
  std::u16string className;
  std::u16string title;
  DWORD style = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  HWND parent = nullptr;  // the hWndParent argument (owner for a top-level window)
  HMENU menu = nullptr;
  HINSTANCE instance = nullptr;
  void* param = nullptr;
};

struct ShowRecord {
  HWND hwnd = nullptr;
  int command = 0;
  bool wasVisible = false;
};

// The window rectangle of a window after every change of position or size
// (relative to the parent's client area for a child window).
struct BoundsRecord {
  HWND hwnd = nullptr;
  RECT rect{};
};

struct AttributeRecord {
  HWND hwnd = nullptr;
  DWORD attribute = 0;
  std::vector<uint8_t> value;
  HRESULT result = 0;
  // The value read as a DWORD/BOOL (0 when it is not 4 bytes).
  DWORD AsDword() const;
};

// LoadLibraryA, GetProcAddress, FreeLibrary and calls of the functions
// looked up ("EnableNonClientDpiScaling").
struct LibraryCallRecord {
  std::string function;
  std::string argument;  // library or procedure name; empty otherwise
  HWND hwnd = nullptr;   // for EnableNonClientDpiScaling
  bool succeeded = false;
};

struct LiveWindow {
  HWND hwnd = nullptr;
  std::u16string className;
  std::u16string title;
  HWND owner = nullptr;
  HWND parent = nullptr;
  DWORD style = 0;
  bool visible = false;  // IsWindowVisible: ancestors included
  RECT windowRect{};     // screen coordinates
  RECT clientRect{};
  UINT dpi = 96;
};

class Machine {
 public:
  // A clean machine for a test: no windows, classes, posted messages, tasks,
  // timers or journal; one 1920 x 1080 monitor at 96 DPI with work area
  // (0, 0)-(1920, 1040); an empty registry; the icons of the build's
  // resource script;
  // EnableNonClientDpiScaling offered; GetMonitorInfoW working; every key up;
  // the manual clock at 0. Windows are dropped without messages.
  static void Reset();
  // What a person running the program gets: Reset, then the light app theme
  // (AppsUseLightTheme = 1), the real clock, and SIGINT/SIGTERM turned into
  // WM_CLOSE posted to every top-level window.
  static void ApplyProcessDefaults();

  // --- Monitors ---
  // Replaces the monitors; the first is the primary. Windows keep their
  // rectangles.
  static void SetMonitors(const std::vector<MonitorConfig>& monitors);
  static HMONITOR MonitorHandle(size_t index);
  static void SetMonitorInfoFails(bool fails);

  // --- Registry (HKEY_CURRENT_USER; key paths compare without case) ---
  static void SetRegistryDword(const std::u16string& subKey, const std::u16string& name,
                               DWORD value);
  static void SetRegistryString(const std::u16string& subKey, const std::u16string& name,
                                const std::u16string& value);
  static void RemoveRegistryValue(const std::u16string& subKey, const std::u16string& name);

  // --- Module and system ---
  static void SetIconResource(int id, bool present);
  // The executable's icons become those that the resource script in
  // `folder` declares (Reset takes them from the build's resources).
  static void UseResourceFolder(const std::string& folder);
  static void SetNonClientDpiScalingAvailable(bool available);
  static HINSTANCE ModuleInstance();
  static void SetKeyDown(int virtualKey, bool down);

  // --- Clock (main_thread.h) ---
  static void UseManualClock(Microseconds start = 0);
  static void UseRealClock();
  static void AdvanceClock(Microseconds delta);

  // --- The user ---
  // The title bar's close button: posts WM_SYSCOMMAND SC_CLOSE.
  static void CloseFromTitleBar(HWND hwnd);
  // Resizing by dragging the frame: the size is held to the window's
  // minimum tracking size (WM_GETMINMAXINFO), then applied. Sent at once.
  static void ResizeWindow(HWND hwnd, int width, int height);
  // Dragging a top-level window onto another monitor: its top-left corner
  // goes to that monitor's work-area origin. When the DPI differs, the window
  // gets WM_DPICHANGED with the suggested rectangle (same corner, size scaled
  // by the DPI ratio). Sent at once.
  static void MoveToMonitor(HWND hwnd, size_t monitorIndex);
  // The window manager moved and sized a top-level window (the user dragged
  // its frame): the size is held to the window's tracking limits, then
  // applied. Sent at once. A null or destroyed window is ignored.
  static void PlaceWindow(HWND hwnd, const RECT& windowRect);
  // The user brought a window to the front (null: to another program): its
  // top-level window becomes the active one. Disabled or hidden windows
  // stay as they are.
  static void ActivateWindow(HWND hwnd);
  // The desktop's monitors changed (plugged, moved, scale changed): like
  // SetMonitors, then every top-level window whose monitor's DPI differs
  // from its own gets WM_DPICHANGED. Sent at once.
  static void ChangeMonitors(const std::vector<MonitorConfig>& monitors);
  // Posts WM_LBUTTONDOWN then WM_LBUTTONUP at a point in client coordinates.
  static void Click(HWND hwnd, POINT clientPoint);
  // Posts the key down and up to the focus window (WM_SYSKEY* while Alt is down).
  static void PressKey(int virtualKey);
  // The system's WM_DWMCOLORIZATIONCOLORCHANGED, sent to every top-level window.
  static void BroadcastColorizationChanged();
  // What SIGINT or SIGTERM does: the message loop closes every top-level
  // window (WM_CLOSE) the next time it looks for a message; with none left
  // it posts the quit message. For a backend that receives the signals.
  static void Interrupt();

  // --- Journal ---
  static const std::vector<CreatedWindowRecord>& CreatedWindows();
  static const std::vector<ShowRecord>& ShowCalls();
  static const std::vector<BoundsRecord>& BoundsApplied();
  static const std::vector<AttributeRecord>& AttributesSet();
  static const std::vector<HWND>& FocusChanges();  // the new focus after each change
  static const std::vector<int>& QuitMessages();   // exit codes given to PostQuitMessage
  static const std::vector<LibraryCallRecord>& LibraryCalls();
  static void ClearJournal();
  // Live windows in creation order.
  static std::vector<LiveWindow> LiveWindows();
  static size_t LiveWindowCount();
};

}  // namespace platform
