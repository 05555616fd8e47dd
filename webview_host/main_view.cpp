#include "webview_host/main_view.h"

#include <string>

#include "corventa/settings.h"
#include "platform/windows_api.h"
#include "webview_host/downloads.h"
#include "webview_host/navigation_events.h"
#include "webview_host/popups.h"
#include "webview_host/web_view_host.h"

namespace corventa {

namespace {

// The address a web view shows; none (or a failed read) is the empty string.
std::u16string ReadSource(ICoreWebView2* webView) {
  std::u16string text;
  if (!webView) return text;
  LPWSTR source = nullptr;
  if (SUCCEEDED(webView->get_Source(&source)) && source) text = AsUtf16(source);
  CoTaskMemFree(source);
  return text;
}

void SetVisible(const std::shared_ptr<View>& view, bool visible) {
  if (view && view->controller) view->controller->put_IsVisible(visible ? TRUE : FALSE);
}

// Drops `view` from the session if it is still the main view.
void ForgetMainView(State& state, const std::shared_ptr<View>& view) {
  if (state.mainView == view) state.mainView.reset();
}

}  // namespace

void CreateMainView(const std::shared_ptr<State>& state) {
  auto view = std::make_shared<View>();
  view->window = state->topWindow;
  view->kind = ViewKind::Main;
  view->state = state;
  state->mainView = view;

  if (!state->environment) {
    ForgetMainView(*state, view);
    state->SetPhase(bridge::kPhaseFailed);
    return;
  }

  std::weak_ptr<State> weak = state;
  // The handler keeps the View alive until the controller arrives.
  auto handler = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [weak, view](HRESULT result, ICoreWebView2Controller* controller) {
        return OnMainControllerCreated(weak, view, result, controller);
      });
  // A copy: the call must not depend on the State's field staying put.
  ComPtr<ICoreWebView2Environment> environment = state->environment;
  if (FAILED(environment->CreateCoreWebView2Controller(state->viewWindow, handler.Get()))) {
    // A main view without a web view means "controller on its way" to
    // InitializeSession, so a failed one must not stay behind.
    ForgetMainView(*state, view);
    state->SetPhase(bridge::kPhaseFailed);
  }
}

HRESULT OnMainControllerCreated(const std::weak_ptr<State>& weakState,
                                const std::shared_ptr<View>& view, HRESULT result,
                                ICoreWebView2Controller* controller) {
  std::shared_ptr<State> state = weakState.lock();
  if (!state || !state->alive || state->mainView != view) {
    // Nobody will ever show or close this browser: the session ended, or a
    // rebuild replaced this view while its controller was being made.
    if (controller) controller->Close();
    return S_OK;
  }
  if (FAILED(result) || !controller) {
    if (controller) controller->Close();
    ForgetMainView(*state, view);
    state->SetPhase(bridge::kPhaseFailed);
    return S_OK;
  }

  view->controller = controller;
  if (!SetUpView(view)) {
    // A runtime that cannot give every interface and event the host needs
    // counts as a missing runtime.
    controller->Close();
    ForgetMainView(*state, view);
    state->SetPhase(bridge::kPhaseRuntimeMissing);
    return S_OK;
  }
  ComPtr<ICoreWebView2> webView = view->webView;
  webView->Navigate(AsWide(AppOriginUrl));
  return S_OK;
}

