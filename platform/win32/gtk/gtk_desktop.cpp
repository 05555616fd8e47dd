// Opening the display and installing the GTK desktop on the stand-in.
#include <fontconfig/fontconfig.h>
#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/linux/hardware_gl.h"
#include "platform/linux/start_trace.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/gtk/gtk_windows.h"
#include "platform/win32/machine.h"

namespace platform::gtk {

bool OpenDisplay(std::string* why) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    if (why) *why = "no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)";
    return false;
  }
  // GTK asks, as it starts, which modifiers make a shortcut. Left to itself
  // it asks the display's keymap, and GDK's Wayland keymap takes the seat's
  // keyboard without checking there is a seat: on a compositor with no
  // keyboard (a headless one) that is a critical warning for nothing. The
  // answer is GDK's default on every backend, given beforehand.
  gtk_accelerator_set_default_mod_mask(
      static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK |
                                   GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK));
  // GTK's options stay out of it: every argument belongs to the program.
  if (!gtk_init_check(nullptr, nullptr)) {
    if (why) {
      *why = std::string("cannot open the display ") + (x11 && *x11 ? x11 : wayland);
    }
    return false;
  }
  return true;
}

void InstallDisplayBackend() {
  SetDisplayBackend(MakeDisplayBackend());
}

void InstallDesktop() {
  InstallDisplayBackend();
  WatchMonitors();
  InstallLoop();
  WatchColorScheme();
  InstallResponders();
}

namespace {

bool g_turnedGlOff = false;

// With GTK's GL left off (below), WebKit finds no GL in GTK as it starts and
// says on standard error that it composites without it, which is what the
// browser was set to do on such a machine anyway: that line is no fault.
void OnWarning(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message &&
      g_str_has_prefix(message,
                       "Disabled hardware acceleration because GTK failed to initialize GL")) {
    return;
  }
  g_log_default_handler(domain, level, message, nullptr);
}

// GTK widgets made later (a browser view's input-method context) look the
// keymap up again, and GDK's Wayland keymap asks for the default seat's
// keyboard each time without checking there is a seat: on a compositor with
// no seat that assertion fails while GDK goes on with a keymap of its own,
// which is all there is to have. Only that line, only without a seat; every
// other critical of GDK's is printed as usual.
void OnGdkCritical(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  GdkDisplay* display = gdk_display_get_default();
  if (message && display && !gdk_display_get_default_seat(display) &&
      std::strcmp(message, "gdk_seat_get_keyboard: assertion 'GDK_IS_SEAT (seat)' failed") == 0) {
    return;
  }
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

bool StartDesktop(int argc, char** argv, std::string* why) {
  CorventaTraceStart("desktop start (main)");
  // Large blocks (a window's pixels are megabytes) go back to the kernel
  // when freed. By default malloc raises this threshold after the first such
  // block is freed, and the next ones then stay in the heap for good: a
  // start-up's transient frames became resident memory of the whole run.
  // Set before any other thread allocates.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // GDK probes GL as the display opens (loading Mesa: tens of milliseconds
  // before the first frame). The windows draw with cairo, and where GL could
  // only be the CPU's the browser composites without it, so GDK skips the
  // probe there. The browser's page processes are GTK programs too and would
  // make the same probe as each starts (Mesa's GLX side, on the way to the
  // first page): they inherit the setting. Programs of the desktop that we
  // start (the default browser) do not (see gtk_responders.cpp). Set before
  // any other thread runs, as the environment is not thread-safe, and never
  // changed after.
  const bool skipGl = !linux_gl::HasHardwareGl() && !g_getenv("GDK_GL");
  if (skipGl) {
    g_setenv("GDK_GL", "disable", TRUE);
    g_turnedGlOff = true;
    g_log_set_handler(nullptr, G_LOG_LEVEL_WARNING, OnWarning, nullptr);
  }
  StartWithStartupTheme();
  // Fontconfig's first load of its configuration and font caches takes tens
  // of milliseconds; on another core it is done while the display opens,
  // before the first frame's text needs it.
  std::thread fonts([] { FcInit(); });
  const bool opened = OpenDisplay(why);
  fonts.join();
  if (!opened) return false;
  CorventaTraceStart("display open");
  g_log_set_handler("Gdk", G_LOG_LEVEL_CRITICAL, OnGdkCritical, nullptr);
  AdoptStartupTheme();
  Machine::ApplyProcessDefaults();
  ApplyServiceDefaultsFromProcess(argc, argv);
  InstallDesktop();
  return true;
}

bool TurnedGdkGlOff() {
  return g_turnedGlOff;
}

}  // namespace platform::gtk
