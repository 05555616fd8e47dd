// Secure pop-ups: new-window requests and their decisions, opening within the
// limit of three, the pending state, every way a pop-up ends, and the window
// procedure.
#include "webview_host/popups.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "browser_test_support.h"

namespace corventa {

namespace {

using browser_test::AppUrl;
using browser_test::HostSession;
using browser_test::Pump;
namespace wv = platform::webview2;

const std::u16string kSignIn = std::u16string(u"https://") + SignInHost + u"/signin";
const std::u16string kSignIn2 = std::u16string(u"https://") + SignInHost + u"/challenge";
const std::u16string kBlob = std::u16string(AppBlobPrefix) + u"5f1c-42";

// A session showing the application, with helpers to look at pop-ups.
class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.StartToReady();
    main = session.MainId();
    ASSERT_NE(main, wv::kNoWebView);
  }

  std::shared_ptr<State> state() const { return session.state(); }
  size_t PopupCount() const { return state() ? state()->popups.size() : 0; }

  // Pop-up windows created so far (alive or not), oldest first.
  static std::vector<platform::CreatedWindowRecord> PopupWindowsCreated() {
    std::vector<platform::CreatedWindowRecord> found;
    for (const auto& record : platform::Machine::CreatedWindows()) {
      if (record.className == PopupWindowClassName) found.push_back(record);
    }
    return found;
  }
  static size_t LivePopupWindows() {
    size_t count = 0;
    for (const auto& window : platform::Machine::LiveWindows()) {
      if (window.className == PopupWindowClassName) ++count;
    }
    return count;
  }

  // window.open from `opener` and everything it leads to.
  wv::Outcome Open(wv::WebViewId opener, const std::u16string& uri,
                   wv::Initiator initiator = wv::Initiator::User) {
    wv::Outcome outcome = wv::OpenWindow(opener, uri, initiator);
    Pump();
    return outcome;
  }

  // Opens a sign-in pop-up from the main view and returns its web view.
  wv::WebViewId OpenSignInPopup() {
    wv::Outcome outcome = Open(main, kSignIn);
    EXPECT_TRUE(outcome->finished);
    EXPECT_NE(outcome->newWindow, wv::kNoWebView);
    return outcome->newWindow;
  }

  static HWND WindowOf(wv::WebViewId id) {
    const wv::ControllerRecord* record = HostSession::ControllerOf(id);
    return record ? record->parent : nullptr;
  }

  // Every deferral handed out so far was completed exactly once.
  static void ExpectDeferralsSettled() {
    EXPECT_TRUE(wv::PendingDeferrals().empty());
    EXPECT_EQ(wv::DoubleCompletedDeferrals(), 0);
    EXPECT_TRUE(wv::GetJournal().runtimeWindows.empty());
  }

  HostSession session;
  wv::WebViewId main = wv::kNoWebView;
};

