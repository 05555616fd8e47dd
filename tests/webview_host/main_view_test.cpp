// The main web view's set-up and events beyond the transition table: what
// SetUpView applies, the accelerator keys, events from a second (pop-up) view,
// and the handlers of the navigation policy wired in.
#include "webview_host/main_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_test_support.h"

namespace corventa {

namespace {

using browser_test::AppUrl;
using browser_test::CountingWebView;
using browser_test::CountMainViewMoves;
using browser_test::HostSession;
using browser_test::MakeWindow;
using browser_test::Pump;
namespace wv = platform::webview2;

constexpr platform::Microseconds kSecond = 1000000;
const std::u16string kSignIn = std::u16string(u"https://") + SignInHost + u"/signin";

bool SameColor(const COREWEBVIEW2_COLOR& a, const COREWEBVIEW2_COLOR& b) {
  return a.A == b.A && a.R == b.R && a.G == b.G && a.B == b.B;
}

// A second view in the session's environment, set up like a pop-up: its own
// window owned by the host window. `listed` puts it in State.popups.
std::shared_ptr<View> AddPopupView(HostSession& s, bool listed) {
  std::shared_ptr<State> state = s.state();
  auto view = std::make_shared<View>();
  view->window =
      MakeWindow(u"BrowserTestPopup", DefWindowProcW, WS_OVERLAPPEDWINDOW, s.top, 500, 600);
  view->kind = ViewKind::SignInPopup;
  view->state = state;
  HRESULT hr = state->environment->CreateCoreWebView2Controller(
      view->window, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                        [view](HRESULT result, ICoreWebView2Controller* controller) {
                          if (SUCCEEDED(result)) view->controller = controller;
                          return S_OK;
                        })
                        .Get());
  EXPECT_TRUE(SUCCEEDED(hr));
  Pump();
  EXPECT_TRUE(SetUpView(view));
  if (listed) state->popups.push_back(view);
  return view;
}

TEST(SetUpViewTest, AppliesSettingsBackgroundInvisibilityAndLayout) {
  HostSession session;
  wv::SetAnswer(AppOriginUrl, wv::UrlAnswer::Page().WithDelay(kSecond));
  session.Call("initialize");
  Pump();  // set up, the first navigation waiting for the network

  const wv::WebViewId id = session.MainId();
  ASSERT_NE(id, wv::kNoWebView);
  const wv::SettingsValues settings = wv::GetJournal().settings.at(id);
  EXPECT_FALSE(settings.isWebMessageEnabled);
  EXPECT_FALSE(settings.areHostObjectsAllowed);
  EXPECT_FALSE(settings.areDevToolsEnabled);
  EXPECT_FALSE(settings.isStatusBarEnabled);
  EXPECT_FALSE(settings.areDefaultContextMenusEnabled);
  // Everything else stays at the runtime's defaults.
  EXPECT_TRUE(settings.isScriptEnabled);
  EXPECT_TRUE(settings.areDefaultScriptDialogsEnabled);
  EXPECT_TRUE(settings.isZoomControlEnabled);
  EXPECT_TRUE(settings.isBuiltInErrorPageEnabled);

  const wv::ControllerRecord* controller = session.MainController();
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->parent, session.view);
  EXPECT_FALSE(controller->visible);
  ASSERT_TRUE(controller->defaultBackgroundColor.has_value());
  EXPECT_TRUE(
      SameColor(*controller->defaultBackgroundColor, COREWEBVIEW2_COLOR{255, 244, 248, 250}));
  // The toolkit view is 1424 x 861 at 96 DPI; the browser starts below the band.
  EXPECT_EQ(controller->bounds, (RECT{0, 64, 1424, 861}));
  EXPECT_GE(controller->parentPositionNotifications, 1);

  platform::Machine::AdvanceClock(kSecond);
  Pump();
  EXPECT_EQ(session.Phases().back(), bridge::kPhaseReady);
  EXPECT_TRUE(session.MainController()->visible);
}

TEST(SetUpViewTest, WithoutController2TheBackgroundIsLeftAndSetUpGoesOn) {
  HostSession session;
  wv::WithholdInterface(wv::OptionalInterface::Controller2);
  session.StartToReady();
  EXPECT_FALSE(session.MainController()->defaultBackgroundColor.has_value());
}

