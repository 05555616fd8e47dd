/*
 * Brings the program up on a Linux desktop in two steps. StartOnDesktop opens the display through
 * the GTK backend and then puts the browser runtime into the WebView2 loader. Only when both steps
 * succeed does RunProgram hand control to wWinMain, so the runtime is in place before the product
 * runs. Either step can write its reason into one shared string, which SayWhy prints once.
 */
#include "app/linux/desktop.h"

#include <errno.h>

#include <cstdio>
#include <memory>

#include "platform/webview2/webview2_loader.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/system.h"
#include "platform/win32/windowing.h"
#ifdef CORVENTA_HAVE_WEBKIT
#include "platform/webview2/webkit/webkit_runtime.h"
#endif

namespace corventa::desktop {
namespace {

void SayWhy(const std::string& why) {
  // program_invocation_short_name is the GNU name of the program without its directory, which is
  // why errno.h is included.
  std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, why.c_str());
}

// The runtime the loader uses from now on; false with `why` when the launch
// asks for what this build does not have.
bool InstallBrowser(const Launch& launch, std::string* why) {
  // Routing counts as asked for when a proxy or any trusted certificate is given. A launch with
  // neither runs on any runtime this build has.
  const bool routed =
      !launch.routing.proxyUri.empty() || !launch.routing.trustedCertificates.empty();
  if (launch.browser == BrowserRuntime::InstalledByCaller) {
    if (routed) {
      *why = "routing applies to the WebKit runtime only";
      return false;
    }
    return true;
  }
#ifdef CORVENTA_HAVE_WEBKIT
  platform::webview2::webkit::WebKitRuntimeOptions browser;
  // Lets the WebKit runtime reach the GTK widget behind a window handle, so that the browser can
  // be placed inside that window.
  browser.containerForWindow = [](HWND hwnd) -> void* {
    return platform::gtk::ContainerForWindow(hwnd);
  };
  browser.productName = launch.product.name;
  browser.productVersion = launch.product.version;
  browser.routing = launch.routing;
  platform::webview2::SetRuntimeBackend(platform::webview2::webkit::MakeWebKitRuntime(browser));
  return true;
#else
  if (routed) {
    *why = "this build has no WebKit runtime to route";
    return false;
  }
  return true;
#endif
}

}  // namespace

bool StartOnDesktop(int argc, char** argv, const Launch& launch) {
  std::string why;
  // The || short-circuits, so the browser is never installed when the display fails to open; the
  // reason from whichever step failed is printed.
  if (!platform::gtk::StartDesktop(argc, argv, &why) || !InstallBrowser(launch, &why)) {
    SayWhy(why);
    return false;
  }
  return true;
}

int RunProgram() {
  // A GUI entry point receives the command line without the program name.
  PWSTR arguments = platform::CommandLineAfterProgramName(GetCommandLineW());
  return wWinMain(GetModuleHandleW(nullptr), nullptr, arguments, SW_SHOWDEFAULT);
}

int RunOnDesktop(int argc, char** argv, const Launch& launch) {
  if (!StartOnDesktop(argc, argv, launch)) return 1;
  return RunProgram();
}

}  // namespace corventa::desktop
