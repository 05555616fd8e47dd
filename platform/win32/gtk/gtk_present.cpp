// Putting a newly shown window's first pixels on the screen at once.
//
// GTK draws from its frame clock, which runs when the loop waits on GLib,
// and the loop waits only when the window thread has nothing else to do. At
// start-up it has plenty (the host sets up its browser right after the first
// frame), so the first pixels would wait for all of it. Instead, once a
// shown top-level window has pixels, it is mapped (through the window
// manager, if there is one) and its pixels go to the display server before
// the program goes on.
//
// On X11 they are put straight onto the window (XPutImage): GTK's own paint
// would first copy them into a fresh shared-memory image and an off-screen
// buffer of the window's size, which costs about ten milliseconds more the
// first time. GTK paints the window again from its frame clock as usual.
// A window holding a widget that is not ours (a browser's view) is drawn by
// GTK, which alone knows how.
//
// On Wayland there is no such shortcut: a surface shows only the buffers its
// own client commits, and GTK holds a new window's drawing back until the
// compositor has configured it. So the window thread waits for that
// configure (a round trip or two), then has GTK draw and commit at once.
// The compositor takes the committed buffer itself: there is no copy for a
// put to save.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <poll.h>

#include <algorithm>
#include <set>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/linux/start_trace.h"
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

// Whether `widget` and everything inside it is one of the backend's widgets.
bool OnlyOurs(GtkWidget* widget, const std::set<GtkWidget*>& ours) {
  if (!ours.count(widget)) return false;
  if (!GTK_IS_CONTAINER(widget)) return true;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  bool only = true;
  for (GList* child = children; child && only; child = child->next) {
    only = OnlyOurs(static_cast<GtkWidget*>(child->data), ours);
  }
  g_list_free(children);
  return only;
}

// The window's pixels (32 bits, 0x00RRGGBB) are the X visual's own.
bool TakesOurPixels(GdkVisual* visual) {
  guint32 red = 0, green = 0, blue = 0;
  gdk_visual_get_red_pixel_details(visual, &red, nullptr, nullptr);
  gdk_visual_get_green_pixel_details(visual, &green, nullptr, nullptr);
  gdk_visual_get_blue_pixel_details(visual, &blue, nullptr, nullptr);
  return gdk_visual_get_depth(visual) == 24 && red == 0xFF0000 && green == 0x00FF00 &&
         blue == 0x0000FF;
}

struct PutTarget {
  Display* x;
  Window window;
  Visual* visual;
  GC gc;
  GtkWidget* top;
  int scale;
};

// Puts the pixels of the window whose client area is `fixed`, then those of
// the windows inside it, bottom to top (a GtkFixed stacks its children in
// order), each cut to its own and its ancestors' client areas as Win32 cuts
// child windows (physical pixels, relative to the top-level window).
void PutTree(const PutTarget& target, GtkWidget* fixed, GdkRectangle clip) {
  HWND hwnd = static_cast<HWND>(g_object_get_data(G_OBJECT(fixed), "corventa-hwnd"));
  WindowWidgets* w = FindWidgets(hwnd);
  if (!w || !gtk_widget_is_drawable(fixed)) return;
  int left = 0, top = 0;
  if (!gtk_widget_translate_coordinates(fixed, target.top, 0, 0, &left, &top)) return;
  GdkRectangle area{left * target.scale, top * target.scale,
                    static_cast<int>(w->clientRect.right - w->clientRect.left),
                    static_cast<int>(w->clientRect.bottom - w->clientRect.top)};
  if (!gdk_rectangle_intersect(&clip, &area, &clip)) return;
  if (w->pixels) {
    cairo_surface_flush(w->pixels);
    XImage* image = XCreateImage(target.x, target.visual, 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(cairo_image_surface_get_data(w->pixels)),
                                 static_cast<unsigned>(cairo_image_surface_get_width(w->pixels)),
                                 static_cast<unsigned>(cairo_image_surface_get_height(w->pixels)),
                                 32, cairo_image_surface_get_stride(w->pixels));
    if (image) {
      // The pixels are in this machine's byte order; Xlib swaps them for a
      // server with the other.
      image->byte_order = G_BYTE_ORDER == G_LITTLE_ENDIAN ? LSBFirst : MSBFirst;
      XRectangle visible{static_cast<short>(clip.x), static_cast<short>(clip.y),
                         static_cast<unsigned short>(clip.width),
                         static_cast<unsigned short>(clip.height)};
      XSetClipRectangles(target.x, target.gc, 0, 0, &visible, 1, Unsorted);
      XPutImage(target.x, target.window, target.gc, image, 0, 0, area.x, area.y,
                static_cast<unsigned>(image->width), static_cast<unsigned>(image->height));
      image->data = nullptr;  // the surface's
      XDestroyImage(image);
    }
  }
  GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
  for (GList* child = children; child; child = child->next) {
    auto* widget = static_cast<GtkWidget*>(child->data);
    if (GTK_IS_FIXED(widget)) PutTree(target, widget, clip);
  }
  g_list_free(children);
}