TEST(SetUpViewTest, FailsWithoutAUsableController) {
  HostSession session;
  session.StartToReady();
  std::shared_ptr<State> state = session.state();

  auto noController = std::make_shared<View>();
  noController->state = state;
  EXPECT_FALSE(SetUpView(noController));

  auto closed = std::make_shared<View>();
  closed->state = state;
  closed->window = session.top;
  closed->controller = state->mainView->controller;
  closed->controller->Close();
  EXPECT_FALSE(SetUpView(closed));
  EXPECT_FALSE(closed->webView);

  auto orphan = std::make_shared<View>();  // its session is gone
  orphan->controller = state->mainView->controller;
  EXPECT_FALSE(SetUpView(orphan));
}

// The handlers that keep pages in bounds are not optional: a runtime that
// refuses one of them cannot host the application, and its view is closed
// before it loads anything. The others only keep the UI current.
TEST(SetUpViewTest, ARefusedRequiredHandlerMeansNoRuntimeAndNothingLoads) {
  struct Case {
    const char* event;
    bool required;
  };
  const Case cases[] = {
      {"NavigationStarting", true},    {"FrameNavigationStarting", true},
      {"NewWindowRequested", true},    {"PermissionRequested", true},
      {"DownloadStarting", true},      {"NavigationCompleted", false},
      {"HistoryChanged", false},       {"ProcessFailed", false},
      {"WindowCloseRequested", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    HostSession session;
    wv::FailHandlerRegistration(c.event);
    EXPECT_EQ(session.Call("initialize"), "success");
    Pump();
    const std::vector<std::string> phases = session.Phases();
    ASSERT_FALSE(phases.empty());
    ASSERT_EQ(wv::GetJournal().controllers.size(), 1u);
    const wv::ControllerRecord& controller = wv::GetJournal().controllers[0];
    if (c.required) {
      EXPECT_EQ(phases.back(), bridge::kPhaseRuntimeMissing);
      EXPECT_TRUE(controller.closed);
      EXPECT_EQ(session.state()->mainView, nullptr);
      EXPECT_TRUE(wv::GetJournal().navigations.empty());
    } else {
      EXPECT_NE(phases.back(), bridge::kPhaseRuntimeMissing);
      EXPECT_FALSE(controller.closed);
      EXPECT_FALSE(wv::GetJournal().navigations.empty());
    }
  }
}

// Alt + Left and Alt + Right move the main view from the task queue, never
// inside the key event, and without asking whether the move is possible.
TEST(AcceleratorKeyTest, AltArrowsMoveTheMainViewLater) {
  struct Case {
    const char* name;
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    UINT key;
    bool alt;
    bool handled;
    int back;
    int forward;
  };
  const Case cases[] = {
      {"Alt+Left, no history", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_LEFT, true, true, 1,
       0},
      {"Alt+Right, key down", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_RIGHT, true, true, 0, 1},
      {"Left without Alt", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_LEFT, false, false, 0, 0},
      {"Alt+Left released", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, VK_LEFT, true, false, 0, 0},
      {"Alt+Up", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_UP, true, false, 0, 0},
      {"Alt+Backspace", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_BACK, true, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSession session;
    session.StartToReady();
    std::shared_ptr<State> state = session.state();
    const wv::WebViewId id = session.MainId();
    ComPtr<CountingWebView> counting = CountMainViewMoves(state);

    // Runs after the host's handler, inside the same key event.
    int movesInsideEvent = -1;
    EventRegistrationToken token{};
    state->mainView->controller->add_AcceleratorKeyPressed(
        Callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            [&](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs*) {
              movesInsideEvent = counting->goBackCalls + counting->goForwardCalls;
              return S_OK;
            })
            .Get(),
        &token);

    platform::Machine::SetKeyDown(VK_MENU, c.alt);
    wv::Outcome outcome = wv::PressKey(id, c.kind, c.key);
    Pump();
    EXPECT_TRUE(outcome->delivered);
    EXPECT_EQ(outcome->handled, c.handled);
    EXPECT_EQ(movesInsideEvent, 0);
    EXPECT_EQ(counting->goBackCalls, c.back);
    EXPECT_EQ(counting->goForwardCalls, c.forward);
    EXPECT_EQ(wv::GetJournal().keysLeftToBrowser.size(), c.handled ? 0u : 1u);
  }
}

TEST(AcceleratorKeyTest, AltLeftInAPopupMovesTheMainViewBack) {
  HostSession session;
  session.StartToReady();
  wv::PageNavigate(session.MainId(), AppUrl(u"page2"), wv::Initiator::User);
  Pump();
  std::shared_ptr<View> popup = AddPopupView(session, true);
  const wv::WebViewId popupId = wv::WebViewOf(popup->webView.Get());
  wv::PageNavigate(popupId, kSignIn, wv::Initiator::Script);
  Pump();

  platform::Machine::SetKeyDown(VK_MENU, true);
  wv::Outcome outcome = wv::PressKey(popupId, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_LEFT);
  Pump();
  EXPECT_TRUE(outcome->handled);
  EXPECT_EQ(wv::HistoryOf(session.MainId()).current, 0);
  EXPECT_EQ(wv::HistoryOf(popupId).entries, std::vector<std::u16string>{kSignIn});
  EXPECT_EQ(session.Phases().back(), bridge::kPhaseReady);
}

// A pop-up never moves the phase, except through its history (a fresh report
// with the main view's flags) and its process failures.
TEST(PopupEventsTest, HistoryAndProcessFailureOfAPopupReachTheSession) {
  HostSession session;
  session.StartToReady();
  wv::PageNavigate(session.MainId(), AppUrl(u"page2"), wv::Initiator::User);
  Pump();
  std::shared_ptr<View> popup = AddPopupView(session, true);
  const wv::WebViewId popupId = wv::WebViewOf(popup->webView.Get());
  ASSERT_FALSE(IsWindowVisible(popup->window));
  session.ui.ClearLog();

  wv::PageNavigate(popupId, kSignIn, wv::Initiator::User);
  Pump();
  // The pop-up's first history entry re-sends "ready" with the main view's
  // flags (it can go back, the pop-up cannot).
  EXPECT_EQ(session.Log(), std::vector<std::string>{"state ready 10"});
  EXPECT_TRUE(IsWindowVisible(popup->window));
  EXPECT_TRUE(session.ControllerOf(popupId)->visible);
  EXPECT_TRUE(session.MainController()->visible);

  wv::FailProcess(popupId, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  Pump();
  EXPECT_EQ(session.Phases().back(), bridge::kPhaseFailed);
  EXPECT_FALSE(session.MainController()->visible);
}

TEST(NavigationStartingTest, CancelledOnceTheHostHasShutDown) {
  HostSession session;
  session.StartToReady();
  // Not listed, so Shutdown leaves its browser open.
  std::shared_ptr<View> popup = AddPopupView(session, false);
  const wv::WebViewId popupId = wv::WebViewOf(popup->webView.Get());
  session.state()->Shutdown();

  wv::PageNavigate(popupId, AppOriginUrl, wv::Initiator::User);
  Pump();
  ASSERT_EQ(wv::GetJournal().navigations.back().webView, popupId);
  EXPECT_EQ(wv::GetJournal().navigations.back().result, wv::NavigationResult::Cancelled);
  popup->controller->Close();
}

// The policy's frame and permission rules are wired into every view.
TEST(SetUpViewTest, FrameAndPermissionRulesApplyToTheMainView) {
  HostSession session;
  session.StartToReady();
  const wv::WebViewId id = session.MainId();

  wv::Outcome foreignFrame = wv::FrameNavigate(id, u"https://ads.example/frame");
  wv::Outcome signInFrame = wv::FrameNavigate(id, kSignIn);
  wv::Outcome foreignCamera =
      wv::RequestPermission(id, COREWEBVIEW2_PERMISSION_KIND_CAMERA, u"https://ads.example/");
  wv::Outcome appCamera = wv::RequestPermission(id, COREWEBVIEW2_PERMISSION_KIND_CAMERA);
  Pump();
  EXPECT_TRUE(foreignFrame->cancelled);
  EXPECT_FALSE(signInFrame->cancelled);
  EXPECT_EQ(foreignCamera->permissionState, COREWEBVIEW2_PERMISSION_STATE_DENY);
  EXPECT_EQ(appCamera->permissionState, COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
  EXPECT_TRUE(appCamera->delivered);
}

}  // namespace

}  // namespace corventa
