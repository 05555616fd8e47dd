// What the host does for each command from the UI. Every command runs to its
// end here (modal boxes included) before HandleBridgeCall replies success;
// outcomes reach the UI only as "state" reports, and through the host's own
// message boxes for the cache prompt and a failed hand-off to the browser.
#include "webview_host/bridge_commands.h"

#include <string>

#include "corventa/settings.h"
#include "platform/windows_api.h"
#include "webview_host/navigation_policy.h"
#include "webview_host/session_environment.h"

namespace corventa {

namespace {

constexpr char16_t kCaption[] = u"Corventa";

struct Texts {
  const char16_t* repairPrompt;
  const char16_t* launchFailure;
};

constexpr Texts kEnglish{
    u"Refresh the Corventa cache? Browser sign-in data will be preserved.",
    u"The browser could not be opened.",
};
constexpr Texts kFrench{
    u"Actualiser le cache de Corventa ? Les données de connexion du navigateur seront "
    u"conservées.",
    u"Le navigateur n'a pas pu être ouvert.",
};

// French when the primary language of the user's UI language is French,
// English otherwise. Asked at each use: the user may change it meanwhile.
const Texts& UserTexts() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH ? kFrench : kEnglish;
}

// The disk cache and cache storage only: cookies, site storage, history and
// the rest stay, and with them the user's sign-in.
constexpr COREWEBVIEW2_BROWSING_DATA_KINDS kRepairedKinds =
    COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE | COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE;
static_assert(kRepairedKinds == 0x110);

// The main view's web view, or null when there is none (yet).
ComPtr<ICoreWebView2> MainWebView(const State& state) {
  if (!state.mainView) return nullptr;
  return state.mainView->webView;
}

// The address `webView` shows; none (or a failed read) is the empty string.
std::u16string CurrentAddress(ICoreWebView2* webView) {
  LPWSTR source = nullptr;
  std::u16string current;
  if (SUCCEEDED(webView->get_Source(&source)) && source) current = AsUtf16(source);
  CoTaskMemFree(source);
  return current;
}

void ConfirmAndRepairCache(const std::shared_ptr<State>& state) {
  if (!MainWebView(*state)) return;

  const int answer =
      MessageBoxW(state->topWindow, AsWide(UserTexts().repairPrompt), AsWide(kCaption), MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES) return;

  // The box ran a nested loop: the view may have been rebuilt or the host
  // shut down meanwhile (Shutdown clears mainView).
  ComPtr<ICoreWebView2> webView = MainWebView(*state);
  if (!webView) return;

  // A runtime without profiles cannot clear selectively; it clears nothing.
  ComPtr<ICoreWebView2_13> webView13;
  if (FAILED(webView.As(&webView13)) || !webView13) return;
  ComPtr<ICoreWebView2Profile> profile;
  if (FAILED(webView13->get_Profile(&profile)) || !profile) return;
  ComPtr<ICoreWebView2Profile2> profile2;
  if (FAILED(profile.As(&profile2)) || !profile2) return;

  std::weak_ptr<State> weak = state;
  // The call's own result is not looked at: a clearing that does not start
  // simply never reloads.
  profile2->ClearBrowsingData(
      kRepairedKinds,
      Callback<ICoreWebView2ClearBrowsingDataCompletedHandler>([weak](HRESULT errorCode) {
        std::shared_ptr<State> current = weak.lock();
        if (FAILED(errorCode) || !current || !current->alive) return S_OK;
        if (ComPtr<ICoreWebView2> main = MainWebView(*current)) main->Reload();
        return S_OK;
      }).Get());
}

// Hands `target` to the default browser; a failure gets the host's message,
// modal, before the command is answered.
void OpenOrExplain(const State& state, const std::u16string& target) {
  if (OpenInDefaultBrowser(state.topWindow, target)) return;
  MessageBoxW(state.topWindow, AsWide(UserTexts().launchFailure), AsWide(kCaption), MB_OK | MB_ICONINFORMATION);
}

}  // namespace

void CommandInitialize(const std::shared_ptr<State>& state) {
  InitializeSession(state);
}

void CommandReload(const std::shared_ptr<State>& state) {
  // After a failure the browser is rebuilt from scratch: a new environment
  // and a new main view.
  if (state->phase == bridge::kPhaseFailed && state->mainView) {
    std::shared_ptr<View> failed = std::move(state->mainView);
    state->mainView.reset();
    if (failed->controller) failed->controller->Close();
    state->environment.Reset();
  }
  ComPtr<ICoreWebView2> webView = MainWebView(*state);
  if (!webView) {
    InitializeSession(state);
    return;
  }
  // Reloading is only worth it on a page of the application. Anywhere else
  // (a foreign page left by "offline", nothing loaded at all) the reload
  // would be refused by the policy or do nothing, and Retry with it: go back
  // to the application origin instead.
  if (IsAppOriginUrl(CurrentAddress(webView.Get()))) {
    webView->Reload();
  } else {
    webView->Navigate(AsWide(AppOriginUrl));
  }
}

void CommandRepairCache(const std::shared_ptr<State>& state) {
  ConfirmAndRepairCache(state);
}

// Back and forward do not ask whether history exists: the browser ignores a
// move it cannot make.
void CommandBack(const std::shared_ptr<State>& state) {
  if (ComPtr<ICoreWebView2> webView = MainWebView(*state)) webView->GoBack();
}

void CommandForward(const std::shared_ptr<State>& state) {
  if (ComPtr<ICoreWebView2> webView = MainWebView(*state)) webView->GoForward();
}

void CommandOpenInBrowser(const std::shared_ptr<State>& state) {
  std::u16string target = AppOriginUrl;
  if (ComPtr<ICoreWebView2> webView = MainWebView(*state)) {
    const std::u16string current = CurrentAddress(webView.Get());
    // Only a page of the application leaves the shell this way; a sign-in
    // page or anything foreign is replaced by the application origin.
    if (IsAppOriginUrl(current)) target = current;
  }
  OpenOrExplain(*state, target);
}

void CommandInstallRuntime(const std::shared_ptr<State>& state) {
  // Whether a runtime is installed or not, the download page is what the
  // user asked for.
  OpenOrExplain(*state, RuntimeDownloadUrl);
}

}  // namespace corventa
