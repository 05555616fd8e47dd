// The policy's decision points over WebView2 event arguments, the outcome of
// every URL class at every decision point, and the hand-off to the default
// browser.
#include "webview_host/navigation_events.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/win32/desktop_control.h"
#include "platform/win32/windowing.h"
#include "webview_host/state.h"

namespace corventa {

namespace {

// Turns a null-terminated char16_t constant from the policy's settings into a std::u16string, so
// it can be joined to literals with +.
std::u16string S(const char16_t* text) {
  return text;
}

// Event arguments as the runtime hands them to a handler. `uriResult` and
// `userInitiatedResult` let a read fail.
class FakeNavigationArgs : public RuntimeClass<ICoreWebView2NavigationStartingEventArgs> {
 public:
  // With nullUri set, get_Uri reports S_OK but hands out a null pointer, and the uri_ text is
  // ignored.
  FakeNavigationArgs(std::u16string uri, bool userInitiated, bool nullUri = false)
      : uri_(std::move(uri)), userInitiated_(userInitiated), nullUri_(nullUri) {}

  // uriResult is checked first, so a test that sets a failure code gets that code back and *uri is
  // never written.
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    if (FAILED(uriResult)) return uriResult;
    *uri = nullUri_ ? nullptr : Copy(uri_);
    return S_OK;
  }
  // Like get_Uri, a failure set in userInitiatedResult is returned before the out-parameter is
  // written.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (FAILED(userInitiatedResult)) return userInitiatedResult;
    *value = userInitiated_;
    return S_OK;
  }
  // The redirect flag is always FALSE and the navigation id is always 1; the tests vary only the
  // URI, the gesture flag and the two read results.
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel;
    return S_OK;
  }
  // Besides storing the value, each write is counted in cancelWrites, so a test can tell whether
  // the handler wrote Cancel at all and how often, not only its final value.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    ++cancelWrites;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    *id = 1;
    return S_OK;
  }

  // Allocates with CoTaskMemAlloc, which COM out-strings require because the caller frees them
  // with CoTaskMemFree. It copies size() + 1 units so the terminating NUL comes along.
  static LPWSTR Copy(const std::u16string& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    std::char_traits<char16_t>::copy(out, text.c_str(), text.size() + 1);
    return out;
  }

  // The tests read these public fields after the handler returns. cancel starts FALSE, so a
  // navigation the handler never touches reads as not cancelled.
  BOOL cancel = FALSE;
  int cancelWrites = 0;
  // Both default to S_OK; setting one to a failure code makes the matching getter fail.
  HRESULT uriResult = S_OK;
  HRESULT userInitiatedResult = S_OK;

 private:
  std::u16string uri_;
  BOOL userInitiated_;
  bool nullUri_;
};

// The permission kind is fixed at 0 and the gesture flag at TRUE, so only the URI varies between
// cases. put_State records the handler's answer in state, and GetDeferral is not supported.
class FakePermissionArgs : public RuntimeClass<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  explicit FakePermissionArgs(std::u16string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = FakeNavigationArgs::Copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    *kind = static_cast<COREWEBVIEW2_PERMISSION_KIND>(0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    *value = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* value) override {
    *value = state;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
    state = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }

  // Starts at DEFAULT, so a handler that leaves the request alone reads as kDefault in the table
  // test.
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;

 private:
  std::u16string uri_;
};

// The owner window passed to ApplyNavigationPolicy. The hand-off test checks that the recorded
// shell launch carries this same value as its owner.
const HWND kTopWindow = reinterpret_cast<HWND>(0x1234);

class NavigationEventsTest : public ::testing::Test {
 protected:
  // Resetting before and after each test keeps recorded shell launches and scripted launch results
  // from leaking between tests. HandOffUsesTheShellWithTheOwnerAndFlags reads launch [0] and
  // depends on this.
  void SetUp() override { platform::desktop::Reset(); }
  void TearDown() override { platform::desktop::Reset(); }

