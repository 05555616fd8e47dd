// What the user does to the GTK windows, turned into the messages a Win32
// desktop would post: mouse, wheel, keys, the close button, moves and
// resizes by the window manager, minimise and maximise, activation. Every
// handler only posts (messages, or tasks that act as the Machine's user);
// program code runs later from DispatchMessageW.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include <algorithm>
#include <set>

#include "platform/win32/gtk/gtk_windows.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/windowing.h"

namespace platform::gtk {
namespace {

HWND Handle(gpointer data) {
  return static_cast<HWND>(data);
}

LPARAM PackPoint(LONG x, LONG y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)),
                    static_cast<WORD>(static_cast<SHORT>(y)));
}

WPARAM MouseKeys(guint state) {
  WPARAM keys = 0;
  if (state & GDK_BUTTON1_MASK) keys |= MK_LBUTTON;
  if (state & GDK_BUTTON2_MASK) keys |= MK_MBUTTON;
  if (state & GDK_BUTTON3_MASK) keys |= MK_RBUTTON;
  if (state & GDK_SHIFT_MASK) keys |= MK_SHIFT;
  if (state & GDK_CONTROL_MASK) keys |= MK_CONTROL;
  return keys;
}

LPARAM ClientPoint(HWND hwnd, double x, double y) {
  int scale = 1;
  if (WindowWidgets* w = FindWidgets(hwnd)) scale = std::max(w->scale, 1);
  return PackPoint(static_cast<LONG>(x * scale), static_cast<LONG>(y * scale));
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  HWND hwnd = Handle(data);
  if (WindowWidgets* w = FindWidgets(hwnd)) w->pointerInside = true;
  PostMessageW(hwnd, WM_MOUSEMOVE, MouseKeys(event->state), ClientPoint(hwnd, event->x, event->y));
  return FALSE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
  HWND hwnd = Handle(data);
  // A grab moving inside the same widget is not the pointer leaving.
  if (event->mode != GDK_CROSSING_NORMAL) return FALSE;
  WindowWidgets* w = FindWidgets(hwnd);
  if (!w || !w->pointerInside) return FALSE;
  w->pointerInside = false;
  PostMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
  return FALSE;
}

gboolean OnButton(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  HWND hwnd = Handle(data);
  // Double and triple clicks arrive as their single presses as well.
  if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;
  const bool down = event->type == GDK_BUTTON_PRESS;
  UINT message = 0;
  guint mask = 0;
  switch (event->button) {
    case 1:
      message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
      mask = GDK_BUTTON1_MASK;
      break;
    case 2:
      message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
      mask = GDK_BUTTON2_MASK;
      break;
    case 3:
      message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
      mask = GDK_BUTTON3_MASK;
      break;
    default:
      return FALSE;
  }
  if (down) gtk_widget_grab_focus(widget);
  // The state is the one before the event: the pressed button joins it, the
  // released one leaves it.
  guint state = down ? (event->state | mask) : (event->state & ~mask);
  PostMessageW(hwnd, message, MouseKeys(state), ClientPoint(hwnd, event->x, event->y));
  return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  HWND hwnd = Handle(data);
  int delta = 0;
  if (event->direction == GDK_SCROLL_UP) delta = 120;
  if (event->direction == GDK_SCROLL_DOWN) delta = -120;
  if (event->direction == GDK_SCROLL_SMOOTH) delta = static_cast<int>(-event->delta_y * 120);
  if (delta == 0) return FALSE;
  // The wheel carries screen coordinates.
  WindowWidgets* w = FindWidgets(hwnd);
  int scale = w ? std::max(w->scale, 1) : 1;
  WPARAM wparam = MAKEWPARAM(static_cast<WORD>(MouseKeys(event->state)),
                             static_cast<WORD>(static_cast<SHORT>(delta)));
  PostMessageW(hwnd, WM_MOUSEWHEEL, wparam,
               PackPoint(static_cast<LONG>(event->x_root * scale),
                         static_cast<LONG>(event->y_root * scale)));
  return TRUE;
}

// --- Keys ------------------------------------------------------------------------

