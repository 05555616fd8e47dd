/*
 * A process-wide record counts live Win32Window objects and keeps the window class registered
 * while any object is alive. CreateTopLevel scales the logical origin and size by the monitor's
 * DPI, clamps them to its work area and passes the object to CreateWindowExW. TopLevelWindowProc
 * binds the object on WM_NCCREATE and routes later messages to the virtual HandleWindowMessage.
 * OnWindowCreated runs once the window and its title-bar theme exist, and OnWindowDestroying runs
 * before the window goes.
 */
#include "shell/win32_window.h"

#include <algorithm>

#include "platform/toolkit/embedding.h"

namespace corventa {

namespace {

// Process-wide and unsynchronised: only the window thread touches it.
struct ClassRegistration {
  // Set by CreateTopLevel and cleared when DestroyTopLevel unregisters the class.
  bool registered = false;
  // Win32Window objects constructed and not yet destroyed; the class is unregistered only at zero.
  int liveObjects = 0;
};

ClassRegistration& Registration() {
  // Allocated once and never deleted, so it stays usable by a Win32Window destroyed during static
  // destruction.
  static ClassRegistration* registration = new ClassRegistration();
  return *registration;
}

// The same value as IDI_APP_ICON, the icon group in the program's resources.
constexpr int kAppIconResource = 101;
constexpr LONG kMinimumWidth = 900;
constexpr LONG kMinimumHeight = 640;

constexpr char16_t kPersonalizeKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr char16_t kLightThemeValue[] = u"AppsUseLightTheme";

// 96 DPI is scale 1.0; a 144 DPI monitor gives 1.5.
double ScaleForMonitor(HMONITOR monitor) {
  return ToolkitDesktopGetDpiForMonitor(monitor) / 96.0;
}

void RegisterWindowClass() {
  WNDCLASSW wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = Win32Window::TopLevelWindowProc;
  wc.cbClsExtra = 0;
  wc.cbWndExtra = 0;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(kAppIconResource));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = nullptr;
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = AsWide(kTopLevelWindowClassName);
  // A failure shows up when the window is created.
  RegisterClassW(&wc);
}

// Lets the system scale the title bar and borders with the DPI. The
// function exists only on newer systems, so it is looked up at run time.
void EnableNonClientScaling(HWND hwnd) {
  HMODULE user32 = LoadLibraryA("User32.dll");
  if (!user32) return;
  using EnableNonClientDpiScalingFn = BOOL(WINAPI*)(HWND);
  // Through void*: FARPROC's own signature is not the function's.
  auto enable = reinterpret_cast<EnableNonClientDpiScalingFn>(
      reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  if (enable) enable(hwnd);
  FreeLibrary(user32);
}

}  // namespace

Win32Window::Win32Window() {
  ++Registration().liveObjects;
}

Win32Window::~Win32Window() {
  // Counted down before DestroyTopLevel, so destroying the last object lets DestroyTopLevel see
  // zero and unregister the class.
  --Registration().liveObjects;
  DestroyTopLevel();
}

bool Win32Window::CreateTopLevel(const std::u16string& title, const WindowPoint& origin,
                                 const WindowSize& size) {
  // This object is still counted here, so this call does not unregister the class.
  DestroyTopLevel();

  ClassRegistration& registration = Registration();
  if (!registration.registered) {
    RegisterWindowClass();
    registration.registered = true;
  }

  // The origin is taken as physical coordinates to find the monitor.
  HMONITOR monitor = MonitorFromPoint(POINT{origin.x, origin.y}, MONITOR_DEFAULTTONEAREST);
  // Example: origin {10,10} and size {1440,900} at scale 1.5 become x and y of 15 and a size of
  // 2160 by 1350 physical pixels.
  const double scale = ScaleForMonitor(monitor);
  LONG x = static_cast<LONG>(origin.x * scale);
  LONG y = static_cast<LONG>(origin.y * scale);
  LONG width = static_cast<LONG>(size.width * scale);
  LONG height = static_cast<LONG>(size.height * scale);

  // Keep the window inside the work area: first the size, then the far
  // edges, then the near edges, so the top-left corner wins.
  MONITORINFO info{};
  info.cbSize = sizeof(MONITORINFO);
  if (GetMonitorInfoW(monitor, &info)) {
    const RECT& work = info.rcWork;
    // Continuing: a 1920 by 1040 work area at 0,0 cuts the size to 1920 by 1040, the far-edge step
    // moves x and y to 0, and the near-edge step keeps them there.
    width = std::min(width, work.right - work.left);
    height = std::min(height, work.bottom - work.top);
    x = std::min(x, work.right - width);
    y = std::min(y, work.bottom - height);
    x = std::max(x, work.left);
    y = std::max(y, work.top);
  }

  // Without WS_VISIBLE the window stays hidden until ShowNormal.
  HWND hwnd = CreateWindowExW(0, AsWide(kTopLevelWindowClassName), AsWide(title.c_str()), WS_OVERLAPPEDWINDOW, x, y,
                              width, height, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (!hwnd) return false;

  ApplyTitleBarTheme(hwnd);
  // windowHandle was stored during WM_NCCREATE.
  return OnWindowCreated();
}

bool Win32Window::ShowNormal() {
  // ShowWindow reports the previous visibility, not success.
  return ShowWindow(windowHandle, SW_SHOWNORMAL) != FALSE;
}

void Win32Window::DestroyTopLevel() {
  OnWindowDestroying();
  if (windowHandle) {
    DestroyWindow(windowHandle);
    windowHandle = nullptr;
  }
  ClassRegistration& registration = Registration();
  if (registration.liveObjects == 0) {
    UnregisterClassW(AsWide(kTopLevelWindowClassName), nullptr);
    registration.registered = false;
  }
}

void Win32Window::AttachContent(HWND child) {
  contentHandle = child;
  // The child is re-parented before the move, so the client rectangle is in its new parent's
  // coordinates.
  SetParent(child, windowHandle);
  RECT client = ClientRect();
  MoveWindow(child, client.left, client.top, client.right - client.left, client.bottom - client.top,
             TRUE);
  SetFocus(child);
}

RECT Win32Window::ClientRect() const {
  RECT client{};
  GetClientRect(windowHandle, &client);
  return client;
}

LRESULT CALLBACK Win32Window::TopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                 LPARAM lparam) {
  // WM_NCCREATE carries the creation parameter; messages sent before it, such as the first
  // WM_GETMINMAXINFO, find no object and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    auto* self = create ? static_cast<Win32Window*>(create->lpCreateParams) : nullptr;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    // The system applies non-client scaling only when it is enabled while WM_NCCREATE is being
    // handled.
    EnableNonClientScaling(hwnd);
    if (self) self->windowHandle = hwnd;
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  // Null until WM_NCCREATE stores the object, so such messages get the default handling.
  auto* self = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (self) return self->HandleWindowMessage(hwnd, message, wparam, lparam);
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT Win32Window::HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // DestroyTopLevel sees no handle, so it does not destroy the window a
      // second time, and the class stays while this object lives.
      windowHandle = nullptr;
      DestroyTopLevel();
      if (exitOnClose) PostQuitMessage(0);
      return 0;

    case WM_SIZE: {
      // The content is stretched over the new client area; HostWindow lays out the main web view
      // only after this.
      RECT client = ClientRect();
      if (contentHandle) {
        MoveWindow(contentHandle, client.left, client.top, client.right - client.left,
                   client.bottom - client.top, TRUE);
      }
      return 0;
    }

    case WM_ACTIVATE:
      // Deactivation too: the content keeps the focus for when the window
      // comes back.
      if (contentHandle) SetFocus(contentHandle);
      return 0;

    case WM_GETMINMAXINFO: {
      auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
      if (info) {
        // The minimum track size is in physical pixels: at scale 1.5 the window cannot shrink
        // below 1350 by 960.
        const double scale = ScaleForMonitor(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST));
        info->ptMinTrackSize.x = static_cast<LONG>(kMinimumWidth * scale);
        info->ptMinTrackSize.y = static_cast<LONG>(kMinimumHeight * scale);
      }
      return 0;
    }