  // Runs the navigation handler's policy part and reports what happened.
  struct Outcome {
    NavigationDecision decision;
    bool cancelled;
    // The number of shell launches added by this one call, taken as the difference in the
    // recorder's size before and after it.
    size_t launches;
  };
  Outcome Navigate(const std::u16string& url, ViewKind kind, bool userInitiated) {
    auto args = Make<FakeNavigationArgs>(url, userInitiated);
    const size_t before = platform::desktop::ShellLaunches().size();
    NavigationDecision decision = ApplyNavigationPolicy(args.Get(), kind, kTopWindow);
    return {decision, args->cancel != FALSE, platform::desktop::ShellLaunches().size() - before};
  }
  // Calls the frame handler with a null sender and a script-started navigation. The handler must
  // return S_OK whatever it decides; the decision is read back from Cancel.
  bool FrameCancelled(const std::u16string& url) {
    auto args = Make<FakeNavigationArgs>(url, false);
    EXPECT_EQ(OnFrameNavigationStarting(nullptr, args.Get()), S_OK);
    return args->cancel != FALSE;
  }
  // Same pattern as FrameCancelled: null sender, S_OK expected, and the handler's answer read from
  // the fake's state.
  COREWEBVIEW2_PERMISSION_STATE Permission(const std::u16string& url) {
    auto args = Make<FakePermissionArgs>(url);
    EXPECT_EQ(OnPermissionRequested(nullptr, args.Get()), S_OK);
    return args->state;
  }
};

// Every URL class of the policy at every decision point.
TEST_F(NavigationEventsTest, OutcomeOfEveryUrlClassAtEveryDecisionPoint) {
  // kExt stands for two outcomes, and the loop below picks between them by the gesture flag.
  enum Nav { kAllow, kBlock, kExt };  // kExt: handed off when user-initiated, else blocked
  enum PermissionState { kDefault, kDenied };
  struct Row {
    const char* name;
    std::u16string url;
    Nav main, signInPopup, blobPopup;
    bool frameAllowed;
    NewWindowDecision newWindow;  // trusted opener, user-initiated
    PermissionState permission;
    bool downloadAccepted;  // from a page of the application origin
  };
  // Built from the first entry of RecaptchaHosts with a path under /recaptcha/, the only place
  // where reCAPTCHA frames are allowed.
  const std::u16string recaptcha = u"https://" + S(RecaptchaHosts[0]) + u"/recaptcha/api2/anchor";
  // Each row is one URL with its expected result at every decision point: navigation per view
  // kind, frame, new window, permission and download.
  const Row rows[] = {
      {"application origin", S(AppOriginUrl) + u"doc", kAllow, kAllow, kAllow, true,
       NewWindowDecision::NavigateMainView, kDefault, true},
      {"sign-in URL", u"https://" + S(SignInHost) + u"/signin", kExt, kAllow, kExt, true,
       NewWindowDecision::SignInPopup, kDefault, false},
      {"about:blank", u"about:blank", kBlock, kAllow, kBlock, true, NewWindowDecision::SignInPopup,
       kDenied, false},
      {"application blob", S(AppBlobPrefix) + u"9d1e", kBlock, kBlock, kAllow, true,
       NewWindowDecision::BlobPopup, kDenied, true},
      {"reCAPTCHA", recaptcha, kExt, kExt, kExt, true, NewWindowDecision::OpenExternally, kDenied,
       false},
      {"storage API", u"https://" + S(StorageApiHost) + S(StorageApiPrefix) + u"f.pdf", kExt, kExt,
       kExt, false, NewWindowDecision::OpenExternally, kDenied, true},
      {"cloud storage", u"https://" + S(CloudStorageHost) + S(CloudStoragePrefix) + u"f.pdf", kExt,
       kExt, kExt, false, NewWindowDecision::OpenExternally, kDenied, true},
      {"other https", u"https://example.com/", kExt, kExt, kExt, false,
       NewWindowDecision::OpenExternally, kDenied, false},
      {"mailto", u"mailto:someone@example.com", kExt, kExt, kExt, false,
       NewWindowDecision::OpenExternally, kDenied, false},
      {"tel", u"tel:+15551234567", kExt, kExt, kExt, false, NewWindowDecision::OpenExternally,
       kDenied, false},
      {"anything else: http", u"http://example.com/", kBlock, kBlock, kBlock, false,
       NewWindowDecision::Deny, kDenied, false},
      {"anything else: encoded line break", u"mailto:a@example.com%0d%0a", kBlock, kBlock, kBlock,
       false, NewWindowDecision::Deny, kDenied, false},
      {"anything else: user info", u"https://u:p@" + S(AppHost) + u"/", kBlock, kBlock, kBlock,
       false, NewWindowDecision::Deny, kDenied, false},
  };
  // The order here matches the main, signInPopup and blobPopup columns of Row, and navigation[]
  // below repeats that order, so index k pairs a view kind with its column.
  const ViewKind kinds[] = {ViewKind::Main, ViewKind::SignInPopup, ViewKind::BlobPopup};
  for (const Row& row : rows) {
    const Nav navigation[] = {row.main, row.signInPopup, row.blobPopup};
    for (int k = 0; k < 3; ++k) {
      // Each cell runs twice, so 13 rows × 3 kinds × 2 gesture values gives 78 navigations through
      // the real handler path.
      for (bool userInitiated : {true, false}) {
        SCOPED_TRACE(std::string(row.name) + " in " + ToString(kinds[k]) +
                     (userInitiated ? ", user-initiated" : ", script"));
        const Outcome outcome = Navigate(row.url, kinds[k], userInitiated);
        // Worked case: "sign-in URL" in Main is kExt. With a gesture, handOff is true, giving
        // OpenExternally, cancelled and 1 launch. From script it gives Block, cancelled and 0
        // launches. In SignInPopup the cell is kAllow, giving Allow and not cancelled.
        const bool handOff = navigation[k] == kExt && userInitiated;
        const NavigationDecision expected = navigation[k] == kAllow ? NavigationDecision::Allow
                                            : handOff ? NavigationDecision::OpenExternally
                                                      : NavigationDecision::Block;
        // Comparing ToString results makes a failure print the decision names instead of enum
        // numbers.
        EXPECT_STREQ(ToString(outcome.decision), ToString(expected));
        // Every outcome other than Allow cancels the navigation in the view, a hand-off included.
        EXPECT_EQ(outcome.cancelled, navigation[k] != kAllow);
        EXPECT_EQ(outcome.launches, handOff ? 1u : 0u);
      }
    }
    // The checks below do not depend on the view kind, so the trace names only the row.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FrameCancelled(row.url), !row.frameAllowed);
    EXPECT_STREQ(ToString(DecideNewWindow(row.url, true, true)), ToString(row.newWindow));
    // With either flag false the decision is Deny for every row, whatever the URL.
    EXPECT_EQ(DecideNewWindow(row.url, false, true), NewWindowDecision::Deny);
    EXPECT_EQ(DecideNewWindow(row.url, true, false), NewWindowDecision::Deny);
    // Only the application origin and sign-in rows leave the permission at its default; every
    // other URL is denied.
    EXPECT_EQ(Permission(row.url), row.permission == kDefault
                                       ? COREWEBVIEW2_PERMISSION_STATE_DEFAULT
                                       : COREWEBVIEW2_PERMISSION_STATE_DENY);
    // Downloads are accepted only from the application origin, application blobs and the two
    // storage prefixes.
    EXPECT_EQ(IsAllowedDownloadUrl(row.url), row.downloadAccepted);
  }
}

