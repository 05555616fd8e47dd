// Putting a newly shown window's first pixels on the screen at once.
//
// GTK draws from its frame clock, which runs when the loop waits on GLib,
// and the loop waits only when the window thread has nothing else to do. At
// start-up it has plenty (the host sets up its browser right after the first
// frame), so the first pixels would wait for all of it. Instead, once a
// shown top-level window has pixels, it is mapped (through the window
// manager, if there is one), drawn and flushed to the display server before
// the program goes on.
#include <gdk/gdkx.h>
#include <poll.h>

#include <algorithm>

#include <X11/Xlib.h>

#include "platform/win32/gtk/gtk_windows.h"

namespace platform::gtk {
namespace {

// How long a window manager gets to map the window before the pixels go out
// anyway (they then come with the first expose, as usual).
constexpr gint64 kMapPatienceMicroseconds = 500 * 1000;

// Runs the display's queued events through GTK, as its event source would.
// GTK's handlers of ours only post to the window thread's queue.
void DispatchQueuedEvents(GdkDisplay* display) {
  while (GdkEvent* event = gdk_display_get_event(display)) {
    gtk_main_do_event(event);
    gdk_event_free(event);
  }
}

bool Viewable(Display* x, Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable;
}

// Until the X server shows the window and GDK has seen it mapped (GDK holds
// a top-level window's drawing back until then).
void WaitUntilMapped(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const Window id = GDK_WINDOW_XID(window);
  const gint64 deadline = g_get_monotonic_time() + kMapPatienceMicroseconds;
  for (;;) {
    DispatchQueuedEvents(display);
    if (Viewable(x, id)) {
      // The map notification is queued by now (the reply came after it).
      DispatchQueuedEvents(display);
      return;
    }
    const gint64 left = deadline - g_get_monotonic_time();
    if (left <= 0) return;
    pollfd connection{ConnectionNumber(x), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(std::min<gint64>(left / 1000 + 1, 10)));
  }
}

}  // namespace

void PresentNow(WindowWidgets& top) {
  GdkWindow* window = top.window ? gtk_widget_get_window(top.window) : nullptr;
  if (!window) return;
  top.presented = true;
  GdkDisplay* display = gdk_window_get_display(window);
  if (GDK_IS_X11_DISPLAY(display)) WaitUntilMapped(window);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_process_updates(window, TRUE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gdk_display_sync(display);
  LoadDesktopThemeWhenIdle();
}

}  // namespace platform::gtk