// False when GTK must draw the window instead.
bool PutPixels(WindowWidgets& top, GdkWindow* window) {
  std::set<GtkWidget*> ours;
  for (const auto& [hwnd, w] : Windows()) {
    for (GtkWidget* widget : {w->window, w->layout, w->fixed, w->drawing}) {
      if (widget) ours.insert(widget);
    }
  }
  GdkVisual* visual = gdk_window_get_visual(window);
  if (!OnlyOurs(top.window, ours) || !TakesOurPixels(visual)) return false;
  PutTarget target{GDK_WINDOW_XDISPLAY(window),
                   GDK_WINDOW_XID(window),
                   GDK_VISUAL_XVISUAL(visual),
                   nullptr,
                   top.window,
                   std::max(top.scale, 1)};
  target.gc = XCreateGC(target.x, target.window, 0, nullptr);
  GdkRectangle whole{0, 0, gdk_window_get_width(window) * target.scale,
                     gdk_window_get_height(window) * target.scale};
  PutTree(target, top.fixed, whole);
  XFreeGC(target.x, target.gc);
  return true;
}

#ifdef GDK_WINDOWING_WAYLAND
// Until the compositor's first configure of the window has reached GTK (our
// configure-event handler marks it), within the same patience as on X11.
void WaitUntilConfigured(WindowWidgets& top, GdkDisplay* display) {
  wl_display* wayland = gdk_wayland_display_get_wl_display(display);
  const gint64 deadline = g_get_monotonic_time() + kMapPatienceMicroseconds;
  while (!top.configured && g_get_monotonic_time() < deadline) {
    // The compositor answers the window's first commit with its configure;
    // a round trip reads it (GDK's listeners queue it as an event).
    if (wl_display_roundtrip(wayland) < 0) return;
    DispatchQueuedEvents(display);
  }
}
#endif

}  // namespace

void PresentNow(WindowWidgets& top) {
  GdkWindow* window = top.window ? gtk_widget_get_window(top.window) : nullptr;
  if (!window) return;
  top.presented = true;
  GdkDisplay* display = gdk_window_get_display(window);
  const bool x11 = GDK_IS_X11_DISPLAY(display);
  if (x11) WaitUntilMapped(window);
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) WaitUntilConfigured(top, display);
#endif
  if (!x11 || !gdk_window_is_viewable(window) || !PutPixels(top, window)) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_process_updates(window, TRUE);
    G_GNUC_END_IGNORE_DEPRECATIONS
#ifdef GDK_WINDOWING_WAYLAND
    // GDK's Wayland windows commit what was drawn when their frame clock
    // ends a frame, which it does only when the loop next waits on GLib:
    // ending it here commits now (with GDK's own bookkeeping of the buffer
    // and the next frame).
    if (GDK_IS_WAYLAND_DISPLAY(display)) {
      if (GdkFrameClock* clock = gdk_window_get_frame_clock(window)) {
        g_signal_emit_by_name(clock, "after-paint");
      }
    }
#endif
  }
  gdk_display_sync(display);
  CorventaTraceStart("window presented");
  LoadDesktopThemeWhenIdle();
}

}  // namespace platform::gtk
