// The GTK 3 face of the Win32 stand-in: real windows on an X11 or Wayland
// display behind the window manager's display backend seam.
//
// Each top-level window is a GtkWindow whose client area is a GtkFixed
// (the desktop's window manager draws the frame); each child window is a
// GtkFixed inside its parent's, with a drawing area at its bottom that shows
// what the window procedure paints, so that a foreign view (a browser) put
// into the same GtkFixed sits above those pixels. Win32 coordinates are
// physical pixels; GTK's are logical: physical = logical * scale, the
// integer scale factor of the window's monitor.
//
// GTK's events only post messages and tasks to the window thread's queue;
// program code runs from DispatchMessageW. The message loop waits on GLib's
// sources and the next Win32 timer together, so GLib callbacks (a browser
// engine's included) run whenever the program waits for messages.
//
// Stand-ins, tools and the composition roots (app/) only: product code never
// includes this header.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/win32/win32_types.h"

namespace platform::gtk {

// Opens the display (GTK's own options are not taken from the command line).
// False, with the reason in `why`, when there is no display to open.
bool OpenDisplay(std::string* why);

// Opens the display and installs the desktop as the program starts: GL and
// fonts prepared while the display opens, the startup theme (below), the
// process's defaults in the Machine, then InstallDesktop. Call it before any
// thread of the program starts (it sets and takes back environment
// variables GTK reads). False, with the reason in `why`, when there is no
// display to open.
bool StartDesktop(int argc, char** argv, std::string* why);

// A program started with StartDesktop on X11 shows its first windows with a
// small theme of its own and loads the desktop's GTK theme once the first
// window is on the screen, or before GTK shows a window it draws itself.
// LoadDesktopTheme loads it now if it is not loaded yet.
void LoadDesktopTheme();
bool DesktopThemeLoaded();

// Installs the GTK desktop on an opened display: the display backend, the
// real monitors in the Machine, the message loop's wait on GLib, SIGINT and
// SIGTERM, the end of the program when the display goes away, the desktop's
// colour-scheme preference, and the people behind message boxes, the Save
// dialog and the default browser.
void InstallDesktop();

// Only the display backend (windows as widgets), for tests of the windowing
// contract; InstallDesktop includes it.
void InstallDisplayBackend();

// The GtkFixed holding a window's client area: a child window's own, or a
// top-level window's. Null for a handle that has no widget (destroyed, or
// no GTK backend installed). A widget put into it with gtk_fixed_put sits
// above the window's own pixels; its coordinates are logical pixels.
GtkWidget* ContainerForWindow(HWND hwnd);

// The GtkWindow of a window's top-level window; null when none.
GtkWidget* TopLevelWidgetForWindow(HWND hwnd);

// The window that a widget created by ContainerForWindow belongs to; null
// for any other widget.
HWND WindowForContainer(GtkWidget* widget);

// Physical pixels per logical pixel for the window (1 when unknown).
int ScaleForWindow(HWND hwnd);

}  // namespace platform::gtk