TEST_F(PopupTest, ClassIsRegisteredAsTheSecurePopupClass) {
  WNDCLASSW wc{};
  ASSERT_TRUE(GetClassInfoW(GetModuleHandleW(nullptr), PopupWindowClassName, &wc));
  EXPECT_EQ(wc.style, 0u);
  EXPECT_EQ(wc.lpfnWndProc, &PopupWindowProc);
  EXPECT_EQ(wc.cbClsExtra, 0);
  EXPECT_EQ(wc.cbWndExtra, 0);
  EXPECT_EQ(wc.hIcon, nullptr);
  EXPECT_EQ(wc.hCursor, LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(wc.hbrBackground, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
  // Registering again (a second host window) fails harmlessly.
  EXPECT_FALSE(RegisterPopupWindowClass());
}

// A sign-in pop-up is created hidden, lives in `popups` while its controller
// is on its way, and is shown only once its web view has taken the request.
TEST_F(PopupTest, SignInPopupOpensHiddenAndShowsOnceItsWebViewIsReady) {
  // The page itself takes its time: the window shows when the web view is
  // ready, not when the page has loaded.
  wv::SetAnswer(kSignIn, wv::UrlAnswer::Page().WithDelay(1000000));
  wv::HoldControllerCreations(true);
  wv::Outcome outcome = Open(main, kSignIn);

  ASSERT_EQ(PopupWindowsCreated().size(), 1u);
  const platform::CreatedWindowRecord created = PopupWindowsCreated()[0];
  EXPECT_EQ(created.title, u"Corventa");
  EXPECT_EQ(created.exStyle, 0u);
  EXPECT_EQ(created.style, WS_OVERLAPPEDWINDOW);  // no WS_VISIBLE
  EXPECT_EQ(created.x, CW_USEDEFAULT);
  EXPECT_EQ(created.y, CW_USEDEFAULT);
  EXPECT_EQ(created.width, 1000);
  EXPECT_EQ(created.height, 780);
  EXPECT_EQ(created.parent, session.top);
  EXPECT_EQ(GetWindow(created.hwnd, GW_OWNER), session.top);
  EXPECT_EQ(created.menu, nullptr);
  EXPECT_EQ(created.param, nullptr);

  // Pending: listed, hidden, the request held open.
  ASSERT_EQ(PopupCount(), 1u);
  std::shared_ptr<View> popup = state()->popups[0];
  EXPECT_EQ(popup->window, created.hwnd);
  EXPECT_EQ(popup->kind, ViewKind::SignInPopup);
  EXPECT_EQ(popup->state.lock(), state());
  EXPECT_EQ(popup->controller, nullptr);
  EXPECT_EQ(GetWindowLongPtrW(created.hwnd, GWLP_USERDATA),
            reinterpret_cast<LONG_PTR>(popup.get()));
  EXPECT_FALSE(IsWindowVisible(created.hwnd));
  EXPECT_TRUE(outcome->deferred);
  EXPECT_FALSE(outcome->finished);
  ASSERT_EQ(wv::HeldControllerCreations(), std::vector<HWND>{created.hwnd});

  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(0));
  Pump();

  ASSERT_TRUE(outcome->finished);
  EXPECT_TRUE(outcome->handled);
  ASSERT_NE(outcome->newWindow, wv::kNoWebView);
  EXPECT_EQ(outcome->newWindow, wv::WebViewOf(popup->webView.Get()));
  EXPECT_EQ(WindowOf(outcome->newWindow), created.hwnd);
  EXPECT_TRUE(IsWindowVisible(created.hwnd));
  EXPECT_TRUE(HostSession::ControllerOf(outcome->newWindow)->visible);
  // The pop-up's web view fills the window's client area.
  RECT client{};
  GetClientRect(created.hwnd, &client);
  const RECT bounds = HostSession::ControllerOf(outcome->newWindow)->bounds;
  EXPECT_EQ(bounds.right - bounds.left, client.right);
  EXPECT_EQ(bounds.bottom - bounds.top, client.bottom);
  // The runtime loads the requested page into it.
  const wv::NavigationRecord& load = wv::GetJournal().navigations.back();
  EXPECT_EQ(load.webView, outcome->newWindow);
  EXPECT_EQ(load.kind, wv::NavigationKind::NewWindow);
  EXPECT_EQ(load.uri, kSignIn);
  EXPECT_EQ(load.result, wv::NavigationResult::Pending);
  // The main view and the phase are left alone.
  EXPECT_EQ(session.Phases().back(), bridge::kPhaseReady);
  ExpectDeferralsSettled();
}

// What a new-window request from the main view leads to, by URL and gesture.
TEST_F(PopupTest, EveryDecisionOfANewWindowRequest) {
  const std::u16string kExternal = u"https://example.org/help";
  struct Case {
    const char* name;
    std::u16string uri;
    wv::Initiator initiator;
    ViewKind popup;  // Main: no pop-up
    bool mainNavigates;
    bool launched;
  };
  const Case cases[] = {
      {"sign-in by gesture", kSignIn, wv::Initiator::User, ViewKind::SignInPopup, false, false},
      {"about:blank by gesture", u"about:blank", wv::Initiator::User, ViewKind::SignInPopup, false,
       false},
      {"blob by gesture", kBlob, wv::Initiator::User, ViewKind::BlobPopup, false, false},
      {"sign-in by script", kSignIn, wv::Initiator::Script, ViewKind::Main, false, false},
      {"application origin", AppUrl(u"docs/7"), wv::Initiator::User, ViewKind::Main, true, false},
      {"application origin by script", AppUrl(u"docs/7"), wv::Initiator::Script, ViewKind::Main,
       false, false},
      {"outside https", kExternal, wv::Initiator::User, ViewKind::Main, false, true},
      {"outside https by script", kExternal, wv::Initiator::Script, ViewKind::Main, false, false},
      {"http", u"http://example.org/", wv::Initiator::User, ViewKind::Main, false, false},
      {"javascript", u"javascript:alert(1)", wv::Initiator::User, ViewKind::Main, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t navigationsBefore = wv::GetJournal().navigations.size();
    const size_t launchesBefore = platform::desktop::ShellLaunches().size();
    const size_t windowsBefore = PopupWindowsCreated().size();

    wv::Outcome outcome = Open(main, c.uri, c.initiator);
    ASSERT_TRUE(outcome->finished);
    EXPECT_TRUE(outcome->handled);
    EXPECT_TRUE(wv::GetJournal().runtimeWindows.empty());

    if (c.popup != ViewKind::Main) {
      ASSERT_EQ(PopupCount(), 1u);
      EXPECT_EQ(state()->popups[0]->kind, c.popup);
      EXPECT_NE(outcome->newWindow, wv::kNoWebView);
      ClosePopup(*state(), state()->popups[0]->window);
      Pump();
    } else {
      EXPECT_EQ(PopupWindowsCreated().size(), windowsBefore);
      EXPECT_EQ(outcome->newWindow, wv::kNoWebView);
      EXPECT_FALSE(outcome->deferred);
    }

    const auto& navigations = wv::GetJournal().navigations;
    bool mainNavigated = false;
    for (size_t i = navigationsBefore; i < navigations.size(); ++i) {
      if (navigations[i].webView == main && navigations[i].uri == c.uri) mainNavigated = true;
    }
    EXPECT_EQ(mainNavigated, c.mainNavigates);

    const auto launches = platform::desktop::ShellLaunches();
    EXPECT_EQ(launches.size(), launchesBefore + (c.launched ? 1 : 0));
    if (c.launched) {
      EXPECT_EQ(launches.back().file, c.uri);
      EXPECT_EQ(launches.back().owner, session.top);
    }
  }
  ExpectDeferralsSettled();
}

// Pending pop-ups count: with two open and one still being created, a fourth
// request opens nothing; once one closes, the next request opens again.
TEST_F(PopupTest, AtMostThreePopupsCountingPendingOnes) {
  const wv::WebViewId first = OpenSignInPopup();
  OpenSignInPopup();
  wv::HoldControllerCreations(true);
  Open(main, kSignIn);
  ASSERT_EQ(PopupCount(), 3u);
  ASSERT_EQ(wv::HeldControllerCreations().size(), 1u);

  wv::Outcome refused = Open(main, kBlob);
  EXPECT_TRUE(refused->finished);
  EXPECT_TRUE(refused->handled);
  EXPECT_FALSE(refused->deferred);
  EXPECT_EQ(refused->newWindow, wv::kNoWebView);
  EXPECT_EQ(PopupWindowsCreated().size(), 3u);
  EXPECT_EQ(wv::HeldControllerCreations().size(), 1u);

  // The user closes the first one; the held one still counts until it opens.
  platform::Machine::CloseFromTitleBar(WindowOf(first));
  Pump();
  EXPECT_EQ(PopupCount(), 2u);
  wv::HoldControllerCreations(false);
  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(0));
  Pump();
  EXPECT_EQ(PopupCount(), 2u);  // the held one is open now, still listed

  wv::Outcome again = Open(main, kBlob);
  EXPECT_TRUE(again->finished);
  EXPECT_NE(again->newWindow, wv::kNoWebView);
  EXPECT_EQ(PopupCount(), 3u);
  EXPECT_EQ(state()->popups.back()->kind, ViewKind::BlobPopup);
  EXPECT_EQ(LivePopupWindows(), 3u);
  ExpectDeferralsSettled();
}

// Trust follows what the opener shows: a sign-in pop-up on a sign-in page may
// open a further sign-in pop-up; a blob pop-up on its blob document may not.
TEST_F(PopupTest, OpenersInPopupsAreTrustedByWhatTheyShow) {
  const wv::WebViewId signIn = OpenSignInPopup();
  wv::Outcome nested = Open(signIn, kSignIn2);
  EXPECT_NE(nested->newWindow, wv::kNoWebView);
  EXPECT_EQ(PopupCount(), 2u);

  // The same pop-up after it moved to a page that is not a sign-in page.
  ASSERT_TRUE(wv::PageNavigate(signIn, u"about:blank", wv::Initiator::Script));
  Pump();
  wv::Outcome untrusted = Open(signIn, kSignIn2);
  EXPECT_EQ(untrusted->newWindow, wv::kNoWebView);
  EXPECT_EQ(PopupCount(), 2u);

  wv::Outcome blob = Open(main, kBlob);
  ASSERT_NE(blob->newWindow, wv::kNoWebView);
  wv::Outcome fromBlob = Open(blob->newWindow, kSignIn);
  EXPECT_EQ(fromBlob->newWindow, wv::kNoWebView);
  EXPECT_EQ(PopupCount(), 3u);
  ExpectDeferralsSettled();
}

// The main view is trusted for the application only: a sign-in page in it
// (the policy never lets one load there; forced here) opens no pop-up, where
// the same page in a sign-in pop-up may.
TEST_F(PopupTest, ASignInPageInTheMainViewIsNoTrustedOpener) {
  session.ForceLoadInMainView(kSignIn);
  wv::PageNavigate(main, kSignIn, wv::Initiator::Script);
  Pump();
  ASSERT_EQ(wv::HistoryOf(main).entries.back(), kSignIn);
  wv::Outcome fromMain = Open(main, kSignIn2);
  EXPECT_EQ(fromMain->newWindow, wv::kNoWebView);
  EXPECT_EQ(PopupCount(), 0u);
  ExpectDeferralsSettled();
}

TEST_F(PopupTest, WindowCloseClosesThatPopupOnlyAndTheMainViewIgnoresIt) {
  const wv::WebViewId a = OpenSignInPopup();
  const wv::WebViewId b = OpenSignInPopup();
  const HWND windowA = WindowOf(a);
  const HWND windowB = WindowOf(b);

  wv::RequestWindowClose(main);
  Pump();
  EXPECT_EQ(PopupCount(), 2u);
  EXPECT_TRUE(IsWindow(session.top));
  EXPECT_FALSE(session.MainController()->closed);

  wv::RequestWindowClose(a);
  Pump();
  ASSERT_EQ(PopupCount(), 1u);
  EXPECT_EQ(state()->popups[0]->window, windowB);
  EXPECT_FALSE(IsWindow(windowA));
  EXPECT_TRUE(HostSession::ControllerOf(a)->closed);
  EXPECT_TRUE(IsWindowVisible(windowB));
  EXPECT_FALSE(HostSession::ControllerOf(b)->closed);
}

// The close request is queued, never acted on inside the event: a host that
// shuts down before the task runs drops it (and closes the pop-up itself).
TEST_F(PopupTest, WindowCloseGoesThroughTheTaskQueue) {
  const wv::WebViewId a = OpenSignInPopup();
  std::shared_ptr<View> popup = state()->popups[0];
  EventRegistrationToken token{};
  size_t queuedDuringEvent = 0;
  bool listedDuringEvent = false;
  // Registered after the host's handler, so it sees what that handler left.
  popup->webView->add_WindowCloseRequested(
      Callback<ICoreWebView2WindowCloseRequestedEventHandler>([&](ICoreWebView2*, IUnknown*) {
        queuedDuringEvent = state()->tasks.size();
        listedDuringEvent = PopupCount() == 1;
        return S_OK;
      }).Get(),
      &token);
  wv::RequestWindowClose(a);
  Pump();
  EXPECT_EQ(queuedDuringEvent, 1u);
  EXPECT_TRUE(listedDuringEvent);
  EXPECT_EQ(PopupCount(), 0u);
}

TEST_F(PopupTest, UserCloseRemovesThatPopupAndDestroysItsWebView) {
  const wv::WebViewId a = OpenSignInPopup();
  const wv::WebViewId b = OpenSignInPopup();
  std::weak_ptr<View> viewA = state()->popups[0];
  const HWND windowA = WindowOf(a);

  platform::Machine::CloseFromTitleBar(windowA);
  Pump();
  EXPECT_FALSE(IsWindow(windowA));
  EXPECT_TRUE(HostSession::ControllerOf(a)->closed);
  EXPECT_TRUE(viewA.expired());  // its web view references went with it
  ASSERT_EQ(PopupCount(), 1u);
  EXPECT_EQ(wv::WebViewOf(state()->popups[0]->webView.Get()), b);
  EXPECT_FALSE(wv::PageNavigate(a, kSignIn2, wv::Initiator::User));
}

// The user closes a pop-up whose controller is still being created: it goes
// at once, and the controller, when it arrives, is closed and the request
// ended without a window.
TEST_F(PopupTest, PendingPopupClosedByTheUserClosesItsLateController) {
  wv::HoldControllerCreations(true);
  wv::Outcome outcome = Open(main, kSignIn);
  ASSERT_EQ(PopupCount(), 1u);
  const HWND window = state()->popups[0]->window;

  platform::Machine::CloseFromTitleBar(window);
  Pump();
  EXPECT_EQ(PopupCount(), 0u);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(outcome->finished);

  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(0));
  Pump();
  const wv::ControllerRecord& late = wv::GetJournal().controllers.back();
  EXPECT_EQ(late.parent, window);
  EXPECT_TRUE(late.completed);
  EXPECT_TRUE(late.closed);
  EXPECT_TRUE(outcome->finished);
  EXPECT_EQ(outcome->newWindow, wv::kNoWebView);
  ExpectDeferralsSettled();
}

