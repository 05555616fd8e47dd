// The loader's seam: which runtime answers the loader functions.
//
// The loader reads the environment options and hands a plain copy of them to
// the installed runtime. Until one is installed the loader reports the
// runtime missing, as on a machine without it. The composition root installs
// the browser engine; tests and the simulator install the simulated runtime
// (ResetRuntime). Tests, tools and composition roots only.
#pragma once

#include <memory>
#include <string>

#include "platform/webview2/webview2.h"

namespace platform::webview2 {

// The options as the loader read them from an options object.
struct LoaderOptions {
  std::u16string additionalBrowserArguments;
  std::u16string language;
  std::u16string targetCompatibleBrowserVersion;
  BOOL allowSingleSignOnUsingOSPrimaryAccount = FALSE;
  COREWEBVIEW2_RELEASE_CHANNELS releaseChannels =
      COREWEBVIEW2_RELEASE_CHANNELS_STABLE | COREWEBVIEW2_RELEASE_CHANNELS_BETA |
      COREWEBVIEW2_RELEASE_CHANNELS_DEV | COREWEBVIEW2_RELEASE_CHANNELS_CANARY;
  COREWEBVIEW2_CHANNEL_SEARCH_KIND channelSearchKind = COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE;
};

// What the loader functions return when no runtime is installed.
inline constexpr HRESULT kNoRuntime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

// Reads an options object; null gives the defaults. Options without the
// release-channel interface allow every channel.
LoaderOptions ReadLoaderOptions(ICoreWebView2EnvironmentOptions* options);

class RuntimeBackend {
 public:
  virtual ~RuntimeBackend() = default;
  // The version the options would pick, or an error (no runtime).
  virtual HRESULT GetVersion(const std::u16string& browserExecutableFolder,
                             const LoaderOptions& options, std::u16string* version) = 0;
  // Same contract as CreateCoreWebView2EnvironmentWithOptions; arguments are
  // already checked for null.
  virtual HRESULT CreateEnvironment(
      const std::u16string& browserExecutableFolder, const std::u16string& userDataFolder,
      const LoaderOptions& options,
      ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler) = 0;
  // Whether the options object offers ICoreWebView2EnvironmentOptions7 (the
  // release channels): an older runtime's SDK does not.
  virtual bool OffersReleaseChannelOptions() { return true; }
};

// Null uninstalls: the loader reports no runtime again.
void SetRuntimeBackend(std::shared_ptr<RuntimeBackend> backend);

// Asked by the options object.
bool RuntimeOffersReleaseChannelOptions();

}  // namespace platform::webview2
