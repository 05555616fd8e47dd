// Win32Window: one DPI-aware top-level window with an overridable message
// handler. Positions and sizes given to it are logical pixels (96 DPI = 1.0);
// what it hands to the system is physical pixels.
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows_api.h"

namespace corventa {

// A point and a size in logical pixels.
struct WindowPoint {
  int32_t x;
  int32_t y;
};

struct WindowSize {
  int32_t width;
  int32_t height;
};

// The window class of the top-level window (the pop-up windows have their own).
inline constexpr char16_t kTopLevelWindowClassName[] = u"RUNNER_WIN32_WINDOW";

class Win32Window {
 public:
  // No window yet; counts a live object, which keeps the class registered.
  Win32Window();
  // Stops counting this object, then DestroyTopLevel. Virtual calls from here
  // reach this class's behaviour only.
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window, hidden, at `origin` and `size` scaled to the DPI of
  // the monitor nearest to `origin` and kept inside that monitor's work area.
  // Any window this object already has is destroyed first. False when no
  // window was created; otherwise the result of OnWindowCreated.
  bool CreateTopLevel(const std::u16string& title, const WindowPoint& origin,
                      const WindowSize& size);
  // ShowWindow(SW_SHOWNORMAL); its result (whether the window was visible).
  bool ShowNormal();
  // OnWindowDestroying, then destroys the window if there is one. The class
  // is unregistered once no Win32Window object is left.
  void DestroyTopLevel();
  // Makes `child` the content: re-parented, covering the client area, focused.
  void AttachContent(HWND child);

  HWND NativeHandle() const { return windowHandle; }
  // Destroying the window then posts the quit message.
  void SetExitOnClose(bool flag) { exitOnClose = flag; }
  RECT ClientRect() const;

  // The window procedure of the class: binds the object on WM_NCCREATE, then
  // hands every message to HandleWindowMessage.
  static LRESULT CALLBACK TopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

 protected:
  // Every message returns 0 once handled here; anything this class does not
  // handle goes to DefWindowProcW.
  virtual LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool OnWindowCreated();
  virtual void OnWindowDestroying();

 private:
  bool exitOnClose = false;
  // Set during WM_NCCREATE; cleared on WM_DESTROY and by DestroyTopLevel.
  HWND windowHandle = nullptr;
  // Kept after the window is destroyed, but no longer used then.
  HWND contentHandle = nullptr;
};

// Gives the title bar the dark or light look of the user's app theme
// ("AppsUseLightTheme"). Leaves it alone when the setting cannot be read.
void ApplyTitleBarTheme(HWND hwnd);

}  // namespace corventa