// A user-initiated outside https link in Main is the simplest path to a hand-off.
TEST_F(NavigationEventsTest, HandOffUsesTheShellWithTheOwnerAndFlags) {
  const std::u16string url = u"https://example.com/a?b=c";
  const Outcome outcome = Navigate(url, ViewKind::Main, true);
  EXPECT_EQ(outcome.decision, NavigationDecision::OpenExternally);
  const auto launches = platform::desktop::ShellLaunches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].owner, kTopWindow);
  EXPECT_EQ(launches[0].verb, u"open");
  EXPECT_EQ(launches[0].file, url);
  // Parameters and directory stay empty: the whole URL, query included, is passed as the file.
  EXPECT_EQ(launches[0].parameters, u"");
  EXPECT_EQ(launches[0].directory, u"");
  EXPECT_EQ(launches[0].mask, 0x500u);  // SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI
  EXPECT_EQ(launches[0].show, SW_SHOWNORMAL);
}

TEST_F(NavigationEventsTest, OpenInDefaultBrowserReportsTheShellsAnswer) {
  // Scripted results are used in order by successive launches, so the first call gets
  // ERROR_NO_ASSOCIATION and returns false, and the second gets ERROR_SUCCESS and returns true.
  platform::desktop::ScriptShellLaunchResults({ERROR_NO_ASSOCIATION, ERROR_SUCCESS});
  EXPECT_FALSE(OpenInDefaultBrowser(kTopWindow, S(AppOriginUrl)));
  EXPECT_TRUE(OpenInDefaultBrowser(kTopWindow, S(AppOriginUrl)));
  // A launch is recorded whether it succeeds or not, so both calls count.
  EXPECT_EQ(platform::desktop::ShellLaunches().size(), 2u);

  // In a decision point a failed hand-off changes nothing: still cancelled.
  platform::desktop::ScriptShellLaunchResults({ERROR_NO_ASSOCIATION});
  // Navigate counts only this call's launch, because it measures the difference from before the
  // call even though two launches are already recorded.
  const Outcome outcome = Navigate(u"tel:123", ViewKind::Main, true);
  EXPECT_EQ(outcome.decision, NavigationDecision::OpenExternally);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.launches, 1u);
}

