#include "webview_host/session_environment.h"

#include "corventa/settings.h"
#include "platform/windows_api.h"
#include "webview_host/main_view.h"

namespace corventa {

namespace {

// Set and non-empty: asked for its size, a variable reports its length plus
// the terminator, so an empty one reports 1 and an unset one 0.
bool IsOverrideSet(const char16_t* name) {
  return GetEnvironmentVariableW(AsWide(name), nullptr, 0) > 1;
}

}  // namespace

std::u16string ResolveDataRoot() {
  PWSTR localAppData = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData);
  if (FAILED(found) || !localAppData) {
    CoTaskMemFree(localAppData);
    return {};
  }
  std::u16string root = std::u16string(AsUtf16(localAppData)) + u"\\Corventa";
  CoTaskMemFree(localAppData);

  const int created = SHCreateDirectoryExW(nullptr, AsWide(root.c_str()), nullptr);
  if (created == static_cast<int>(ERROR_SUCCESS) ||
      created == static_cast<int>(ERROR_FILE_EXISTS) ||
      created == static_cast<int>(ERROR_ALREADY_EXISTS)) {
    return root;
  }
  return {};
}

void InitializeSession(const std::shared_ptr<State>& state) {
  if (!state || !state->alive || state->environmentPending) return;

  if (std::shared_ptr<View> main = state->mainView) {
    if (ComPtr<ICoreWebView2> webView = main->webView) {
      // The navigation events move the phase from here. A view that refuses
      // at once (its browser process has gone) raises none: say "failed", so
      // the UI offers Retry, which rebuilds the browser.
      if (FAILED(webView->Navigate(AsWide(AppOriginUrl)))) state->SetPhase(bridge::kPhaseFailed);
      return;
    }
    // The environment has arrived and the main controller is on its way
    // (failed creations clear mainView, so a main view without a web view is
    // one still being built). A second start now would create a second
    // environment and main view and leak the first browser: the call is
    // ignored, and the start under way reports its own outcome.
    return;
  }

  state->dataRoot = ResolveDataRoot();
  if (state->dataRoot.empty()) {
    state->SetPhase(bridge::kPhaseFailed);
    return;
  }

  for (const char16_t* name : OverrideVariables) {
    if (IsOverrideSet(name)) {
      state->SetPhase(bridge::kPhaseFailed);
      return;
    }
  }

  // A fresh options object for every start, left at its defaults except for
  // the release channels: a preview-channel Edge must not count as a runtime.
  // The same object serves the probe and the creation.
  ComPtr<ICoreWebView2EnvironmentOptions> options = Make<CoreWebView2EnvironmentOptions>();
  ComPtr<ICoreWebView2EnvironmentOptions7> channels;
  if (!options || FAILED(options.As(&channels)) || !channels ||
      FAILED(channels->put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS_STABLE))) {
    state->SetPhase(bridge::kPhaseRuntimeMissing);
    return;
  }

  LPWSTR version = nullptr;
  const HRESULT probed =
      GetAvailableCoreWebView2BrowserVersionStringWithOptions(nullptr, options.Get(), &version);
  state->runtimeFound = SUCCEEDED(probed) && version && version[0] != u'\0';
  CoTaskMemFree(version);
  if (!state->runtimeFound) {
    state->SetPhase(bridge::kPhaseRuntimeMissing);
    return;
  }

  state->environmentPending = true;
  state->SetPhase(bridge::kPhaseLoading);

  std::weak_ptr<State> weak = state;
  auto handler = Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [weak](HRESULT result, ICoreWebView2Environment* environment) {
        return OnEnvironmentCreated(weak, result, environment);
      });
  const std::u16string userDataFolder = state->dataRoot + u"\\WebView2";
  const HRESULT started = CreateCoreWebView2EnvironmentWithOptions(nullptr, AsWide(userDataFolder.c_str()),
                                                                   options.Get(), handler.Get());
  if (FAILED(started)) {
    state->environmentPending = false;
    state->SetPhase(bridge::kPhaseFailed);
  }
}

HRESULT OnEnvironmentCreated(const std::weak_ptr<State>& weakState, HRESULT result,
                             ICoreWebView2Environment* environment) {
  std::shared_ptr<State> state = weakState.lock();
  if (!state || !state->alive) return S_OK;

  state->environmentPending = false;
  // The failure code is not looked at: a runtime that is installed but does
  // not start is a failure, not a missing runtime.
  if (FAILED(result) || !environment) {
    state->SetPhase(bridge::kPhaseFailed);
    return S_OK;
  }
  state->environment = environment;
  CreateMainView(state);
  return S_OK;
}

}  // namespace corventa
