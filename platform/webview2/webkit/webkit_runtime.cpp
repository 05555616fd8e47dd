/*
 * Loads the WebKit runtime module the first time the browser is needed, and forwards version and
 * environment requests to the backend that module creates. ModuleRuntime makes one attempt to open
 * the module. If the open fails or the creation symbol is missing, every later call answers
 * kNotInstalled. Before creating the backend, it fills a ModuleHost with callbacks into the
 * program (task posting, path conversion, key state) and with the product and routing options.
 * ExecutableFolder gives the default place to look for the module.
 */
#include "platform/webview2/webkit/webkit_runtime.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include "platform/linux/start_trace.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"

namespace platform::webview2::webkit {
namespace {

// Both calls return this whenever Open yields no backend, so a missing module reads as a runtime
// that is not installed.
constexpr HRESULT kNotInstalled = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

class ModuleRuntime : public RuntimeBackend {
 public:
  explicit ModuleRuntime(WebKitRuntimeOptions options) : options_(std::move(options)) {}

  HRESULT GetVersion(const std::u16string& browserExecutableFolder, const LoaderOptions& options,
                     std::u16string* version) override {
    CorventaTraceStart("runtime probe");
    RuntimeBackend* runtime = Open();
    return runtime ? runtime->GetVersion(browserExecutableFolder, options, version) : kNotInstalled;
  }

  HRESULT CreateEnvironment(
      const std::u16string& browserExecutableFolder, const std::u16string& userDataFolder,
      const LoaderOptions& options,
      ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler) override {
    RuntimeBackend* runtime = Open();
    return runtime ? runtime->CreateEnvironment(browserExecutableFolder, userDataFolder, options,
                                                std::move(handler))
                   : kNotInstalled;
  }

 private:
  RuntimeBackend* Open() {
    // tried_ limits loading to one attempt: after a failure runtime_ stays empty, and every later
    // call returns null at once without retrying.
    if (runtime_ || tried_) return runtime_.get();
    tried_ = true;
    std::string path = options_.modulePath.empty() ? ExecutableFolder() + "/corventa_webkit.so"
                                                   : options_.modulePath;
    // Kept open for the life of the process: its objects outlive any caller.
    CorventaTraceStart("runtime module opening");
    // RTLD_NOW resolves all symbols now, so unresolved dependencies fail here rather than at a
    // later call; RTLD_LOCAL keeps the module's symbols out of the global namespace.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    CorventaTraceStart("runtime module open");
    if (!module) {
      std::fprintf(stderr, "browser runtime not available: %s\n", dlerror());
      return nullptr;
    }
    auto create = reinterpret_cast<CreateRuntimeFunction>(dlsym(module, kCreateRuntimeSymbol));
    // A module without the creation symbol also counts as not installed, but no message is
    // printed.
    if (!create) return nullptr;
    ModuleHost host;
    host.post = [](std::function<void()> task) { PostTask(std::move(task)); };
    host.containerForWindow = options_.containerForWindow;
    host.nativePath = [](std::u16string_view path) { return NativePath(path); };
    host.widePath = [](std::string_view path) { return WidePath(path); };
    host.setKeyDown = [](int key, bool down) { Machine::SetKeyDown(key, down); };
    host.productName = options_.productName;
    host.productVersion = options_.productVersion;
    host.routing = options_.routing;
    runtime_.reset(create(&host));
    return runtime_.get();
  }

  WebKitRuntimeOptions options_;
  std::unique_ptr<RuntimeBackend> runtime_;
  bool tried_ = false;
};

}  // namespace

std::shared_ptr<RuntimeBackend> MakeWebKitRuntime(WebKitRuntimeOptions options) {
  return std::make_shared<ModuleRuntime>(std::move(options));
}

std::string ExecutableFolder() {
  char buffer[4096];
  // readlink writes no terminator, so the string is built from the returned length; if it fails,
  // "." stands in.
  ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (length <= 0) return ".";
  std::string path(buffer, static_cast<size_t>(length));
  // For example, "/opt/app/bin/prog" gives "/opt/app/bin"; a path with no slash gives ".".
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace platform::webview2::webkit
