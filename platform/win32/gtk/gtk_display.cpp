// The GTK display backend: the window manager's changes applied to widgets.
// Nothing here calls back into window functions; what the user does reaches
// the program through gtk_input.cpp as posted messages and tasks.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/gtk/gtk_windows.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"
#include "platform/win32/windowing.h"

namespace platform::gtk {

std::map<HWND, std::unique_ptr<WindowWidgets>>& Windows() {
  static auto* windows = new std::map<HWND, std::unique_ptr<WindowWidgets>>();
  return *windows;
}

WindowWidgets* FindWidgets(HWND hwnd) {
  auto it = Windows().find(hwnd);
  return it == Windows().end() ? nullptr : it->second.get();
}

namespace {

int Logical(LONG physical, int scale) {
  return static_cast<int>(physical / std::max(scale, 1));
}

LONG Width(const RECT& r) {
  return r.right - r.left;
}
LONG Height(const RECT& r) {
  return r.bottom - r.top;
}

// The images of an .ico file, each size it holds. Images stored as PNG (as
// they are since Windows Vista) are read one by one; for an older file the
// image GdkPixbuf picks stands for all.
GList* IcoImages(const std::string& file) {
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file.c_str(), &bytes, &size, nullptr)) return nullptr;
  const auto* data = reinterpret_cast<const guint8*>(bytes);
  auto word = [&](gsize at) { return static_cast<guint32>(data[at] | (data[at + 1] << 8)); };
  auto dword = [&](gsize at) { return word(at) | (word(at + 2) << 16); };
  GList* images = nullptr;
  const gsize count = size >= 6 ? word(4) : 0;
  static constexpr guint8 kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (gsize i = 0; i < count && 6 + 16 * (i + 1) <= size; ++i) {
    const gsize entry = 6 + 16 * i;
    const gsize length = dword(entry + 8);
    const gsize offset = dword(entry + 12);
    if (offset > size || length > size - offset || length < sizeof(kPng) ||
        std::memcmp(data + offset, kPng, sizeof(kPng)) != 0) {
      continue;
    }
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) break;
    if (gdk_pixbuf_loader_write(loader, data + offset, length, nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      if (GdkPixbuf* image = gdk_pixbuf_loader_get_pixbuf(loader)) {
        images = g_list_append(images, g_object_ref(image));
      }
    } else {
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  g_free(bytes);
  if (!images) {
    if (GdkPixbuf* image = gdk_pixbuf_new_from_file(file.c_str(), nullptr)) {
      images = g_list_append(images, image);
    }
  }
  return images;
}

// The images of an icon handle: the icon file of the executable's resource
// that LoadIconW made it from. None for the system's icons and anything
// unreadable: the desktop then shows its own.
GList* IconImages(HICON icon) {
  static auto* loaded = new std::map<std::string, GList*>();
  const std::string file = IconFileOf(icon).string();
  if (file.empty()) return nullptr;
  auto found = loaded->find(file);
  if (found == loaded->end()) found = loaded->emplace(file, IcoImages(file)).first;
  return found->second;
}

void ApplyIcon(WindowWidgets& w, HICON icon) {
  if (w.window) gtk_window_set_icon_list(GTK_WINDOW(w.window), IconImages(icon));
}

gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto hwnd = static_cast<HWND>(data);
  WindowWidgets* w = FindWidgets(hwnd);
  if (!w) return FALSE;
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  bool covered = false;
  if (w->pixels) {
    const int scale = std::max(w->scale, 1);
    cairo_surface_set_device_scale(w->pixels, scale, scale);
    covered = cairo_image_surface_get_width(w->pixels) >= width * scale &&
              cairo_image_surface_get_height(w->pixels) >= height * scale;
    if (!covered) {
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_paint(cr);
    }
    cairo_set_source_surface(cr, w->pixels, 0, 0);
    cairo_paint(cr);
  } else {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  // Exposed where the program has not painted: it paints again, from the
  // loop (WM_PAINT), never from here.
  if (!covered && !w->repaintAsked) {
    w->repaintAsked = true;
    PostTask([hwnd] {
      if (WindowWidgets* widgets = FindWidgets(hwnd)) widgets->repaintAsked = false;
      if (IsWindow(hwnd)) InvalidateRect(hwnd, nullptr, FALSE);
    });
  }
  return TRUE;
}

// Puts `child` into `parent`'s client area at its position, above the
// widgets already there.
void PlaceChild(WindowWidgets& child, WindowWidgets& parent) {
  gtk_fixed_put(GTK_FIXED(parent.fixed), child.fixed, Logical(child.windowRect.left, parent.scale),
                Logical(child.windowRect.top, parent.scale));
}

void ApplyChildBounds(WindowWidgets& w) {
  WindowWidgets* parent = FindWidgets(w.parent);
  if (!parent) return;
  // A child's rectangle is in its parent's client coordinates; the screen
  // rectangle the seam gives is turned back into that.
  const int scale = std::max(parent->scale, 1);
  POINT origin{parent->windowRect.left + parent->clientOffset.x,
               parent->windowRect.top + parent->clientOffset.y};
  int x = Logical(w.windowRect.left - origin.x, scale);
  int y = Logical(w.windowRect.top - origin.y, scale);
  int width = Logical(Width(w.clientRect), scale);
  int height = Logical(Height(w.clientRect), scale);
  if (gtk_widget_get_parent(w.fixed) == parent->fixed) {
    gtk_fixed_move(GTK_FIXED(parent->fixed), w.fixed, x, y);
  }
  gtk_widget_set_size_request(w.fixed, width, height);
  gtk_widget_set_size_request(w.drawing, width, height);
}

// The window manager's frame is not the Win32 frame the program reckons
// with, so the program's screen coordinates are off the real screen by the
// difference. A pop-up the window manager leaves alone is placed by the
// program only: it is moved by that difference, as measured at its owner's
// client area, so that it lands where the program meant it to.
POINT OwnerClientShift(const WindowWidgets& w) {
  WindowWidgets* owner = FindWidgets(w.owner);
  if (!w.unmanaged || !owner || !owner->window) return {0, 0};
  GdkWindow* client = gtk_widget_get_window(owner->drawing);
  if (!client) return {0, 0};
  int realX = 0, realY = 0;
  gdk_window_get_origin(client, &realX, &realY);
  const int scale = std::max(owner->scale, 1);
  return {realX - Logical(owner->windowRect.left + owner->clientOffset.x, scale),
          realY - Logical(owner->windowRect.top + owner->clientOffset.y, scale)};
}

void ApplyTopLevelBounds(WindowWidgets& w) {
  const int scale = std::max(w.scale, 1);
  const POINT shift = OwnerClientShift(w);
  int x = Logical(w.windowRect.left, scale) + shift.x;
  int y = Logical(w.windowRect.top, scale) + shift.y;
  int width = std::max(1, Logical(Width(w.clientRect), scale));
  int height = std::max(1, Logical(Height(w.clientRect), scale));
  gtk_widget_set_size_request(w.fixed, width, height);
  gtk_widget_set_size_request(w.drawing, width, height);
  if (x != w.appliedX || y != w.appliedY) {
    w.appliedX = x;
    w.appliedY = y;
    gtk_window_move(GTK_WINDOW(w.window), x, y);
  }
  if (width != w.appliedWidth || height != w.appliedHeight) {
    w.appliedWidth = width;
    w.appliedHeight = height;
    gtk_window_resize(GTK_WINDOW(w.window), width, height);
  }
}

void ApplyBounds(WindowWidgets& w) {
  if (w.window) {
    ApplyTopLevelBounds(w);
  } else {
    ApplyChildBounds(w);
  }
  // Children's screen rectangles moved with this one; their place in the
  // parent did not, so nothing else changes.
}

// Restacks a GtkFixed's children to follow the Win32 sibling order: the
// last widget added is drawn on top. The drawing area stays at the bottom.
void Restack(WindowWidgets& parent) {
  std::vector<HWND> order;  // topmost first
  for (HWND child = GetWindow(parent.hwnd, GW_CHILD); child;
       child = GetWindow(child, GW_HWNDNEXT)) {
    order.push_back(child);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    WindowWidgets* child = FindWidgets(*it);
    if (!child || gtk_widget_get_parent(child->fixed) != parent.fixed) continue;
    g_object_ref(child->fixed);
    gtk_container_remove(GTK_CONTAINER(parent.fixed), child->fixed);
    PlaceChild(*child, parent);
    ApplyChildBounds(*child);
    g_object_unref(child->fixed);
  }
}

HWND RootOf(HWND hwnd) {
  for (WindowWidgets* w = FindWidgets(hwnd); w; w = FindWidgets(w->parent)) {
    if (!w->parent) return w->hwnd;
  }
  return nullptr;
}

void SetScale(WindowWidgets& w, UINT dpi) {
  w.scale = std::max<int>(1, static_cast<int>(dpi / 96));
}

// The GtkWindow of a top-level window, around its client area (`w.fixed`).
void MakeTopLevelWindow(WindowWidgets& w, const WindowDescription& d) {
  const bool frameless = (d.style & WS_POPUP) && (d.style & WS_CAPTION) != WS_CAPTION;
  // A frameless pop-up that is never activated (a tooltip) is left alone by
  // the window manager: it shows exactly where the program puts it, above
  // the other windows, and takes no focus.
  const bool unmanaged = frameless && (d.exStyle & WS_EX_NOACTIVATE);
  w.unmanaged = unmanaged;
  w.owner = d.owner;
  w.window = gtk_window_new(unmanaged ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(w.window);
  // Win32 windows start small and the program sizes them; GTK must not
  // hold the window to the client area's current size.
  w.layout = gtk_layout_new(nullptr, nullptr);
  gtk_container_add(GTK_CONTAINER(w.window), w.layout);
  gtk_layout_put(GTK_LAYOUT(w.layout), w.fixed, 0, 0);
  gtk_widget_show(w.layout);
  gtk_widget_show(w.fixed);
  gtk_window_set_decorated(GTK_WINDOW(w.window), frameless ? FALSE : TRUE);
  if (unmanaged) {
    gtk_window_set_type_hint(GTK_WINDOW(w.window), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    gtk_window_set_accept_focus(GTK_WINDOW(w.window), FALSE);
  }
  if (d.exStyle & WS_EX_TRANSPARENT) {
    // The pointer goes through it, to whatever lies below.
    cairo_region_t* none = cairo_region_create();
    gtk_widget_input_shape_combine_region(w.window, none);
    cairo_region_destroy(none);
  }
  if ((d.exStyle & WS_EX_TOOLWINDOW) && !unmanaged) {
    gtk_window_set_type_hint(GTK_WINDOW(w.window), GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(w.window), TRUE);
  }
  gtk_window_set_title(GTK_WINDOW(w.window), Utf8FromUtf16(d.title).c_str());
  ApplyIcon(w, d.icon);
  if (WindowWidgets* owner = FindWidgets(d.owner); owner && owner->window) {
    gtk_window_set_transient_for(GTK_WINDOW(w.window), GTK_WINDOW(owner->window));
  }
  gtk_widget_set_sensitive(w.window, d.enabled);
}

class GtkDisplayBackend : public DisplayBackend {
 public:
  void WindowCreated(const WindowDescription& d) override {
    auto owned = std::make_unique<WindowWidgets>();
    WindowWidgets& w = *owned;
    w.hwnd = d.hwnd;
    w.parent = d.parent;
    w.windowRect = d.windowRect;
    w.clientRect = d.clientRect;
    w.enabled = d.enabled;
    SetScale(w, d.dpi);
    w.fixed = gtk_fixed_new();
    g_object_ref_sink(w.fixed);
    g_object_set_data(G_OBJECT(w.fixed), "corventa-hwnd", d.hwnd);
    w.drawing = gtk_drawing_area_new();
    gtk_widget_set_can_focus(w.drawing, TRUE);
    gtk_fixed_put(GTK_FIXED(w.fixed), w.drawing, 0, 0);
    gtk_widget_show(w.drawing);
    g_signal_connect(w.drawing, "draw", G_CALLBACK(OnDraw), d.hwnd);

    if (!d.parent) MakeTopLevelWindow(w, d);
    w.clientOffset = POINT{0, 0};
    Windows()[d.hwnd] = std::move(owned);
    ConnectInput(w);
    if (d.parent) {
      if (WindowWidgets* parent = FindWidgets(d.parent)) PlaceChild(w, *parent);
    }
    WindowBoundsChanged(d.hwnd, d.windowRect, d.clientRect);
    if (d.visible) WindowVisibilityChanged(d.hwnd, true);
  }

  void WindowVisibilityChanged(HWND hwnd, bool visible) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (!w) return;
    w->visible = visible;
    if (w->window) {
      if (visible) {
        ApplyTopLevelBounds(*w);
        gtk_widget_show(w->window);
      } else {
        gtk_widget_hide(w->window);
        w->presented = false;
        w->configured = false;
      }
    } else {
      gtk_widget_set_visible(w->fixed, visible);
    }
  }

  void WindowBoundsChanged(HWND hwnd, const RECT& windowRect, const RECT& clientRect) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (!w) return;
    w->windowRect = windowRect;
    w->clientRect = clientRect;
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    w->clientOffset = POINT{origin.x - windowRect.left, origin.y - windowRect.top};
    ApplyBounds(*w);
    // The pixels painted for another size no longer fit.
    if (w->pixels && (cairo_image_surface_get_width(w->pixels) != Width(clientRect) ||
                      cairo_image_surface_get_height(w->pixels) != Height(clientRect))) {
      gtk_widget_queue_draw(w->drawing);
    }
  }

  void WindowTitleChanged(HWND hwnd, const std::u16string& title) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (w && w->window) gtk_window_set_title(GTK_WINDOW(w->window), Utf8FromUtf16(title).c_str());
  }

  void WindowIconChanged(HWND hwnd, HICON icon) override {
    if (WindowWidgets* w = FindWidgets(hwnd)) ApplyIcon(*w, icon);
  }

  void WindowParentChanged(HWND hwnd, HWND parent) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (!w) return;
    // A window turning from top-level to child (or back) changes widgets:
    // only the client area's GtkFixed moves, with whatever sits in it.
    g_object_ref(w->fixed);
    if (GtkWidget* old = gtk_widget_get_parent(w->fixed)) {
      gtk_container_remove(GTK_CONTAINER(old), w->fixed);
    }
    if (w->window) {
      gtk_widget_destroy(w->window);
      g_object_unref(w->window);
      w->window = nullptr;
      w->layout = nullptr;
    }
    w->parent = parent;
    if (WindowWidgets* p = FindWidgets(parent)) {
      SetScale(*w, static_cast<UINT>(p->scale * 96));
      PlaceChild(*w, *p);
      gtk_widget_set_visible(w->fixed, w->visible);
    }
    g_object_unref(w->fixed);
    if (!parent) {
      // Seldom done (a child becoming a top-level window): a new GtkWindow,
      // with the title, icon, frame and owner the window has now.
      MakeTopLevelWindow(*w, DescribeWindow(hwnd));
      w->appliedWidth = w->appliedHeight = -1;
      w->presented = false;
      w->configured = false;
      ApplyDarkTitleBar(*w);
      ConnectInput(*w);
      if (w->visible) WindowVisibilityChanged(hwnd, true);
    }
  }

