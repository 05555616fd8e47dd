// The loader on Windows. This build carries no browser runtime and looks for
// none: it answers as the loader does on a machine where the WebView2
// Runtime is not installed, so the program offers to install it. The
// simulated runtime is never part of a Windows program.
#include "platform/webview2/webview2.h"
#include "platform/webview2/webview2_loader.h"

namespace platform::webview2 {
namespace {

// What the loader answers when no runtime is installed.
constexpr HRESULT kNoRuntime = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

}  // namespace

// The options object is this build's own, with every interface it declares.
bool OffersReleaseChannelOptions() { return true; }

}  // namespace platform::webview2

HRESULT CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
  if (!environmentCreatedHandler) return E_POINTER;
  // A failure returned here: the handler is never called.
  return platform::webview2::kNoRuntime;
}

HRESULT GetAvailableCoreWebView2BrowserVersionStringWithOptions(
    PCWSTR, ICoreWebView2EnvironmentOptions*, LPWSTR* versionInfo) {
  if (!versionInfo) return E_POINTER;
  *versionInfo = nullptr;
  return platform::webview2::kNoRuntime;
}