TEST_F(PopupTest, ResizingAPopupResizesItsWebViewToTheClientArea) {
  const wv::WebViewId a = OpenSignInPopup();
  const HWND window = WindowOf(a);
  platform::Machine::ResizeWindow(window, 640, 500);
  Pump();
  RECT client{};
  GetClientRect(window, &client);
  const RECT bounds = HostSession::ControllerOf(a)->bounds;
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.top, 0);
  EXPECT_EQ(bounds.right, client.right);
  EXPECT_EQ(bounds.bottom, client.bottom);
  EXPECT_LT(client.right, 640);  // the frame is outside the client area
}

// Closing the main window closes every pop-up, open or pending; a controller
// that arrives afterwards is closed and its request ended.
TEST_F(PopupTest, ClosingTheMainWindowClosesEveryPopup) {
  const wv::WebViewId a = OpenSignInPopup();
  const wv::WebViewId b = OpenSignInPopup();
  wv::HoldControllerCreations(true);
  wv::Outcome pending = Open(main, kBlob);
  ASSERT_EQ(PopupCount(), 3u);

  ShutdownWebViewHost();
  DestroyWindow(session.top);
  Pump();
  EXPECT_EQ(LivePopupWindows(), 0u);
  EXPECT_TRUE(HostSession::ControllerOf(a)->closed);
  EXPECT_TRUE(HostSession::ControllerOf(b)->closed);

  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(0));
  Pump();
  EXPECT_TRUE(wv::GetJournal().controllers.back().closed);
  EXPECT_TRUE(pending->finished);
  EXPECT_EQ(pending->newWindow, wv::kNoWebView);
  ExpectDeferralsSettled();
}

