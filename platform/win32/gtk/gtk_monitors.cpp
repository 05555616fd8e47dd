// The display's monitors as the Machine's: geometry and work area in
// physical pixels (logical * scale), DPI 96 * scale, the primary first.
// A change at run time (a monitor plugged, a scale changed) reaches the
// windows from the loop, as WM_DPICHANGED where their DPI changes.
#include <vector>

#include "platform/win32/gtk/gtk_windows.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"

namespace platform::gtk {
namespace {

RECT Physical(const GdkRectangle& r, int scale) {
  return RECT{r.x * scale, r.y * scale, (r.x + r.width) * scale, (r.y + r.height) * scale};
}

std::vector<MonitorConfig> ReadMonitors() {
  GdkDisplay* display = gdk_display_get_default();
  std::vector<MonitorConfig> monitors;
  if (!display) return monitors;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (!monitor) continue;
    int scale = gdk_monitor_get_scale_factor(monitor);
    if (scale < 1) scale = 1;
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    MonitorConfig config{Physical(geometry, scale), Physical(work, scale),
                         static_cast<UINT>(96 * scale)};
    if (monitor == primary) {
      monitors.insert(monitors.begin(), config);
    } else {
      monitors.push_back(config);
    }
  }
  return monitors;
}

void MonitorsChanged() {
  std::vector<MonitorConfig> monitors = ReadMonitors();
  if (monitors.empty()) return;
  PostTask([monitors] { Machine::ChangeMonitors(monitors); });
}

void WatchMonitor(GdkMonitor* monitor) {
  g_signal_connect(monitor, "notify::scale-factor",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { MonitorsChanged(); }),
                   nullptr);
  g_signal_connect(monitor, "notify::workarea",
                   G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { MonitorsChanged(); }),
                   nullptr);
}

}  // namespace

void WatchMonitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  std::vector<MonitorConfig> monitors = ReadMonitors();
  if (!monitors.empty()) Machine::SetMonitors(monitors);
  for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
    WatchMonitor(gdk_display_get_monitor(display, i));
  }
  g_signal_connect(display, "monitor-added",
                   G_CALLBACK(+[](GdkDisplay*, GdkMonitor* monitor, gpointer) {
                     WatchMonitor(monitor);
                     MonitorsChanged();
                   }),
                   nullptr);
  g_signal_connect(display, "monitor-removed",
                   G_CALLBACK(+[](GdkDisplay*, GdkMonitor*, gpointer) { MonitorsChanged(); }),
                   nullptr);
  // The window scale on X11 comes from the XSETTINGS manager, per screen.
  g_signal_connect(gdk_screen_get_default(), "monitors-changed",
                   G_CALLBACK(+[](GdkScreen*, gpointer) { MonitorsChanged(); }), nullptr);
}

}  // namespace platform::gtk