int VirtualKey(guint keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) return static_cast<int>(keyval - GDK_KEY_a + 'A');
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) return static_cast<int>(keyval);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return static_cast<int>(keyval);
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24)
    return 0x70 + static_cast<int>(keyval - GDK_KEY_F1);
  switch (keyval) {
    case GDK_KEY_BackSpace:
      return VK_BACK;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return VK_TAB;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return VK_RETURN;
    case GDK_KEY_Shift_L:
    case GDK_KEY_Shift_R:
      return VK_SHIFT;
    case GDK_KEY_Control_L:
    case GDK_KEY_Control_R:
      return VK_CONTROL;
    case GDK_KEY_Alt_L:
    case GDK_KEY_Alt_R:
    case GDK_KEY_Meta_L:
    case GDK_KEY_Meta_R:
      return VK_MENU;
    case GDK_KEY_Escape:
      return VK_ESCAPE;
    case GDK_KEY_space:
      return VK_SPACE;
    case GDK_KEY_Page_Up:
      return 0x21;
    case GDK_KEY_Page_Down:
      return 0x22;
    case GDK_KEY_End:
      return 0x23;
    case GDK_KEY_Home:
      return 0x24;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      return VK_LEFT;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      return VK_UP;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      return VK_RIGHT;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      return VK_DOWN;
    case GDK_KEY_Insert:
      return 0x2D;
    case GDK_KEY_Delete:
    case GDK_KEY_KP_Delete:
      return VK_DELETE;
    case GDK_KEY_Back:
      return VK_BROWSER_BACK;
    case GDK_KEY_Forward:
      return VK_BROWSER_FORWARD;
    default:
      return 0;
  }
}

std::set<int>& KeysDown() {
  static auto* keys = new std::set<int>();
  return *keys;
}

// True when the keyboard focus of the GtkWindow is a widget that is not one
// of ours (a browser view): GTK gives it the key itself.
bool FocusIsForeign(GtkWidget* window) {
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  if (!focus) return false;
  for (auto& [hwnd, w] : Windows()) {
    if (w->drawing == focus) return false;
  }
  return true;
}

gboolean OnKey(GtkWidget* window, GdkEventKey* event, gpointer) {
  if (FocusIsForeign(window)) return FALSE;
  const int vk = VirtualKey(gdk_keyval_to_lower(event->keyval));
  if (!vk) return FALSE;
  HWND target = GetFocus() ? GetFocus() : GetActiveWindow();
  if (!target) return FALSE;
  const bool down = event->type == GDK_KEY_PRESS;
  const bool alt = (event->state & GDK_MOD1_MASK) || vk == VK_MENU;
  const bool control = (event->state & GDK_CONTROL_MASK) != 0;
  // Alt with a key (and F10) are system keys, unless Ctrl is down too.
  const bool system = (alt && !control) || vk == 0x79;
  bool wasDown = KeysDown().count(vk) != 0;
  if (down) {
    KeysDown().insert(vk);
  } else {
    KeysDown().erase(vk);
  }
  LPARAM lparam =
      1 |
      (static_cast<LPARAM>(event->hardware_keycode > 8 ? event->hardware_keycode - 8 : 0) << 16);
  if (alt && !(vk == VK_MENU && !down)) lparam |= LPARAM{1} << 29;
  if (down && wasDown) lparam |= LPARAM{1} << 30;
  if (!down) lparam |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
  UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
  PostMessageW(target, message, static_cast<WPARAM>(vk), lparam);
  return TRUE;
}

// --- The window manager ------------------------------------------------------------

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  HWND hwnd = Handle(data);
  WindowWidgets* w = FindWidgets(hwnd);
  // A disabled window (the owner of a modal box) does not close.
  if (w && w->enabled) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  return TRUE;
}

gboolean OnConfigure(GtkWidget* widget, GdkEventConfigure* event, gpointer data) {
  HWND hwnd = Handle(data);
  WindowWidgets* w = FindWidgets(hwnd);
  if (!w || !w->window || !w->visible) return FALSE;
  w->configured = true;
  // A Wayland window's configure size is its surface's, with GTK's title bar
  // and shadows around the client area; its position is the compositor's
  // secret. The client area's allocation (OnClientAllocated) says the size.
  if (OnWayland()) return FALSE;
  GdkRectangle frame{event->x, event->y, event->width, event->height};
  if (GdkWindow* gdk = gtk_widget_get_window(widget)) gdk_window_get_frame_extents(gdk, &frame);
  const bool moved = frame.x != w->appliedX || frame.y != w->appliedY;
  const bool sized = event->width != w->appliedWidth || event->height != w->appliedHeight;
  if (!moved && !sized) return FALSE;  // what the program asked for
  // The program takes the new geometry from the loop and gives it back to
  // the window (which keeps GTK's own idea of the size the same as the
  // program's); a size it refuses (below its minimum) is put back then.
  const int scale = std::max(w->scale, 1);
  const int x = frame.x * scale;
  const int y = frame.y * scale;
  const int clientWidth = event->width * scale;
  const int clientHeight = event->height * scale;
  PostTask([hwnd, x, y, clientWidth, clientHeight] {
    RECT window{}, client{};
    if (!GetWindowRect(hwnd, &window) || !GetClientRect(hwnd, &client)) return;
    // The Win32 frame around the client area stays what it is.
    LONG frameWidth = (window.right - window.left) - client.right;
    LONG frameHeight = (window.bottom - window.top) - client.bottom;
    WindowWidgets* widgets = FindWidgets(hwnd);
    if (!widgets || widgets->minimized) return;
    Machine::PlaceWindow(hwnd,
                         RECT{x, y, x + clientWidth + frameWidth, y + clientHeight + frameHeight});
  });
  return FALSE;
}

