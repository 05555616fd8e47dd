// The title bar's light or dark look. The desktop's colour-scheme preference
// becomes the app-theme registry value the program reads (and a change of it
// the colorization message it listens for); the attribute the program then
// sets on its window picks the GTK theme variant of that window's frame.
//
// On X11 the variant is a property of each window (_GTK_THEME_VARIANT) that
// the window manager reads. On Wayland GTK draws the frame itself, from the
// process's theme: the attribute sets GTK's dark-theme preference, and GTK's
// own dialogs follow it too. That preference is then the program's, so the
// desktop's own value of it is kept apart.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "platform/win32/gtk/gtk_windows.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"

namespace platform::gtk {
namespace {

const std::u16string kPersonalizeKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// The desktop's gtk-application-prefer-dark-theme, and whether the setting
// is being changed by the program (Wayland title bars) rather than by the
// desktop.
gboolean g_desktopPrefersDarkTheme = FALSE;
bool g_settingOurs = false;

// GNOME's org.gnome.desktop.interface color-scheme when its schema is
// installed; otherwise GTK's own settings.
bool DesktopPrefersDark() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source) {
    GSettingsSchema* schema =
        g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
    if (schema) {
      bool has = g_settings_schema_has_key(schema, "color-scheme");
      g_settings_schema_unref(schema);
      if (has) {
        GSettings* settings = g_settings_new("org.gnome.desktop.interface");
        gchar* scheme = g_settings_get_string(settings, "color-scheme");
        bool dark = scheme && std::strcmp(scheme, "prefer-dark") == 0;
        g_free(scheme);
        g_object_unref(settings);
        if (dark) return true;
      }
    }
  }
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return false;
  const gboolean preferDark = g_desktopPrefersDarkTheme;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-theme-name", &theme, nullptr);
  std::string name = theme ? theme : "";
  g_free(theme);
  auto endsWith = [&](const char* suffix) {
    size_t n = std::strlen(suffix);
    return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
  };
  return preferDark || endsWith("-dark") || endsWith(":dark");
}

void PublishPreference(bool broadcast) {
  Machine::SetRegistryDword(kPersonalizeKey, u"AppsUseLightTheme", DesktopPrefersDark() ? 0 : 1);
  if (broadcast) Machine::BroadcastColorizationChanged();
}

void OnSettingChanged(GObject*, GParamSpec*, gpointer) {
  PostTask([] { PublishPreference(true); });
}

void OnPreferDarkChanged(GObject* settings, GParamSpec* property, gpointer data) {
  if (g_settingOurs) return;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &g_desktopPrefersDarkTheme, nullptr);
  OnSettingChanged(settings, property, data);
}

void OnRealize(GtkWidget* widget, gpointer data) {
  if (WindowWidgets* w = FindWidgets(static_cast<HWND>(data)); w && w->window == widget) {
    ApplyDarkTitleBar(*w);
  }
}

}  // namespace

void WatchColorScheme() {
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_object_get(settings, "gtk-application-prefer-dark-theme", &g_desktopPrefersDarkTheme,
                 nullptr);
  }
  PublishPreference(false);
  if (GtkSettings* settings = gtk_settings_get_default()) {
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                     G_CALLBACK(OnPreferDarkChanged), nullptr);
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(OnSettingChanged), nullptr);
  }
}

void ApplyDarkTitleBar(WindowWidgets& w) {
  if (!w.window) return;
  GdkWindow* gdk = gtk_widget_get_window(w.window);
  if (!gdk) {
    if (!g_object_get_data(G_OBJECT(w.window), "corventa-theme")) {
      g_object_set_data(G_OBJECT(w.window), "corventa-theme", w.hwnd);
      g_signal_connect(w.window, "realize", G_CALLBACK(OnRealize), w.hwnd);
    }
    return;
  }
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_WINDOW(gdk)) {
    gdk_x11_window_set_theme_variant(gdk, const_cast<char*>(w.dark ? "dark" : "light"));
    return;
  }
#endif
  GtkSettings* settings = gtk_widget_get_settings(w.window);
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  if (current == (w.dark ? TRUE : FALSE)) return;
  g_settingOurs = true;
  g_object_set(settings, "gtk-application-prefer-dark-theme", w.dark ? TRUE : FALSE, nullptr);
  g_settingOurs = false;
}

}  // namespace platform::gtk
