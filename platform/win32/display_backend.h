// The seam between the in-memory window manager and what a person sees.
//
// The window manager keeps every piece of window state itself and tells the
// installed backend about changes, after they are made. A backend never
// calls back into window functions from these notifications; input it
// receives goes through the Machine (machine.h), which posts or sends the
// messages a real desktop would. The default backend is headless: it shows
// nothing. Stand-ins, tests and tools only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/win32_types.h"

namespace platform {

// What a backend needs to draw or describe one window.
struct WindowDescription {
  HWND hwnd = nullptr;
  std::u16string className;
  std::u16string title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // for a child window
  HWND owner = nullptr;   // for an owned top-level window
  RECT windowRect{};      // screen coordinates
  RECT clientRect{};      // client coordinates (left and top are 0)
  bool visible = false;   // its own visibility flag, not that of its ancestors
  bool enabled = true;
  UINT dpi = 96;
  HICON icon = nullptr;  // its icon: WM_SETICON's, else the class's (LoadIconW's handle)
};

// Pixels a window procedure put on the screen (SetDIBitsToDevice inside
// BeginPaint/EndPaint): 32-bit pixels, 0xAARRGGBB as integers, premultiplied,
// rows top-down, at `x`, `y` in the window's client area (physical pixels).
struct PresentedPixels {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // width * height
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;

  virtual void WindowCreated(const WindowDescription&) {}
  virtual void WindowVisibilityChanged(HWND, bool /*visible*/) {}
  virtual void WindowBoundsChanged(HWND, const RECT& /*windowRect*/, const RECT& /*clientRect*/) {}
  virtual void WindowTitleChanged(HWND, const std::u16string& /*title*/) {}
  // WM_SETICON changed the large icon; `icon` is what the window shows now
  // (the class's icon when the one set is null).
  virtual void WindowIconChanged(HWND, HICON /*icon*/) {}
  virtual void WindowParentChanged(HWND, HWND /*parent*/) {}
  virtual void WindowDpiChanged(HWND, UINT /*dpi*/) {}
  // The smallest size a person may give a resizable top-level window by
  // dragging its frame (WM_GETMINMAXINFO's tracking minimum, frame included),
  // as it is shown and when its DPI changes. A display server that sizes
  // windows itself (a Wayland compositor) must be told it beforehand.
  virtual void WindowMinimumSizeChanged(HWND, int /*minimumWidth*/, int /*minimumHeight*/) {}
  virtual void WindowInvalidated(HWND) {}
  // The window moved in its sibling list; `above` is the sibling now right
  // above it (null: it is the topmost).
  virtual void WindowZOrderChanged(HWND, HWND /*above*/) {}
  virtual void WindowEnabledChanged(HWND, bool /*enabled*/) {}
  // A top-level window's owner (GWLP_HWNDPARENT); null: none.
  virtual void WindowOwnerChanged(HWND, HWND /*owner*/) {}
  virtual void WindowPlacementChanged(HWND, bool /*minimized*/, bool /*maximized*/) {}
  // DwmSetWindowAttribute calls that succeeded.
  virtual void WindowAttributeChanged(HWND, DWORD /*attribute*/,
                                      const std::vector<uint8_t>& /*value*/) {}
  virtual void WindowPainted(HWND, const PresentedPixels&) {}
  virtual void FocusChanged(HWND /*focus*/) {}
  virtual void ActiveWindowChanged(HWND /*active*/) {}
  virtual void WindowDestroyed(HWND) {}
};

// Shows nothing.
class HeadlessDisplayBackend : public DisplayBackend {};

// The image file of an icon that LoadIconW loaded from the executable's
// resources (the file its resource script names); empty for the system's
// icons, unknown handles and resources without a file.
std::filesystem::path IconFileOf(HICON icon);

// What WindowCreated would be told of the window now (a backend that has to
// build a window's widgets again, for one that turned into a top-level
// window); hwnd is null for an unknown handle.
WindowDescription DescribeWindow(HWND hwnd);

// Installs `backend` (null restores the headless one). Machine::Reset keeps
// the installed backend.
void SetDisplayBackend(std::shared_ptr<DisplayBackend> backend);
DisplayBackend& CurrentDisplayBackend();

}  // namespace platform
