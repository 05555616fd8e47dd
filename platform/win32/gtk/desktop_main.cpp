// The process entry of the program a person runs: the stand-in's desktop
// defaults from the real process, shown on the display through GTK. Without
// a display it says so in one line and ends with 1 before anything exists.
// Tests and the simulator use the headless entry (platform/win32/entry).
#include <cstdio>
#include <string>

#include "platform/webview2/webkit/webkit_runtime.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/system.h"
#include "platform/win32/windowing.h"

int main(int argc, char** argv) {
  std::string why;
  if (!platform::gtk::StartDesktop(argc, argv, &why)) {
    std::fprintf(stderr, "corventa: %s\n", why.c_str());
    return 1;
  }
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
