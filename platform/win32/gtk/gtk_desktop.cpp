// Opening the display and installing the GTK desktop on the stand-in.
#include <cstdlib>

#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/gtk/gtk_windows.h"

namespace platform::gtk {

bool OpenDisplay(std::string* why) {
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x11 || !*x11) && (!wayland || !*wayland)) {
    if (why) *why = "no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set)";
    return false;
  }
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

}  // namespace platform::gtk