bool SetUpView(const std::shared_ptr<View>& view) {
  if (!view || !view->controller) return false;
  // Layout and the handlers need the session the view belongs to.
  std::shared_ptr<State> state = view->state.lock();
  if (!state) return false;

  ComPtr<ICoreWebView2Controller> controller = view->controller;
  view->webView = nullptr;
  if (FAILED(controller->get_CoreWebView2(&view->webView)) || !view->webView) return false;
  ComPtr<ICoreWebView2> webView = view->webView;

  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(webView->get_Settings(&settings)) || !settings) return false;
  // The page gets no channel into the host, no developer tools and none of
  // the browser's own chrome. Results are ignored: each is a hardening step,
  // not something the application needs.
  settings->put_IsWebMessageEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);

  if (ComPtr<ICoreWebView2Controller2> controller2 =
          controller.try_query<ICoreWebView2Controller2>()) {
    controller2->put_DefaultBackgroundColor(BackgroundColor);
  }
  controller->put_IsVisible(FALSE);
  LayoutWebView(*state, view.get());

  std::weak_ptr<State> weakState = state;
  std::weak_ptr<View> weakView = view;
  EventRegistrationToken token{};

  const bool navigationStarting = SUCCEEDED(webView->add_NavigationStarting(
      Callback<ICoreWebView2NavigationStartingEventHandler>(
          [weakState, weakView](ICoreWebView2* sender,
                                ICoreWebView2NavigationStartingEventArgs* args) {
            return OnNavigationStarting(weakState, weakView, sender, args);
          })
          .Get(),
      &token));
  // The frame rule holds whatever the state of the host, so it needs no
  // reference to it.
  const bool frameNavigationStarting = SUCCEEDED(webView->add_FrameNavigationStarting(
      Callback<ICoreWebView2NavigationStartingEventHandler>(
          [](ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) {
            return OnFrameNavigationStarting(sender, args);
          })
          .Get(),
      &token));
  webView->add_NavigationCompleted(
      Callback<ICoreWebView2NavigationCompletedEventHandler>(
          [weakState, weakView](ICoreWebView2* sender,
                                ICoreWebView2NavigationCompletedEventArgs* args) {
            return OnNavigationCompleted(weakState, weakView, sender, args);
          })
          .Get(),
      &token);
  webView->add_HistoryChanged(
      Callback<ICoreWebView2HistoryChangedEventHandler>([weakState](ICoreWebView2* sender,
                                                                    IUnknown* args) {
        return OnHistoryChanged(weakState, sender, args);
      }).Get(),
      &token);
  const bool newWindowRequested = SUCCEEDED(webView->add_NewWindowRequested(
      Callback<ICoreWebView2NewWindowRequestedEventHandler>(
          [weakState, weakView](ICoreWebView2* sender,
                                ICoreWebView2NewWindowRequestedEventArgs* args) {
            return OnNewWindowRequested(weakState, weakView, sender, args);
          })
          .Get(),
      &token));
  webView->add_WindowCloseRequested(
      Callback<ICoreWebView2WindowCloseRequestedEventHandler>([weakState, weakView](
                                                                  ICoreWebView2* sender,
                                                                  IUnknown* args) {
        return OnWindowCloseRequested(weakState, weakView, sender, args);
      }).Get(),
      &token);
  const bool permissionRequested = SUCCEEDED(webView->add_PermissionRequested(
      Callback<ICoreWebView2PermissionRequestedEventHandler>(
          [](ICoreWebView2* sender, ICoreWebView2PermissionRequestedEventArgs* args) {
            return OnPermissionRequested(sender, args);
          })
          .Get(),
      &token));
  webView->add_ProcessFailed(
      Callback<ICoreWebView2ProcessFailedEventHandler>(
          [weakState](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
            return OnProcessFailed(weakState, sender, args);
          })
          .Get(),
      &token);

  // Without downloads under the host's control the runtime would save files
  // from anywhere: such a runtime cannot host the application.
  ComPtr<ICoreWebView2_4> webView4 = webView.try_query<ICoreWebView2_4>();
  if (!webView4) return false;
  const bool downloadStarting = SUCCEEDED(webView4->add_DownloadStarting(
      Callback<ICoreWebView2DownloadStartingEventHandler>(
          [weakState, weakView](ICoreWebView2* sender,
                                ICoreWebView2DownloadStartingEventArgs* args) {
            return OnDownloadStarting(weakState, weakView, sender, args);
          })
          .Get(),
      &token));

  controller->add_AcceleratorKeyPressed(
      Callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [weakState](ICoreWebView2Controller* sender,
                      ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            return OnAcceleratorKeyPressed(weakState, sender, args);
          })
          .Get(),
      &token);

  // The policy's and the pop-up and download handlers are what keep pages in
  // bounds; the others only keep the UI current.
  return navigationStarting && frameNavigationStarting && newWindowRequested &&
         permissionRequested && downloadStarting;
}

HRESULT OnNavigationStarting(const std::weak_ptr<State>& weakState,
                             const std::weak_ptr<View>& weakView, ICoreWebView2* /*sender*/,
                             ICoreWebView2NavigationStartingEventArgs* args) {
  const std::optional<NavigationDecision> decision =
      ApplyNavigationPolicy(weakState, weakView, args);
  if (!decision) return S_OK;  // host gone: the navigation was cancelled

  std::shared_ptr<State> state = weakState.lock();
  std::shared_ptr<View> view = weakView.lock();
  if (!state || !view || !state->alive) return S_OK;
  if (view->kind == ViewKind::Main) FollowMainNavigationDecision(*state, *decision);
  return S_OK;
}