// Wayland: the compositor sized the window (the person resized or
// maximised it, or the output is smaller). Only the client area's size is
// known; the program keeps its idea of the window's position, since a
// Wayland client never learns where its window is.
void OnClientAllocated(GtkWidget*, GdkRectangle* allocation, gpointer data) {
  HWND hwnd = Handle(data);
  WindowWidgets* w = FindWidgets(hwnd);
  if (!w || !w->window || !w->visible || !gtk_widget_get_mapped(w->window)) return;
  if (allocation->width == w->appliedWidth && allocation->height == w->appliedHeight) return;
  const int scale = std::max(w->scale, 1);
  const int clientWidth = allocation->width * scale;
  const int clientHeight = allocation->height * scale;
  PostTask([hwnd, clientWidth, clientHeight] {
    RECT window{}, client{};
    if (!GetWindowRect(hwnd, &window) || !GetClientRect(hwnd, &client)) return;
    WindowWidgets* widgets = FindWidgets(hwnd);
    if (!widgets || widgets->minimized) return;
    if (client.right == clientWidth && client.bottom == clientHeight) return;
    LONG frameWidth = (window.right - window.left) - client.right;
    LONG frameHeight = (window.bottom - window.top) - client.bottom;
    Machine::PlaceWindow(hwnd, RECT{window.left, window.top, window.left + clientWidth + frameWidth,
                                    window.top + clientHeight + frameHeight});
  });
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  HWND hwnd = Handle(data);
  WindowWidgets* w = FindWidgets(hwnd);
  if (!w) return FALSE;
  const bool minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  const bool maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (minimized == w->minimized && maximized == w->maximized) return FALSE;
  WPARAM command = SC_RESTORE;
  if (minimized) {
    command = SC_MINIMIZE;
  } else if (maximized) {
    command = SC_MAXIMIZE;
  }
  w->minimized = minimized;
  w->maximized = maximized;
  PostMessageW(hwnd, WM_SYSCOMMAND, command, 0);
  return FALSE;
}

gboolean OnFocusIn(GtkWidget*, GdkEventFocus*, gpointer data) {
  HWND hwnd = Handle(data);
  PostTask([hwnd] {
    if (IsWindow(hwnd) && GetActiveWindow() != hwnd) Machine::ActivateWindow(hwnd);
  });
  return FALSE;
}

gboolean OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer data) {
  HWND hwnd = Handle(data);
  PostTask([hwnd] {
    // Only when no window of ours took over meanwhile.
    if (GetActiveWindow() == hwnd) Machine::ActivateWindow(nullptr);
  });
  return FALSE;
}

}  // namespace

bool OnWayland() {
#ifdef GDK_WINDOWING_WAYLAND
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_WAYLAND_DISPLAY(display);
#else
  return false;
#endif
}

void ConnectInput(WindowWidgets& w) {
  gpointer data = w.hwnd;
  gtk_widget_add_events(w.drawing, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK |
                                       GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK |
                                       GDK_LEAVE_NOTIFY_MASK | GDK_ENTER_NOTIFY_MASK);
  if (!g_object_get_data(G_OBJECT(w.drawing), "corventa-input")) {
    g_object_set_data(G_OBJECT(w.drawing), "corventa-input", data);
    g_signal_connect(w.drawing, "motion-notify-event", G_CALLBACK(OnMotion), data);
    g_signal_connect(w.drawing, "leave-notify-event", G_CALLBACK(OnLeave), data);
    g_signal_connect(w.drawing, "button-press-event", G_CALLBACK(OnButton), data);
    g_signal_connect(w.drawing, "button-release-event", G_CALLBACK(OnButton), data);
    g_signal_connect(w.drawing, "scroll-event", G_CALLBACK(OnScroll), data);
  }
  if (w.window) {
    g_signal_connect(w.window, "delete-event", G_CALLBACK(OnDelete), data);
    g_signal_connect(w.window, "configure-event", G_CALLBACK(OnConfigure), data);
    if (OnWayland()) {
      g_signal_connect(w.layout, "size-allocate", G_CALLBACK(OnClientAllocated), data);
    }
    g_signal_connect(w.window, "window-state-event", G_CALLBACK(OnWindowState), data);
    g_signal_connect(w.window, "focus-in-event", G_CALLBACK(OnFocusIn), data);
    g_signal_connect(w.window, "focus-out-event", G_CALLBACK(OnFocusOut), data);
    g_signal_connect(w.window, "key-press-event", G_CALLBACK(OnKey), data);
    g_signal_connect(w.window, "key-release-event", G_CALLBACK(OnKey), data);
  }
}

}  // namespace platform::gtk
