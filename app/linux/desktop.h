// The program on a Linux desktop: the one place that puts it together. It
// opens the display through the GTK backend of the Win32 stand-in, picks the
// browser runtime behind the WebView2 loader, and hands over to the product's
// wWinMain with the process's command line.
//
// corventa, corventa-local (tools/deployment) and the display tests' probe
// are short mains over it. A Windows build has its own root beside this one
// (app/windows), where the real system plays the stand-ins' part.
#pragma once

#include <string>

#include "platform/webview2/webkit/module_host.h"

namespace corventa::desktop {

// What the product says about itself to the platform.
struct Product {
  std::string name;     // "Corventa": the browser's user agent, the runtime's own prompts
  std::string version;  // "1.3.11"
};

enum class BrowserRuntime {
  // WebKitGTK in the windows' own widgets, its module opened when the
  // browser is first needed. In a build without WebKit (the configure step
  // says so) nothing is installed and the loader reports the runtime
  // missing: the product shows its no-runtime panel.
  WebKit,
  // Whatever the caller installed in the loader itself: the display tests'
  // probe installs the simulated runtime and acts as its pages.
  InstalledByCaller,
};

struct Launch {
  Product product;
  BrowserRuntime browser = BrowserRuntime::WebKit;
  // Where the browser's traffic goes. The product leaves it empty; only the
  // local deployment's launcher and tests set it.
  platform::webview2::webkit::NetworkRouting routing;
};

// Opens the display and installs the desktop and the browser runtime. On
// failure (no display, or routing asked of a build without WebKit) it says
// why in one line on standard error, prefixed with the program's name, and
// returns false before any window exists.
bool StartOnDesktop(int argc, char** argv, const Launch& launch);

// Runs the product's wWinMain with the command line after the program name;
// returns its exit code.
int RunProgram();

// StartOnDesktop, then RunProgram: 1 when the desktop cannot be started.
int RunOnDesktop(int argc, char** argv, const Launch& launch);

}  // namespace corventa::desktop