void FollowMainNavigationDecision(State& state, NavigationDecision decision) {
  std::shared_ptr<View> main = state.mainView;
  if (decision == NavigationDecision::Allow) {
    SetVisible(main, false);
    state.SetPhase(bridge::kPhaseLoading);
    return;
  }
  // A refused navigation leaves the page where it was; it only matters when
  // it ended a load the UI is waiting on. The phase then says what the view
  // holds now: having shown the application once does not make a blank or an
  // error page "ready".
  if (state.phase != bridge::kPhaseLoading) return;
  const ViewPage page = main ? main->page : ViewPage::None;
  SetVisible(main, page == ViewPage::Application);
  switch (page) {
    case ViewPage::Application:
      state.SetPhase(bridge::kPhaseReady);
      break;
    case ViewPage::Error:
      state.SetPhase(bridge::kPhaseOffline);
      break;
    case ViewPage::None:
      state.SetPhase(bridge::kPhaseFailed);
      break;
  }
}

HRESULT OnNavigationCompleted(const std::weak_ptr<State>& weakState,
                              const std::weak_ptr<View>& weakView, ICoreWebView2* sender,
                              ICoreWebView2NavigationCompletedEventArgs* args) {
  std::shared_ptr<State> state = weakState.lock();
  std::shared_ptr<View> view = weakView.lock();
  if (!state || !view || !state->alive || !args) return S_OK;

  BOOL success = FALSE;
  if (FAILED(args->get_IsSuccess(&success))) success = FALSE;
  int httpStatus = 0;
  ComPtr<ICoreWebView2NavigationCompletedEventArgs> completed = args;
  if (auto args2 = completed.try_query<ICoreWebView2NavigationCompletedEventArgs2>()) {
    if (FAILED(args2->get_HttpStatusCode(&httpStatus))) httpStatus = 0;
  }

  if (view->kind != ViewKind::Main) {
    // A pop-up is shown once its first page is in, whatever it says.
    SetVisible(view, true);
    if (view->window) ShowWindow(view->window, SW_SHOW);
    return S_OK;
  }

  ICoreWebView2* webView = view->webView ? view->webView.Get() : sender;
  const bool good = success && httpStatus < 400 && IsAppOriginUrl(ReadSource(webView));
  if (good) {
    view->page = ViewPage::Application;
    SetVisible(view, true);
    state->SetPhase(bridge::kPhaseReady);
    return S_OK;
  }

  COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->get_WebErrorStatus(&error))) error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  // A navigation superseded by a newer one: the newer one reports.
  if (error == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return S_OK;
  view->page = ViewPage::Error;
  SetVisible(view, false);
  state->SetPhase(bridge::kPhaseOffline);
  return S_OK;
}

HRESULT OnHistoryChanged(const std::weak_ptr<State>& weakState, ICoreWebView2* /*sender*/,
                         IUnknown* /*args*/) {
  std::shared_ptr<State> state = weakState.lock();
  // Same phase, fresh back/forward flags of the main view.
  if (state) state->SetPhase(state->phase);
  return S_OK;
}

HRESULT OnProcessFailed(const std::weak_ptr<State>& weakState, ICoreWebView2* /*sender*/,
                        ICoreWebView2ProcessFailedEventArgs* /*args*/) {
  std::shared_ptr<State> state = weakState.lock();
  if (!state || !state->alive) return S_OK;
  // Whatever process failed, in whichever view: nothing restarts on its own,
  // the UI offers Retry ("reload" rebuilds from "failed"). The main view's
  // page no longer counts as shown, even when another view's process failed:
  // only a new completion says what it holds.
  if (state->mainView) state->mainView->page = ViewPage::None;
  SetVisible(state->mainView, false);
  state->SetPhase(bridge::kPhaseFailed);
  return S_OK;
}

HRESULT OnAcceleratorKeyPressed(const std::weak_ptr<State>& weakState,
                                ICoreWebView2Controller* /*sender*/,
                                ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
  std::shared_ptr<State> state = weakState.lock();
  if (!state || !state->mainView || !state->mainView->webView || !args) return S_OK;

  COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
  if (FAILED(args->get_KeyEventKind(&kind))) return S_OK;
  if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN &&
      kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) {
    return S_OK;
  }
  UINT key = 0;
  if (FAILED(args->get_VirtualKey(&key))) return S_OK;
  const bool altDown = GetKeyState(VK_MENU) < 0;
  if (!altDown || (key != static_cast<UINT>(VK_LEFT) && key != static_cast<UINT>(VK_RIGHT))) {
    return S_OK;
  }

  args->put_Handled(TRUE);
  // Navigating from inside the key event would re-enter the browser; the
  // move runs from the task queue. It always acts on the main view, also for
  // a key pressed in a pop-up, and does not ask whether history exists.
  state->PostTask([state, key] {
    if (!state->mainView || !state->mainView->webView) return;
    ComPtr<ICoreWebView2> webView = state->mainView->webView;
    if (key == static_cast<UINT>(VK_LEFT)) {
      webView->GoBack();
    } else {
      webView->GoForward();
    }
  });
  return S_OK;
}

}  // namespace corventa