  void WindowMinimumSizeChanged(HWND hwnd, int minimumWidth, int minimumHeight) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (!w || !w->window) return;
    // GTK holds the window to its client area's minimum (the Win32 frame
    // around it is not GTK's), so a compositor that sizes the window itself
    // stops a drag there, as Windows does; without it a Wayland window could
    // be dragged down to its title bar while the program lays itself out at
    // its minimum, out of sight. The layout's request is what GTK builds
    // the window's own minimum from, title bar and shadows included.
    const int scale = std::max(w->scale, 1);
    const LONG frameWidth = Width(w->windowRect) - Width(w->clientRect);
    const LONG frameHeight = Height(w->windowRect) - Height(w->clientRect);
    gtk_widget_set_size_request(w->layout, std::max(1, Logical(minimumWidth - frameWidth, scale)),
                                std::max(1, Logical(minimumHeight - frameHeight, scale)));
  }

  void WindowDpiChanged(HWND hwnd, UINT dpi) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (!w) return;
    SetScale(*w, dpi);
    // Children follow their top-level window.
    for (auto& [handle, other] : Windows()) {
      if (other->parent && RootOf(handle) == hwnd) SetScale(*other, dpi);
    }
  }

  void WindowInvalidated(HWND) override {}

  void WindowZOrderChanged(HWND hwnd, HWND) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (!w) return;
    if (w->window) {
      // Top-level windows: only "to the front" means something to a desktop.
      if (w->visible && !GetWindow(hwnd, GW_HWNDPREV))
        gdk_window_raise(gtk_widget_get_window(w->window));
      return;
    }
    if (WindowWidgets* parent = FindWidgets(w->parent)) Restack(*parent);
  }

  void WindowEnabledChanged(HWND hwnd, bool enabled) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (!w) return;
    w->enabled = enabled;
    gtk_widget_set_sensitive(w->window ? w->window : w->fixed, enabled);
  }

  void WindowOwnerChanged(HWND hwnd, HWND owner) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (!w || !w->window) return;
    w->owner = owner;
    WindowWidgets* o = FindWidgets(owner);
    gtk_window_set_transient_for(GTK_WINDOW(w->window),
                                 o && o->window ? GTK_WINDOW(o->window) : nullptr);
  }

  void WindowPlacementChanged(HWND hwnd, bool minimized, bool maximized) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (!w || !w->window) return;
    if (minimized != w->minimized) {
      w->minimized = minimized;
      if (minimized) {
        gtk_window_iconify(GTK_WINDOW(w->window));
      } else {
        gtk_window_deiconify(GTK_WINDOW(w->window));
      }
    }
    if (maximized != w->maximized) {
      w->maximized = maximized;
      if (maximized) {
        gtk_window_maximize(GTK_WINDOW(w->window));
      } else {
        gtk_window_unmaximize(GTK_WINDOW(w->window));
      }
    }
  }

  void WindowAttributeChanged(HWND hwnd, DWORD attribute,
                              const std::vector<uint8_t>& value) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (!w || !w->window || attribute != DWMWA_USE_IMMERSIVE_DARK_MODE || value.size() != 4) {
      return;
    }
    BOOL dark = FALSE;
    std::memcpy(&dark, value.data(), sizeof(dark));
    w->dark = dark != FALSE;
    ApplyDarkTitleBar(*w);
  }

  void WindowPainted(HWND hwnd, const PresentedPixels& painted) override {
    WindowWidgets* w = FindWidgets(hwnd);
    if (!w) return;
    const int width = static_cast<int>(Width(w->clientRect));
    const int height = static_cast<int>(Height(w->clientRect));
    if (width <= 0 || height <= 0) return;
    if (!w->pixels || cairo_image_surface_get_width(w->pixels) != width ||
        cairo_image_surface_get_height(w->pixels) != height) {
      if (w->pixels) cairo_surface_destroy(w->pixels);
      // A window's pixels are opaque: without alpha they are copied, never
      // blended, on their way to the screen.
      w->pixels = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
      // White where the window has not painted yet (usually it just did,
      // all of it).
      const bool whole = painted.x <= 0 && painted.y <= 0 && painted.x + painted.width >= width &&
                         painted.y + painted.height >= height;
      if (!whole) {
        cairo_t* cr = cairo_create(w->pixels);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_destroy(cr);
      }
    }
    cairo_surface_flush(w->pixels);
    unsigned char* data = cairo_image_surface_get_data(w->pixels);
    const int stride = cairo_image_surface_get_stride(w->pixels);
    for (int row = 0; row < painted.height; ++row) {
      int y = painted.y + row;
      if (y < 0 || y >= height) continue;
      int x0 = std::max(painted.x, 0);
      int x1 = std::min(painted.x + painted.width, width);
      if (x1 <= x0) continue;
      std::memcpy(
          data + static_cast<size_t>(y) * stride + static_cast<size_t>(x0) * 4,
          painted.pixels.data() + static_cast<size_t>(row) * painted.width + (x0 - painted.x),
          static_cast<size_t>(x1 - x0) * 4);
    }
    cairo_surface_mark_dirty(w->pixels);
    const int scale = std::max(w->scale, 1);
    gtk_widget_queue_draw_area(w->drawing, painted.x / scale, painted.y / scale,
                               (painted.width + scale - 1) / scale + 1,
                               (painted.height + scale - 1) / scale + 1);
    // The first pixels of a shown window go to the screen before anything
    // else the program does; later ones with GTK's next frame.
    WindowWidgets* top = FindWidgets(RootOf(hwnd));
    if (top && top->window && top->visible && !top->minimized && !top->presented &&
        IsWindowVisible(hwnd)) {
      PresentNow(*top);
    }
  }

  void ActiveWindowChanged(HWND active) override {
    WindowWidgets* w = FindWidgets(active);
    if (w && w->window && w->visible && !gtk_window_is_active(GTK_WINDOW(w->window))) {
      gtk_window_present(GTK_WINDOW(w->window));
    }
  }

  void WindowDestroyed(HWND hwnd) override {
    auto it = Windows().find(hwnd);
    if (it == Windows().end()) return;
    std::unique_ptr<WindowWidgets> w = std::move(it->second);
    Windows().erase(it);
    if (w->pixels) cairo_surface_destroy(w->pixels);
    if (GtkWidget* parent = gtk_widget_get_parent(w->fixed)) {
      gtk_container_remove(GTK_CONTAINER(parent), w->fixed);
    }
    g_object_set_data(G_OBJECT(w->fixed), "corventa-hwnd", nullptr);
    gtk_widget_destroy(w->fixed);
    g_object_unref(w->fixed);
    if (w->window) {
      gtk_widget_destroy(w->window);
      g_object_unref(w->window);
    }
  }
};

}  // namespace

std::shared_ptr<DisplayBackend> MakeDisplayBackend() {
  return std::make_shared<GtkDisplayBackend>();
}

GtkWidget* ContainerForWindow(HWND hwnd) {
  WindowWidgets* w = FindWidgets(hwnd);
  return w ? w->fixed : nullptr;
}

GtkWidget* TopLevelWidgetForWindow(HWND hwnd) {
  for (WindowWidgets* w = FindWidgets(hwnd); w; w = FindWidgets(w->parent)) {
    if (w->window) return w->window;
    if (!w->parent) break;
  }
  return nullptr;
}

HWND WindowForContainer(GtkWidget* widget) {
  if (!widget) return nullptr;
  auto hwnd = static_cast<HWND>(g_object_get_data(G_OBJECT(widget), "corventa-hwnd"));
  return FindWidgets(hwnd) ? hwnd : nullptr;
}

int ScaleForWindow(HWND hwnd) {
  WindowWidgets* w = FindWidgets(hwnd);
  return w ? std::max(w->scale, 1) : 1;
}

}  // namespace platform::gtk
