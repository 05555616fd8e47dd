// The loader functions and the seam a runtime plugs into. With no runtime
// installed the loader answers as on a machine without one: the probe finds
// no version and no environment can be created.
#include "platform/webview2/core/event_args.h"
#include "platform/webview2/webview2_loader.h"

namespace platform::webview2 {
namespace {

// Calls one string getter through a member pointer. On failure the text stays empty, and the
// returned buffer is freed in both cases, which is harmless when it is still null.
std::u16string ReadString(
    ICoreWebView2EnvironmentOptions* options,
    HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*getter)(LPWSTR*)) {
  LPWSTR value = nullptr;
  std::u16string text;
  if (SUCCEEDED((options->*getter)(&value))) text = FromWide(value);
  CoTaskMemFree(value);
  return text;
}

// Answers every loader call with kNoRuntime: the probe finds no version and no environment is ever
// created.
class NoRuntime : public RuntimeBackend {
 public:
  HRESULT GetVersion(const std::u16string&, const LoaderOptions&, std::u16string*) override {
    return kNoRuntime;
  }
  HRESULT CreateEnvironment(
      const std::u16string&, const std::u16string&, const LoaderOptions&,
      ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>) override {
    return kNoRuntime;
  }
};

// A function-local static, built on first use, so a backend is always in place before any loader
// call. It is returned by reference so that SetRuntimeBackend can replace it.
std::shared_ptr<RuntimeBackend>& Backend() {
  static std::shared_ptr<RuntimeBackend> backend = std::make_shared<NoRuntime>();
  return backend;
}

}  // namespace

LoaderOptions ReadLoaderOptions(ICoreWebView2EnvironmentOptions* options) {
  LoaderOptions read;
  // With null options the caller gets default-constructed LoaderOptions.
  if (!options) return read;
  read.additionalBrowserArguments =
      ReadString(options, &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments);
  read.language = ReadString(options, &ICoreWebView2EnvironmentOptions::get_Language);
  read.targetCompatibleBrowserVersion =
      ReadString(options, &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion);
  // The result is ignored; if the getter fails, the field keeps its default.
  options->get_AllowSingleSignOnUsingOSPrimaryAccount(&read.allowSingleSignOnUsingOSPrimaryAccount);
  ComPtr<ICoreWebView2EnvironmentOptions7> options7;
  // Release channels and search kind are read only when the options object answers for
  // ICoreWebView2EnvironmentOptions7; otherwise they keep their defaults.
  if (SUCCEEDED(options->QueryInterface(IID_PPV_ARGS(&options7))) && options7) {
    options7->get_ReleaseChannels(&read.releaseChannels);
    options7->get_ChannelSearchKind(&read.channelSearchKind);
  }
  return read;
}

void SetRuntimeBackend(std::shared_ptr<RuntimeBackend> backend) {
  // A null backend puts NoRuntime back, so Backend() never holds null.
  Backend() = backend ? std::move(backend) : std::make_shared<NoRuntime>();
}

bool RuntimeOffersReleaseChannelOptions() { return Backend()->OffersReleaseChannelOptions(); }

}  // namespace platform::webview2

// --- Loader functions ------------------------------------------------------------------

HRESULT CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  using namespace platform::webview2;
  // A missing handler is refused before the backend runs. The ComPtr takes its own reference, so
  // the backend may keep the handler past this return.
  if (!environmentCreatedHandler) return E_POINTER;
  return Backend()->CreateEnvironment(
      FromWide(browserExecutableFolder), FromWide(userDataFolder),
      ReadLoaderOptions(environmentOptions),
      ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          environmentCreatedHandler));
}

HRESULT GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR browserExecutableFolder, ICoreWebView2EnvironmentOptions* environmentOptions,
    LPWSTR* versionInfo) {
  using namespace platform::webview2;
  if (!versionInfo) return E_POINTER;
  *versionInfo = nullptr;
  std::u16string version;
  HRESULT result = Backend()->GetVersion(FromWide(browserExecutableFolder),
                                         ReadLoaderOptions(environmentOptions), &version);
  if (FAILED(result)) return result;
  // The version is copied out only on success; a failing backend's HRESULT is returned unchanged.
  return CopyOut(version, versionInfo);
}