TEST_F(NavigationEventsTest, UnreadableArgumentsCountAsEmptyAndNotUserInitiated) {
  // A null URI is the empty string: blocked, and a frame is cancelled.
  auto nullUri = Make<FakeNavigationArgs>(u"", true, /*nullUri=*/true);
  EXPECT_EQ(ApplyNavigationPolicy(nullUri.Get(), ViewKind::SignInPopup, kTopWindow),
            NavigationDecision::Block);
  EXPECT_TRUE(nullUri->cancel);

  // The URI read fails on an application origin URL that would otherwise be allowed. The handler
  // still returns S_OK and cancels the frame.
  auto failedUri = Make<FakeNavigationArgs>(S(AppOriginUrl), false);
  failedUri->uriResult = E_FAIL;
  EXPECT_EQ(OnFrameNavigationStarting(nullptr, failedUri.Get()), S_OK);
  EXPECT_TRUE(failedUri->cancel);

  // An unreadable gesture flag is false: an outside link is blocked, not handed off.
  auto noFlag = Make<FakeNavigationArgs>(u"https://example.com/", true);
  noFlag->userInitiatedResult = E_FAIL;
  EXPECT_EQ(ApplyNavigationPolicy(noFlag.Get(), ViewKind::Main, kTopWindow),
            NavigationDecision::Block);
  EXPECT_TRUE(noFlag->cancel);
  EXPECT_TRUE(platform::desktop::ShellLaunches().empty());
}

// This overload takes the shared host state and the view and returns an optional decision, which
// is empty when the host cannot decide.
TEST_F(NavigationEventsTest, NavigationIsCancelledOnceTheHostIsGone) {
  auto state = std::make_shared<State>(kTopWindow, nullptr, nullptr);
  auto view = std::make_shared<View>();
  view->kind = ViewKind::SignInPopup;
  view->state = state;

  // Alive: the view's kind decides (a sign-in page may load in a sign-in pop-up).
  auto allowed = Make<FakeNavigationArgs>(u"https://" + S(SignInHost) + u"/", false);
  // While the state is alive and both objects still exist, the view's kind feeds the same table as
  // DecideNavigation.
  auto decision = ApplyNavigationPolicy(state, view, allowed.Get());
  ASSERT_TRUE(decision.has_value());
  EXPECT_EQ(*decision, NavigationDecision::Allow);
  EXPECT_FALSE(allowed->cancel);

  // After shutdown even the application origin is cancelled, and nothing opens.
  state->alive = false;
  auto afterShutdown = Make<FakeNavigationArgs>(S(AppOriginUrl), true);
  EXPECT_FALSE(ApplyNavigationPolicy(state, view, afterShutdown.Get()).has_value());
  EXPECT_TRUE(afterShutdown->cancel);

  state->alive = true;
  // The View owned by temporary is destroyed at the end of the block, so goneView has expired by
  // the time it is passed.
  std::weak_ptr<View> goneView;
  {
    auto temporary = std::make_shared<View>();
    goneView = temporary;
  }
  auto viewGone = Make<FakeNavigationArgs>(S(AppOriginUrl), true);
  EXPECT_FALSE(ApplyNavigationPolicy(state, goneView, viewGone.Get()).has_value());
  EXPECT_TRUE(viewGone->cancel);

  // After the test drops its shared_ptr, the call with goneState is expected to return no value
  // and cancel. This holds even for an outside URL with a gesture, which a live host would hand
  // off.
  std::weak_ptr<State> goneState = state;
  state.reset();
  auto stateGone = Make<FakeNavigationArgs>(u"https://example.com/", true);
  EXPECT_FALSE(ApplyNavigationPolicy(goneState, view, stateGone.Get()).has_value());
  EXPECT_TRUE(stateGone->cancel);
  // No launch has been recorded anywhere in this test, so none of the four cases opened anything.
  EXPECT_TRUE(platform::desktop::ShellLaunches().empty());
}

}  // namespace

}  // namespace corventa
