// The WebKitGTK runtime for the loader: a runtime backend that opens the
// runtime module (corventa_webkit.so) the first time the browser is needed,
// as a real loader finds and starts its runtime, so the program's start-up
// does not wait for WebKit's libraries. The Linux composition root
// (app/linux) installs it with SetRuntimeBackend when a display is present;
// tests and the simulator keep the simulated runtime. Composition roots
// (app/), tests and tools only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/webview2/webkit/module_host.h"
#include "platform/webview2/webview2_loader.h"

namespace platform::webview2::webkit {

struct WebKitRuntimeOptions {
  // Empty: corventa_webkit.so beside the executable.
  std::string modulePath;
  // The GtkFixed showing a window's client area (see ModuleHost).
  std::function<void*(HWND)> containerForWindow;
  // The program's name and version, as the browser names them (see
  // ModuleHost).
  std::string productName;
  std::string productVersion;
  // Left empty by the program; set only by the local deployment's launcher
  // and by tests.
  NetworkRouting routing;
};

// A module that cannot be opened is a runtime that is not installed.
std::shared_ptr<RuntimeBackend> MakeWebKitRuntime(WebKitRuntimeOptions options);

// The folder of the running executable.
std::string ExecutableFolder();

}  // namespace platform::webview2::webkit
