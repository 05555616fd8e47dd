// What the WebKit runtime module and the program that opens it exchange.
//
// The module (corventa_webkit.so) holds WebKitGTK and everything that uses it,
// so that the program only pays for WebKit's libraries once the browser is
// first needed. It cannot reach the program's window thread, windows or
// paths by itself: the loader hands it these services when it opens it. Both
// sides are built from this tree with the same compiler and standard library,
// so C++ types cross the boundary.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/webview2/webview2_loader.h"

namespace platform::webview2::webkit {

// Where the browser's traffic goes. The product never sets this: its browser
// uses the system's proxy settings and certificate authorities. Only the
// local deployment's launcher and the tests route through a loopback proxy
// and trust that deployment's throwaway certificates.
struct NetworkRouting {
  std::string proxyUri;  // "http://127.0.0.1:PORT"; empty: no routing
  // (host, PEM certificate file) pairs trusted for exactly that host.
  std::vector<std::pair<std::string, std::string>> trustedCertificates;
};

struct ModuleHost {
  // Queues work for the window thread (its message loop runs it).
  std::function<void(std::function<void()>)> post;
  // The GtkWidget (a GtkFixed) that shows a window's client area; null when
  // the window has none (a headless window, or a destroyed one).
  std::function<void*(HWND)> containerForWindow;
  // Windows path <-> path on this file system.
  std::function<std::string(std::u16string_view)> nativePath;
  std::function<std::u16string(std::string_view)> widePath;
  // Tells the window thread's key state about a modifier held in the browser,
  // so that GetKeyState agrees with the key event being raised.
  std::function<void(int virtualKey, bool down)> setKeyDown;
  // Named in the browser's user agent and as the title of the runtime's own
  // prompts.
  std::string productName;
  std::string productVersion;
  NetworkRouting routing;
};

// The module's one export: a runtime behind the loader's seam. The module
// keeps what it needs of `host`.
using CreateRuntimeFunction = RuntimeBackend* (*)(const ModuleHost* host);
inline constexpr char kCreateRuntimeSymbol[] = "CorventaCreateWebKitRuntime";

}  // namespace platform::webview2::webkit
