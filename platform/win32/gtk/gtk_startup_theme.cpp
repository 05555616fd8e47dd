// The desktop's GTK theme, loaded after the first window is on the screen.
//
// Parsing the desktop's theme (Adwaita's style sheet takes tens of
// milliseconds) is the largest single cost between the start of the process
// and its first pixels, yet the first window shows only pixels the program
// painted itself, and on X11 its frame is the window manager's. So the
// process starts with a one-rule theme of its own and loads the desktop's
// when the window thread is first idle after a window was presented, or
// earlier when GTK is about to show a window it draws itself (a dialog, a
// prompt, a menu). On Wayland GTK draws the frames: the desktop's theme is
// there from the start.
#include <gdk/gdkx.h>

#include <cstdlib>

#include "platform/linux/start_trace.h"
#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/gtk/gtk_windows.h"

// Generated from startup_theme/ by glib-compile-resources.
extern "C" void corventa_startup_theme_register_resource(void);

namespace platform::gtk {
namespace {

constexpr char kStartupTheme[] = "Corventa-Startup";

bool g_deferred = false;  // the desktop's theme is still to be loaded
bool g_loadQueued = false;

bool IsOurTopLevel(GtkWidget* widget) {
  for (const auto& [hwnd, w] : Windows()) {
    if (w->window == widget) return true;
  }
  return false;
}

// Before any window GTK draws itself is shown (sized, then mapped).
gboolean OnWidgetShown(GSignalInvocationHint*, guint count, const GValue* values, gpointer) {
  if (count > 0 && G_VALUE_HOLDS_OBJECT(&values[0])) {
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&values[0]));
    if (GTK_IS_WINDOW(widget) && !IsOurTopLevel(widget)) LoadDesktopTheme();
  }
  return g_deferred ? TRUE : FALSE;  // FALSE takes the hook away
}

}  // namespace

void StartWithStartupTheme() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* chosen = std::getenv("GTK_THEME");
  if ((wayland && *wayland) || (chosen && *chosen)) return;
  corventa_startup_theme_register_resource();
  g_setenv("GTK_THEME", kStartupTheme, TRUE);
  g_deferred = true;
}

void AdoptStartupTheme() {
  if (!g_deferred) return;
  GtkSettings* settings = gtk_settings_get_default();  // reads GTK_THEME
  // GTK reads GTK_THEME again whenever the theme changes; from now on it
  // must find the desktop's.
  g_unsetenv("GTK_THEME");
  GdkDisplay* display = gdk_display_get_default();
  if (!settings || !display || !GDK_IS_X11_DISPLAY(display)) {
    LoadDesktopTheme();
    return;
  }
  g_signal_add_emission_hook(g_signal_lookup("show", GTK_TYPE_WIDGET), 0, OnWidgetShown, nullptr,
                             nullptr);
}

void LoadDesktopTheme() {
  if (!g_deferred) return;
  g_deferred = false;
  // GTK loads the theme again when its name is said to have changed; with
  // GTK_THEME gone, that is the desktop's theme.
  if (GtkSettings* settings = gtk_settings_get_default()) {
    CorventaTraceStart("desktop theme loading");
    g_object_notify(G_OBJECT(settings), "gtk-theme-name");
    CorventaTraceStart("desktop theme loaded");
  }
}

void LoadDesktopThemeWhenIdle() {
  if (!g_deferred || g_loadQueued) return;
  g_loadQueued = true;
  g_idle_add_full(
      G_PRIORITY_LOW,
      [](gpointer) -> gboolean {
        LoadDesktopTheme();
        return G_SOURCE_REMOVE;
      },
      nullptr, nullptr);
}

bool DesktopThemeLoaded() {
  return !g_deferred;
}

}  // namespace platform::gtk