// Every way the opening can fail ends the request without a window, with its
// deferral completed once and nothing left in `popups`.
TEST_F(PopupTest, FailuresEndTheRequestWithoutAWindow) {
  struct Case {
    const char* name;
    std::function<void(State&)> arrange;
  };
  const Case cases[] = {
      {"controller refused at once",
       [](State&) {
         wv::FailCalls(wv::RuntimeCall::CreateController, wv::FailureMode::Immediately, E_FAIL, 1);
       }},
      {"controller creation failed",
       [](State&) {
         wv::FailCalls(wv::RuntimeCall::CreateController, wv::FailureMode::OnCompletion, E_FAIL, 1);
       }},
      {"set-up failed", [](State&) { wv::WithholdInterface(wv::OptionalInterface::WebView2_4); }},
      {"window not created",
       [](State&) { UnregisterClassW(PopupWindowClassName, GetModuleHandleW(nullptr)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(*state());
    const size_t controllersBefore = wv::GetJournal().controllers.size();
    wv::Outcome outcome = Open(main, kSignIn);

    EXPECT_TRUE(outcome->finished);
    EXPECT_TRUE(outcome->handled);
    EXPECT_EQ(outcome->newWindow, wv::kNoWebView);
    EXPECT_EQ(PopupCount(), 0u);
    EXPECT_EQ(LivePopupWindows(), 0u);
    const auto& controllers = wv::GetJournal().controllers;
    for (size_t i = controllersBefore; i < controllers.size(); ++i) {
      if (controllers[i].completed && SUCCEEDED(controllers[i].result)) {
        EXPECT_TRUE(controllers[i].closed);
      }
    }
    ExpectDeferralsSettled();

    wv::ClearFailures();
    wv::WithholdInterface(wv::OptionalInterface::WebView2_4, false);
    RegisterPopupWindowClass();
  }
  // And the next request opens as usual.
  OpenSignInPopup();
  EXPECT_EQ(PopupCount(), 1u);
}

TEST_F(PopupTest, NoEnvironmentOpensNothing) {
  state()->environment = nullptr;
  wv::Outcome outcome = Open(main, kSignIn);
  EXPECT_TRUE(outcome->finished);
  EXPECT_FALSE(outcome->deferred);
  EXPECT_EQ(PopupCount(), 0u);
  EXPECT_TRUE(PopupWindowsCreated().empty());
}

// While "reload" re-creates the main view after a failure, an application
// address asked for from a pop-up has no main view to go to: it is dropped.
TEST_F(PopupTest, NavigateMainViewWithoutAMainWebViewIsDropped) {
  const wv::WebViewId signIn = OpenSignInPopup();
  ASSERT_TRUE(wv::PageNavigate(signIn, AppUrl(u"auth/done"), wv::Initiator::Script));
  Pump();

  wv::FailProcess(main, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  Pump();
  ASSERT_EQ(session.Phases().back(), bridge::kPhaseFailed);
  wv::HoldControllerCreations(true);
  session.Call("reload");
  Pump();
  ASSERT_TRUE(state()->mainView);
  ASSERT_FALSE(state()->mainView->webView);

  const size_t navigations = wv::GetJournal().navigations.size();
  wv::Outcome outcome = Open(signIn, AppUrl(u"home"));
  EXPECT_TRUE(outcome->finished);
  EXPECT_TRUE(outcome->handled);
  EXPECT_EQ(outcome->newWindow, wv::kNoWebView);
  EXPECT_EQ(wv::GetJournal().navigations.size(), navigations);
  EXPECT_EQ(PopupCount(), 1u);
}

}  // namespace

}  // namespace corventa
