// Inside the GTK backend: the widgets behind each window, shared by the
// backend's sources. Not a public header.
#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>

#include "platform/win32/display_backend.h"

namespace platform::gtk {

struct WindowWidgets {
  HWND hwnd = nullptr;
  HWND parent = nullptr;              // child windows
  HWND owner = nullptr;               // top-level windows: the owner, if any
  GtkWidget* window = nullptr;        // top-level windows: the GtkWindow
  GtkWidget* layout = nullptr;        // top-level windows: holds `fixed` without sizing the window
  GtkWidget* fixed = nullptr;         // the client area
  GtkWidget* drawing = nullptr;       // the window's own pixels, at the bottom of `fixed`
  cairo_surface_t* pixels = nullptr;  // what the window procedure painted (physical size)
  RECT windowRect{};                  // screen, physical
  RECT clientRect{};                  // physical, left/top 0
  POINT clientOffset{};               // client origin inside the window rectangle (the Win32 frame)
  int scale = 1;
  bool visible = false;
  bool enabled = true;
  bool minimized = false;
  bool maximized = false;
  bool dark = false;
  bool pointerInside = false;
  bool repaintAsked = false;  // an exposure's InvalidateRect is on its way
  bool presented = false;     // top-level windows: pixels reached the screen since shown
  bool configured = false;    // top-level windows: the display server configured it since shown
  bool unmanaged = false;     // a pop-up the window manager leaves alone (a tooltip)
  // What was last asked of the GtkWindow, in logical pixels: configure
  // events that report it back are echoes, not the user's doing.
  int appliedX = 0, appliedY = 0, appliedWidth = -1, appliedHeight = -1;
};

// Every window the backend knows, by handle.
std::map<HWND, std::unique_ptr<WindowWidgets>>& Windows();
WindowWidgets* FindWidgets(HWND hwnd);

// The display backend (gtk_display.cpp).
std::shared_ptr<DisplayBackend> MakeDisplayBackend();

// Top-level windows (gtk_present.cpp): maps a shown window and draws its
// pixels to the display now, not when the loop next waits on GLib.
void PresentNow(WindowWidgets& top);

// The startup theme (gtk_startup_theme.cpp). StartWithStartupTheme: before
// the display opens and before any thread starts (it sets GTK_THEME); it
// does nothing on Wayland or when the person chose a theme with GTK_THEME.
// AdoptStartupTheme: once the display is open and the other threads have
// ended (it takes GTK_THEME back). LoadDesktopThemeWhenIdle: the desktop's
// theme when the window thread is next idle.
void StartWithStartupTheme();
void AdoptStartupTheme();
void LoadDesktopThemeWhenIdle();

// Input (gtk_input.cpp): connects the events of a window's widgets.
void ConnectInput(WindowWidgets& w);

// Whether the display is a Wayland compositor's (which places top-level
// windows itself and has GTK draw their frames), not an X server's.
bool OnWayland();

// Monitors (gtk_monitors.cpp): the display's monitors into the Machine, now
// and whenever they change.
void WatchMonitors();

// Message loop, signals and display loss (gtk_loop.cpp).
void InstallLoop();

// Message boxes, the Save dialog and the default browser
// (gtk_responders.cpp).
void InstallResponders();

// Whether the program itself turned GDK's GL off (GDK_GL, set for good as it
// started; see StartDesktop): the desktop's programs it starts should not
// inherit that.
bool TurnedGdkGlOff();

// The desktop's colour-scheme preference (gtk_theme.cpp).
void WatchColorScheme();
void ApplyDarkTitleBar(WindowWidgets& w);

}  // namespace platform::gtk
