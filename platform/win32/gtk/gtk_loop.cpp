// One loop: when the window thread has nothing to do, it waits on GLib's
// sources (the display's events, a browser engine's callbacks, signals) and
// the next Win32 timer together, then runs what GLib has ready. GLib's
// callbacks only post; the program runs from DispatchMessageW.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#include <wayland-client.h>
#endif
#include <glib-unix.h>
#include <signal.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/win32/gtk/gtk_windows.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"

namespace platform::gtk {
namespace {

void WaitOnGlib(Microseconds timeout) {
  GMainContext* context = g_main_context_default();
  if (!g_main_context_acquire(context)) {
    // Another thread runs GLib's default context (nothing of ours does):
    // wait for the timer without it rather than spin.
    g_usleep(static_cast<gulong>(timeout < 0 || timeout > 10000 ? 10000 : timeout));
    return;
  }
  static std::vector<GPollFD> fds(16);
  gint priority = 0;
  const bool ready = g_main_context_prepare(context, &priority);
  gint glibTimeout = -1;
  gint count = 0;
  while ((count = g_main_context_query(context, priority, &glibTimeout, fds.data(),
                                       static_cast<gint>(fds.size()))) >
         static_cast<gint>(fds.size())) {
    fds.resize(static_cast<size_t>(count));
  }
  // Milliseconds, rounded up so a timer is never woken for too early.
  gint timerTimeout = timeout < 0 ? -1 : static_cast<gint>((timeout + 999) / 1000);
  gint wait = glibTimeout;
  if (timerTimeout >= 0 && (wait < 0 || timerTimeout < wait)) wait = timerTimeout;
  if (ready) wait = 0;
  g_main_context_get_poll_func(context)(fds.data(), static_cast<guint>(count), wait);
  if (g_main_context_check(context, priority, fds.data(), count)) {
    g_main_context_dispatch(context);
  }
  g_main_context_release(context);
}

gboolean OnSignal(gpointer) {
  // Closes the windows in order, from the loop. The source goes: a second
  // signal ends the process the usual way.
  Machine::Interrupt();
  return G_SOURCE_REMOVE;
}

[[noreturn]] void DisplayLost() {
  std::fprintf(stderr, "%s: the connection to the display was lost\n",
               program_invocation_short_name);
  std::fflush(stderr);
  _exit(1);
}

int OnDisplayLost(Display*) {
  DisplayLost();
}

#ifdef GDK_WINDOWING_WAYLAND
// The compositor's end of the socket closed. Watched ahead of GDK's event
// source, which would otherwise say so in its own words before ending.
gboolean OnCompositorGone(gint, GIOCondition, gpointer) {
  DisplayLost();
}
#endif

}  // namespace

void InstallLoop() {
  SetExternalWait(WaitOnGlib);
  g_unix_signal_add(SIGINT, OnSignal, nullptr);
  g_unix_signal_add(SIGTERM, OnSignal, nullptr);
  // GDK's own handler prints several lines and exits from inside Xlib; the
  // program says one line instead.
  GdkDisplay* display = gdk_display_get_default();
  if (GDK_IS_X11_DISPLAY(display)) XSetIOErrorHandler(OnDisplayLost);
#ifdef GDK_WINDOWING_WAYLAND
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    const int fd = wl_display_get_fd(gdk_wayland_display_get_wl_display(display));
    GSource* gone = g_unix_fd_source_new(fd, static_cast<GIOCondition>(G_IO_HUP | G_IO_ERR));
    g_source_set_priority(gone, G_PRIORITY_HIGH);
    g_source_set_callback(gone, G_SOURCE_FUNC(OnCompositorGone), nullptr, nullptr);
    g_source_attach(gone, nullptr);
    g_source_unref(gone);
  }
#endif
}

}  // namespace platform::gtk
