// The process entry of the program a person runs: the stand-in's desktop
// defaults from the real process, shown on the display through GTK. Without
// a display it says so in one line and ends with 1 before anything exists.
// Tests and the simulator use the headless entry (platform/win32/entry).
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <string>
#include <thread>

#include "platform/linux/hardware_gl.h"
#include "platform/webview2/webkit/webkit_runtime.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/machine.h"
#include "platform/win32/system.h"
#include "platform/win32/windowing.h"

int main(int argc, char** argv) {
  // GDK probes GL as the display opens (loading Mesa: tens of milliseconds
  // before the first frame). The windows draw with cairo, and where GL could
  // only be the CPU's the browser composites without it, so GDK skips the
  // probe there. GDK reads the setting once, as the display opens; it is
  // taken back after, so the browser's processes do not inherit it. Set
  // before any other thread runs, as the environment is not thread-safe.
  const bool skipGl = !platform::linux_gl::HasHardwareGl() && !g_getenv("GDK_GL");
  if (skipGl) g_setenv("GDK_GL", "disable", TRUE);
  // Fontconfig's first load of its configuration and font caches takes tens
  // of milliseconds; on another core it is done while the display opens,
  // before the first frame's text needs it.
  std::thread fonts([] { FcInit(); });
  std::string why;
  const bool opened = platform::gtk::OpenDisplay(&why);
  fonts.join();
  if (skipGl) g_unsetenv("GDK_GL");
  if (!opened) {
    std::fprintf(stderr, "corventa: %s\n", why.c_str());
    return 1;
  }
  platform::Machine::ApplyProcessDefaults();
  platform::ApplyServiceDefaultsFromProcess(argc, argv);
  platform::gtk::InstallDesktop();
  // The browser is WebKitGTK, in the windows' own widgets; its module is
  // opened when the browser is first needed.
  platform::webview2::webkit::WebKitRuntimeOptions browser;
  browser.containerForWindow = [](HWND hwnd) -> void* {
    return platform::gtk::ContainerForWindow(hwnd);
  };
  platform::webview2::SetRuntimeBackend(platform::webview2::webkit::MakeWebKitRuntime(browser));
  // A GUI entry point receives the command line without the program name.
  PWSTR arguments = platform::CommandLineAfterProgramName(GetCommandLineW());
  return wWinMain(GetModuleHandleW(nullptr), nullptr, arguments, SW_SHOWDEFAULT);
}