    case WM_DPICHANGED: {
      // lParam holds the system's suggested rectangle for the new DPI, already in physical pixels;
      // applying it leads to a WM_SIZE that resizes the content.
      auto* suggested = reinterpret_cast<const RECT*>(lparam);
      if (suggested) {
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return 0;
    }

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplyTitleBarTheme(hwnd);
      return 0;

    default:
      return DefWindowProcW(windowHandle, message, wparam, lparam);
  }
}

bool Win32Window::OnWindowCreated() {
  return true;
}

void Win32Window::OnWindowDestroying() {}

void ApplyTitleBarTheme(HWND hwnd) {
  DWORD light = 0;
  DWORD size = sizeof(light);
  // The value is read from the current user's key; a missing key or value leaves the title bar as
  // it is.
  if (RegGetValueW(HKEY_CURRENT_USER, AsWide(kPersonalizeKey), AsWide(kLightThemeValue), RRF_RT_REG_DWORD, nullptr,
                   &light, &size) != ERROR_SUCCESS) {
    return;
  }
  // A value of 0 means dark apps, which gives TRUE; any other value gives FALSE.
  BOOL dark = light == 0 ? TRUE : FALSE;
  DwmSetWindowAttribute(hwnd, DWMWA_USE_IMMERSIVE_DARK_MODE, &dark, sizeof(dark));
}

}  // namespace corventa
