// The WebView2 contract cases: what the host relies on from any runtime. A
// test file defines a fixture that is a PageDriver (with a default
// constructor) and runs every case on it with
//   INSTANTIATE_TYPED_TEST_SUITE_P(Name, WebView2Contract, Fixture);
// Where the two runtimes legitimately differ, the case says so.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "page_driver.h"
#include "platform/win32/paths.h"

namespace contract {

// Defines the behaviour every runtime must show the host, as a typed test suite run on a fixture
// that is a PageDriver, together with small recorders the cases share. Raised and DownloadHandler
// subscribe to a web view's events and keep what arrives in order. Each case acts through the
// driver, pumps until a recorded count grows, then compares the record with Source and with what
// the driver says the server and the engine saw. A Raised must be watching before a navigation
// starts, because cancelling a top-frame navigation and refusing a frame are decided inside its
// handlers. Strings leave the web view through Take, which frees each returned buffer.
inline std::u16string Take(const std::function<HRESULT(LPWSTR*)>& getter) {
  LPWSTR raw = nullptr;
  HRESULT hr = getter(&raw);
  // A failed getter or a null buffer both give an empty string, so the result alone does not
  // separate a failed read from an empty value.
  std::u16string text = SUCCEEDED(hr) && raw ? std::u16string(raw) : std::u16string();
  // CoTaskMemFree accepts null, so this line runs on every path, including a getter that failed
  // and left raw null.
  CoTaskMemFree(raw);
  return text;
}

// Reads the view's current Source through Take, so a failed read gives an empty string.
inline std::u16string SourceOf(ICoreWebView2* webView) {
  return Take([&](LPWSTR* s) { return webView->get_Source(s); });
}

// Binary mode keeps the bytes unchanged for an exact comparison with the expected contents; a file
// that cannot be opened reads as an empty string.
inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One NavigationCompleted as the host reads it.
struct Completion {
  bool success = false;
  // Overwritten by get_WebErrorStatus in the completion handler; the default is kept only if that
  // read fails.
  COREWEBVIEW2_WEB_ERROR_STATUS error = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  // Stays 0 when the args lack the second interface or the server gave no answer; the
  // unreachable-server case expects exactly 0.
  int httpStatus = 0;
};

// What a web view raised, in order.
struct Raised {
  // Pushed together with startingByUser in the same handler, so equal indexes describe the same
  // navigation.
  std::vector<std::u16string> starting;
  std::vector<BOOL> startingByUser;
  std::vector<Completion> completions;
  int historyChanges = 0;
  int closeRequests = 0;
  std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> processFailures;
  // Compared exactly with each top-frame NavigationStarting URI; frame navigations are judged by
  // frameAllowed instead.
  std::u16string cancel;  // NavigationStarting of this URI is cancelled
  // Frames may load the application and the sign-in pages, as the host's
  // rule has it.
  std::vector<std::u16string> frameAllowed{u"https://app.corventa.com/",
                                           u"https://accounts.google.com/"};

  // Registers six handlers, each capturing this, so the Raised must outlive every event the view
  // can still raise.
  void Watch(ICoreWebView2* webView) {
    // One token receives every registration and is not read afterwards.
    EventRegistrationToken token;
    webView->add_NavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              std::u16string uri = Take([&](LPWSTR* s) { return args->get_Uri(s); });
              BOOL user = FALSE;
              args->get_IsUserInitiated(&user);
              starting.push_back(uri);
              startingByUser.push_back(user);
              // The URI is recorded before Cancel is set, so a refused navigation still shows in
              // starting, as the refusal cases check.
              if (uri == cancel) args->put_Cancel(TRUE);
              return S_OK;
            })
            .Get(),
        &token);
    webView->add_FrameNavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              std::u16string uri = Take([&](LPWSTR* s) { return args->get_Uri(s); });
              bool allowed = false;
              // rfind(prefix, 0) can only match at position 0, making this a prefix test; the OR
              // means a match on any one entry is enough.
              for (const auto& prefix : frameAllowed) allowed |= uri.rfind(prefix, 0) == 0;
              // A URI matching no prefix is refused, and an empty list would refuse every frame.
              if (!allowed) args->put_Cancel(TRUE);
              return S_OK;
            })
            .Get(),
        &token);
    webView->add_NavigationCompleted(
        Callback<ICoreWebView2NavigationCompletedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              Completion completion;
              BOOL success = FALSE;
              args->get_IsSuccess(&success);
              completion.success = success;
              args->get_WebErrorStatus(&completion.error);
              // held wraps args so try_query can ask for the second interface; when the runtime
              // lacks it, try_query gives null and httpStatus stays 0.
              ComPtr<ICoreWebView2NavigationCompletedEventArgs> held(args);
              if (auto args2 = held.try_query<ICoreWebView2NavigationCompletedEventArgs2>()) {
                args2->get_HttpStatusCode(&completion.httpStatus);
              }
              // Appended only after every field is read, so a case waiting for the count to grow
              // sees a finished record.
              completions.push_back(completion);
              return S_OK;
            })
            .Get(),
        &token);
    webView->add_HistoryChanged(
        Callback<ICoreWebView2HistoryChangedEventHandler>([this](ICoreWebView2*, IUnknown*) {
          // A count, not a list: HistoryFollowsCommittedPages waits for it to exceed the value
          // read before acting.
          ++historyChanges;
          return S_OK;
        }).Get(),
        &token);
    webView->add_WindowCloseRequested(
        Callback<ICoreWebView2WindowCloseRequestedEventHandler>([this](ICoreWebView2*, IUnknown*) {
          // Counted only; WindowCloseByScriptAsksTheHost expects exactly one after a script close.
          ++closeRequests;
          return S_OK;
        }).Get(),
        &token);
    webView->add_ProcessFailed(
        Callback<ICoreWebView2ProcessFailedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              // If the kind cannot be read the browser-process kind is stored, so a failed read
              // cannot pass for the render-process kind the dying-page case expects.
              COREWEBVIEW2_PROCESS_FAILED_KIND kind =
                  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
              args->get_ProcessFailedKind(&kind);
              processFailures.push_back(kind);
              return S_OK;
            })
            .Get(),
        &token);
  }
};

// The host's side of a download: what DownloadStarting carried, and the
// deferral it holds until the test decides.
struct DownloadHandler {
  std::u16string uri;
  std::u16string suggestedPath;
  std::u16string sourceAtStart;  // the page that started it
  ComPtr<ICoreWebView2DownloadStartingEventArgs> args;
  ComPtr<ICoreWebView2DownloadOperation> operation;
  ComPtr<ICoreWebView2Deferral> deferral;

  // Returns false when the view lacks ICoreWebView2_4, which carries DownloadStarting, or when
  // registering fails; each download case asserts this before starting one.
  bool Watch(ICoreWebView2* webView) {
    ComPtr<ICoreWebView2> held(webView);
    auto webView4 = held.try_query<ICoreWebView2_4>();
    if (!webView4) return false;
    EventRegistrationToken token;
    return SUCCEEDED(webView4->add_DownloadStarting(
        Callback<ICoreWebView2DownloadStartingEventHandler>(
            [this](ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* started) {
              // The args are kept so the test can set ResultFilePath or Cancel after this handler
              // has returned, while it still holds the deferral.
              args = started;
              started->get_DownloadOperation(&operation);
              // The URI is read only when an operation came with the event; otherwise uri keeps
              // its earlier value.
              if (operation) uri = Take([&](LPWSTR* s) { return operation->get_Uri(s); });
              suggestedPath = Take([&](LPWSTR* s) { return started->get_ResultFilePath(s); });
              // Source is read when the download starts, which is what the foreign-page case
              // compares with kForeignPage.
              sourceAtStart = SourceOf(sender);
              // Handled TRUE tells the runtime the host deals with this download itself.
              started->put_Handled(TRUE);
              // Cases poll for deferral becoming non-null to know DownloadStarting arrived; the
              // download waits until the test completes it.
              started->GetDeferral(&deferral);
              if (operation) {
                // Registered only when an operation exists; each raise appends the state read at
                // that moment, so changes shows both how often it fired and what State read then.
                operation->add_StateChanged(
                    Callback<ICoreWebView2StateChangedEventHandler>(
                        [this](ICoreWebView2DownloadOperation* changed, IUnknown*) {
                          changes.push_back(StateOf(changed));
                          return S_OK;
                        })
                        .Get(),
                    &stateChangedToken);
              }
              return S_OK;
            })
            .Get(),
        &token));
  }
  // Gives IN_PROGRESS when there is no operation or the read fails, so before any download State()
  // reads IN_PROGRESS.
  static COREWEBVIEW2_DOWNLOAD_STATE StateOf(ICoreWebView2DownloadOperation* operation) {
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    if (operation) operation->get_State(&state);
    return state;
  }
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON Reason() const {
    // NONE is returned when no operation was captured or the read fails.
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    if (operation) operation->get_InterruptReason(&reason);
    return reason;
  }
  // The state read in each StateChanged raised, in order.
  std::vector<COREWEBVIEW2_DOWNLOAD_STATE> changes;
  // Overwritten by each new operation's registration, as when one handler is watched on several
  // views.
  EventRegistrationToken stateChangedToken{};
  COREWEBVIEW2_DOWNLOAD_STATE State() const { return StateOf(operation.Get()); }
};

// The fixture derives from Driver, so Driver must be default-constructible, since gtest builds a
// fresh fixture for each case.
template <class Driver>
class WebView2Contract : public Driver {
 protected:
  // Binds *this as a PageDriver, which compiles only when Driver derives from PageDriver.
  PageDriver& driver() { return *this; }

  // A web view watched by `raised`, showing `uri` (completed).
  ComPtr<ICoreWebView2> ViewShowing(Raised& raised, const std::u16string& uri = kPage) {
    // Creation failure returns null, which each caller asserts against.
    auto webView = driver().CreateWebView();
    if (!webView) return nullptr;
    // Watching starts before the first Navigate so the initial NavigationStarting for uri is
    // recorded; later cases expect starting to begin with kPage.
    raised.Watch(webView.Get());
    if (!Load(webView.Get(), raised, uri)) return nullptr;
    return webView;
  }
  // Navigates and waits for the completion.
  bool Load(ICoreWebView2* webView, Raised& raised, const std::u16string& uri) {
    // The wait is on the completion count, not a URI, so any completion after this point ends it,
    // including a canceled one; Load then returns true.
    size_t before = raised.completions.size();
    if (FAILED(webView->Navigate(uri.c_str()))) return false;
    // The pump's result is returned as is, so a wait that gives up makes Load false.
    return driver().PumpUntil([&] { return raised.completions.size() > before; });
  }
  // What the page started (`start`), the host refused (`raised.cancel` set):
  // the host heard of it with the right initiator, it completed canceled,
  // and kPage still shows, in Source and in the engine. `requested` is what
  // the server may have seen of it.
  void ExpectRefusedKeepingThePage(ICoreWebView2* webView, Raised& raised, const char16_t* uri,
                                   Initiator initiator, bool requested,
                                   const std::function<void()>& start) {
    // Counted before start so only a completion raised by this navigation ends the wait.
    size_t before = raised.completions.size();
    start();
    ASSERT_TRUE(driver().PumpUntil([&] { return raised.completions.size() > before; }));
    EXPECT_EQ(raised.starting.back(), uri);
    EXPECT_EQ(raised.startingByUser.back(), initiator == Initiator::User);
    // back() is the refused navigation because one navigation runs at a time here.
    EXPECT_EQ(raised.completions.back().error, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    // A short pump after the completion lets a request that was still in flight reach the driver
    // before WasRequested is read.
    driver().PumpBriefly();
    EXPECT_EQ(driver().WasRequested(uri), requested);
    EXPECT_EQ(SourceOf(webView), kPage);
    EXPECT_EQ(driver().ShownUri(webView), kPage);
    // Equal sizes mean every navigation that started also completed, so none is left open.
    EXPECT_EQ(raised.starting.size(), raised.completions.size());
  }
};

TYPED_TEST_SUITE_P(WebView2Contract);

TYPED_TEST_P(WebView2Contract, CompletionTellsWhatTheServerAnswered) {
  auto webView = this->driver().CreateWebView();
  ASSERT_NE(webView, nullptr);
  Raised raised;
  raised.Watch(webView.Get());
  DownloadHandler download;
  // Watched so the end can check that no error answer was offered as a download.
  ASSERT_TRUE(download.Watch(webView.Get()));
  struct Case {
    const char* name;
    const char16_t* uri;
    bool success;
    int httpStatus;
    const char16_t* sourceAfter;
  };
  // A page that answers with an error status still commits; a server that
  // cannot be reached commits at most the runtime's own error page.
  const bool errorPages = this->driver().CommitsErrorPages();
  // All rows run in order on one view, so each row's sourceAfter can depend on what the previous
  // row left showing.
  const Case cases[] = {
      {"page", kPage, true, 200, kPage},
      {"missing page", kMissing, false, 404, kMissing},
      {"error answer without content", kForbidden, false, 403, kForbidden},
      {"server unreachable", kOtherPage, false, 0, errorPages ? kOtherPage : kForbidden},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the unreachable row has status 0, so the server is switched off for that row alone.
    bool reachable = c.httpStatus != 0;
    this->driver().SetServerReachable(reachable);
    ASSERT_TRUE(this->Load(webView.Get(), raised, c.uri));
    const Completion& completion = raised.completions.back();
    EXPECT_EQ(completion.success, c.success);
    EXPECT_EQ(completion.httpStatus, c.httpStatus);
    if (!reachable) {
      // An unreachable server must report a real error, neither the unknown default nor a
      // cancellation.
      EXPECT_NE(completion.error, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
      EXPECT_NE(completion.error, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    }
    EXPECT_EQ(SourceOf(webView.Get()), c.sourceAfter);
  }
  // The last row leaves the server off, so reachability is restored once the loop ends.
  this->driver().SetServerReachable(true);
  // An error answer is a page that failed, never a file to save.
  EXPECT_EQ(download.deferral, nullptr) << platform::NativePath(download.uri);
  EXPECT_EQ(raised.starting.size(), raised.completions.size());
}

TYPED_TEST_P(WebView2Contract, CancelledNavigationIsNeverRequestedAndKeepsTheSource) {
  Raised raised;
  auto webView = this->ViewShowing(raised);
  ASSERT_NE(webView, nullptr);
  // Set after ViewShowing has completed kPage, so only the next navigation is refused.
  raised.cancel = kOtherPage;
  // Load still succeeds, because a canceled navigation raises its own completion.
  ASSERT_TRUE(this->Load(webView.Get(), raised, kOtherPage));
  EXPECT_EQ(raised.starting.back(), kOtherPage);
  EXPECT_FALSE(raised.completions.back().success);
  EXPECT_EQ(raised.completions.back().error, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  // A short pump first, so a request that would have been sent late still reaches WasRequested.
  this->driver().PumpBriefly();
  EXPECT_FALSE(this->driver().WasRequested(kOtherPage));
  EXPECT_EQ(SourceOf(webView.Get()), kPage);
}

TYPED_TEST_P(WebView2Contract, LinkAndScriptNavigationsCarryWhoStartedThem) {
  Raised raised;
  auto webView = this->ViewShowing(raised);
  ASSERT_NE(webView, nullptr);
  struct Case {
    const char* name;
    Initiator initiator;
    const char16_t* uri;
    BOOL userInitiated;
  };
  const Case cases[] = {
      {"link clicked", Initiator::User, kOtherPage, TRUE},
      {"script", Initiator::Script, kThirdPage, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = raised.completions.size();
    // The driver starts the navigation from inside the page, with the given initiator, instead of
    // through Navigate.
    this->driver().NavigatePage(webView.Get(), c.uri, c.initiator);
    ASSERT_TRUE(this->driver().PumpUntil([&] { return raised.completions.size() > before; }));
    // Guards the back() calls below, which would read an empty vector.
    ASSERT_FALSE(raised.starting.empty());
    EXPECT_EQ(raised.starting.back(), c.uri);
    // Compares raw BOOL values, so the runtime must report exactly TRUE for the click and FALSE
    // for the script.
    EXPECT_EQ(raised.startingByUser.back(), c.userInitiated);
    EXPECT_TRUE(raised.completions.back().success);
    EXPECT_EQ(SourceOf(webView.Get()), c.uri);
  }
}

// What the page starts and the host refuses shows nowhere: not in Source,
// and not in what the engine shows either.
TYPED_TEST_P(WebView2Contract, CancelledLinkCompletesCanceledAndKeepsThePage) {
  Raised raised;
  auto webView = this->ViewShowing(raised);
  ASSERT_NE(webView, nullptr);
  struct Case {
    const char* name;
    Initiator initiator;
    const char16_t* uri;
  };
  const Case cases[] = {
      {"link clicked", Initiator::User, kOtherPage},
      {"script", Initiator::Script, kThirdPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this row's URI is refused; the previous row's refusal kept kPage, so every row starts
    // from kPage.
    raised.cancel = c.uri;
    this->ExpectRefusedKeepingThePage(
        webView.Get(), raised, c.uri, c.initiator, this->driver().AsksAfterThePageRequested(),
        [&] { this->driver().NavigatePage(webView.Get(), c.uri, c.initiator); });
  }
}

// A form the page sends to its top frame is that frame's navigation, and the
// host hears of it before anything is sent, on every runtime: refused, the
// server never gets it and the page stays; allowed, it is sent once and its
// answer shows.
TYPED_TEST_P(WebView2Contract, FormSentToTheTopFrameIsDecidedBeforeItIsSent) {
  Raised raised;
  auto webView = this->ViewShowing(raised);
  ASSERT_NE(webView, nullptr);
  struct Case {
    const char* name;
    Initiator initiator;
    const char16_t* uri;
  };
  const Case cases[] = {
      {"button clicked, to another site", Initiator::User, kForeignFormPage},
      {"script, to the application", Initiator::Script, kFormPage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    raised.cancel = c.uri;
    this->ExpectRefusedKeepingThePage(
        webView.Get(), raised, c.uri, c.initiator, /*requested=*/false,
        [&] { this->driver().PostForm(webView.Get(), c.uri, c.initiator); });
  }

  // Clearing cancel lets the next form pass, since an empty string will not equal the accepted
  // form's URI.
  raised.cancel.clear();
  size_t before = raised.completions.size();
  this->driver().PostForm(webView.Get(), kAcceptedFormPage, Initiator::User);
  ASSERT_TRUE(this->driver().PumpUntil([&] { return raised.completions.size() > before; }));
  EXPECT_TRUE(raised.completions.back().success);
  EXPECT_EQ(raised.starting.back(), kAcceptedFormPage);
  EXPECT_TRUE(this->driver().WasRequested(kAcceptedFormPage));
  EXPECT_EQ(SourceOf(webView.Get()), kAcceptedFormPage);
  // The two refused forms and the accepted one each completed once.
  EXPECT_EQ(raised.starting.size(), raised.completions.size());
}

// The host's load is allowed; where it is redirected to another site, the
// host refuses: the page that was shown stays, and the other site is never
// asked.
TYPED_TEST_P(WebView2Contract, CancelledRedirectToAnotherSiteKeepsThePage) {
  Raised raised;
  auto webView = this->ViewShowing(raised);
  ASSERT_NE(webView, nullptr);
  // Only the redirect's target is refused; the load of kMovedToSignIn itself is allowed.
  raised.cancel = kMovedTarget;
  ASSERT_TRUE(this->Load(webView.Get(), raised, kMovedToSignIn));
  this->driver().PumpBriefly();
  // Three entries: kPage from ViewShowing, the host's load, and the redirect target, which the
  // runtime raises as a further NavigationStarting.
  EXPECT_EQ(raised.starting, (std::vector<std::u16string>{kPage, kMovedToSignIn, kMovedTarget}));
  EXPECT_FALSE(raised.completions.back().success);
  EXPECT_EQ(raised.completions.back().error, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  // The host was asked about the target (so the redirect came), which the
  // server never was; the redirect is the same navigation, completed once.
  EXPECT_FALSE(this->driver().WasRequested(kMovedTarget));
  EXPECT_EQ(SourceOf(webView.Get()), kPage);
  EXPECT_EQ(this->driver().ShownUri(webView.Get()), kPage);
  // Two completions, for kPage and for this load: the redirect belongs to the same navigation and
  // completes once.
  EXPECT_EQ(raised.completions.size(), 2u);
}

TYPED_TEST_P(WebView2Contract, RefusedFrameAndDeniedWindowsLoadNothing) {
  Raised raised;
  auto webView = this->ViewShowing(raised);
  ASSERT_NE(webView, nullptr);
  std::vector<std::u16string> requested;
  std::vector<BOOL> gestures;
  EventRegistrationToken token;
  // No window is ever created: each request is recorded and handled without a NewWindow.
  webView->add_NewWindowRequested(
      Callback<ICoreWebView2NewWindowRequestedEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            requested.push_back(Take([&](LPWSTR* s) { return args->get_Uri(s); }));
            BOOL user = FALSE;
            args->get_IsUserInitiated(&user);
            gestures.push_back(user);
            // Handled TRUE with no NewWindow set leaves the request with no window.
            args->put_Handled(TRUE);  // and no new window: denied
            return S_OK;
          })
          .Get(),
      &token);
  // The frame goes through Raised's FrameNavigationStarting handler; the case expects kForeign to
  // fall outside frameAllowed, so the server never sees it.
  this->driver().LoadFrame(webView.Get(), kForeign);
  this->driver().OpenWindow(webView.Get(), kPopup, Initiator::User);
  // Each open is awaited before the next, so gestures records the two in the order they were
  // opened.
  ASSERT_TRUE(this->driver().PumpUntil([&] { return gestures.size() == 1; }));
  this->driver().OpenWindow(webView.Get(), kPopup, Initiator::Script);
  ASSERT_TRUE(this->driver().PumpUntil([&] { return gestures.size() == 2; }));
  // A short pump lets any late request or navigation from the frame or windows show before the
  // checks.
  this->driver().PumpBriefly();
  EXPECT_EQ(requested, (std::vector<std::u16string>{kPopup, kPopup}));
  EXPECT_EQ(gestures, (std::vector<BOOL>{TRUE, FALSE}));
  EXPECT_FALSE(this->driver().WasRequested(kForeign));
  EXPECT_FALSE(this->driver().WasRequested(kPopup));
  EXPECT_EQ(SourceOf(webView.Get()), kPage);
  // Neither the frame nor the windows, all refused, was a navigation of the
  // page. (A frame started with a user gesture is another matter on WebKit:
  // the runtime cannot tell it from the top frame and asks NavigationStarting
  // too, so that a link the host sends to the default browser gets there.)
  EXPECT_EQ(raised.starting, (std::vector<std::u16string>{kPage}));
  EXPECT_EQ(raised.completions.size(), 1u);
}

TYPED_TEST_P(WebView2Contract, AcceptedWindowLoadsInTheHostsOwnView) {
  Raised raised;
  auto webView = this->ViewShowing(raised);
  ASSERT_NE(webView, nullptr);
  Raised inPopup;
  ComPtr<ICoreWebView2> popup;
  EventRegistrationToken token;
  webView->add_NewWindowRequested(
      Callback<ICoreWebView2NewWindowRequestedEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            // kept holds a counted reference to the args so put_NewWindow can be called on them
            // after the view is created.
            ComPtr<ICoreWebView2NewWindowRequestedEventArgs> kept(args);
            ComPtr<ICoreWebView2Deferral> deferral;
            // The deferral is taken before the view is made and completed after NewWindow is set,
            // so the runtime waits for the hand-over.
            args->GetDeferral(&deferral);
            args->put_Handled(TRUE);
            // The host makes its view after the request, then hands it over.
            popup = this->driver().CreateWebView();
            // If creation fails, no NewWindow is set but the deferral is still completed; the wait
            // below then fails before the null check.
            if (popup) {
              // Watched before the hand-over so the popup's first NavigationStarting, for
              // kOtherPage, is recorded.
              inPopup.Watch(popup.Get());
              kept->put_NewWindow(popup.Get());
            }
            deferral->Complete();
            return S_OK;
          })
          .Get(),
      &token);
  this->driver().OpenWindow(webView.Get(), kOtherPage, Initiator::User);
  // Waits on the popup's own record, not the opener's, whose starting must stay unchanged.
  ASSERT_TRUE(this->driver().PumpUntil([&] { return !inPopup.completions.empty(); }));
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(inPopup.starting, (std::vector<std::u16string>{kOtherPage}));
  EXPECT_TRUE(inPopup.completions[0].success);
  EXPECT_EQ(SourceOf(popup.Get()), kOtherPage);
  EXPECT_TRUE(this->driver().WasRequested(kOtherPage));
  EXPECT_EQ(SourceOf(webView.Get()), kPage);
}

TYPED_TEST_P(WebView2Contract, WindowCloseByScriptAsksTheHost) {
  Raised raised;
  auto webView = this->ViewShowing(raised);
  ASSERT_NE(webView, nullptr);
  this->driver().CloseWindowByScript(webView.Get());
  // Exactly one close request is awaited; a second would make the wait's condition false again.
  ASSERT_TRUE(this->driver().PumpUntil([&] { return raised.closeRequests == 1; }));
  // Only the host closes the view.
  EXPECT_EQ(SourceOf(webView.Get()), kPage);
}

TYPED_TEST_P(WebView2Contract, PermissionAnswerReachesThePage) {
  struct Case {
    const char* name;
    COREWEBVIEW2_PERMISSION_STATE state;
    PermissionAnswer seen;
  };
  const Case cases[] = {
      {"denied", COREWEBVIEW2_PERMISSION_STATE_DENY, PermissionAnswer::Denied},
      {"allowed", COREWEBVIEW2_PERMISSION_STATE_ALLOW, PermissionAnswer::Allowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row makes its own view and handler, so one answer cannot carry into the next row.
    Raised raised;
    auto webView = this->ViewShowing(raised);
    ASSERT_NE(webView, nullptr);
    std::u16string asking;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    EventRegistrationToken token;
    webView->add_PermissionRequested(
        Callback<ICoreWebView2PermissionRequestedEventHandler>(
            [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
              asking = Take([&](LPWSTR* s) { return args->get_Uri(s); });
              args->get_PermissionKind(&kind);
              // The row's state is applied inside the handler, before it returns.
              args->put_State(c.state);
              return S_OK;
            })
            .Get(),
        &token);
    this->driver().RequestLocation(webView.Get());
    // Waits until the page sees an answer, denied or allowed, rather than the Waiting placeholder.
    ASSERT_TRUE(this->driver().PumpUntil(
        [&] { return this->driver().LocationAnswer(webView.Get()) != PermissionAnswer::Waiting; }));
    EXPECT_EQ(this->driver().LocationAnswer(webView.Get()), c.seen);
    EXPECT_EQ(asking, kPage);
    EXPECT_EQ(kind, COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION);
  }
}

TYPED_TEST_P(WebView2Contract, DownloadWaitsForTheDeferralAndWritesExactlyTheBytes) {
  Raised raised;
  auto webView = this->ViewShowing(raised);
  ASSERT_NE(webView, nullptr);
  DownloadHandler download;
  ASSERT_TRUE(download.Watch(webView.Get()));
  this->driver().Download(webView.Get(), kAppFile);
  // A non-null deferral shows DownloadStarting arrived and the download is being held.
  ASSERT_TRUE(this->driver().PumpUntil([&] { return download.deferral != nullptr; }));
  EXPECT_EQ(download.uri, kAppFile);
  EXPECT_EQ(download.sourceAtStart, kPage);
  std::string suggested = platform::NativePath(download.suggestedPath);
  // Takes the name after the last slash; with no slash rfind gives npos and npos + 1 wraps to 0,
  // so the whole path is compared.
  EXPECT_EQ(suggested.substr(suggested.rfind('/') + 1), "report.pdf");

  // Nothing is written while the host decides, and a link to a file is no
  // page load: nothing the host saw start is left open.
  std::string target = this->driver().ScratchFolder() + "/saved report.pdf";
  this->driver().PumpBriefly();
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(raised.starting.size(), raised.completions.size());
  EXPECT_EQ(download.State(), COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS);

  // The path must be set before the deferral is completed, since completing it releases the
  // download.
  ASSERT_EQ(download.args->put_ResultFilePath(platform::WidePath(target).c_str()), S_OK);
  ASSERT_EQ(download.deferral->Complete(), S_OK);
  // The end is raised once, after State reads it.
  ASSERT_TRUE(this->driver().PumpUntil([&] { return !download.changes.empty(); }));
  EXPECT_EQ(download.State(), COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
  EXPECT_EQ(download.Reason(), COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE);
  EXPECT_EQ(ReadWhole(target), kAppFileBytes);
  this->driver().PumpBriefly();
  // After a short pump exactly one change must be recorded: the end is raised once, with no
  // intermediate states.
  EXPECT_EQ(download.changes,
            std::vector<COREWEBVIEW2_DOWNLOAD_STATE>{COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED});
  EXPECT_EQ(SourceOf(webView.Get()), kPage);
  EXPECT_EQ(raised.starting.size(), raised.completions.size());
}

TYPED_TEST_P(WebView2Contract, CancelledDownloadFromAForeignPageWritesNothing) {
  Raised raised;
  // Loads kForeignPage instead of kPage, so the source captured at start names the foreign page.
  auto webView = this->ViewShowing(raised, kForeignPage);
  ASSERT_NE(webView, nullptr);
  DownloadHandler download;
  ASSERT_TRUE(download.Watch(webView.Get()));
  this->driver().Download(webView.Get(), kForeignFile);
  ASSERT_TRUE(this->driver().PumpUntil([&] { return download.deferral != nullptr; }));
  EXPECT_EQ(download.uri, kForeignFile);
  // The host tells the page by the view's source, as it stands when the
  // download starts.
  EXPECT_EQ(download.sourceAtStart, kForeignPage);
  std::string suggested = platform::NativePath(download.suggestedPath);
  // The runtime's download folder is the test's own, and empty.
  ASSERT_FALSE(std::filesystem::exists(suggested)) << suggested;
  // Cancel is set before the deferral is completed, so the download ends without writing.
  ASSERT_EQ(download.args->put_Cancel(TRUE), S_OK);
  ASSERT_EQ(download.deferral->Complete(), S_OK);
  ASSERT_TRUE(this->driver().PumpUntil([&] { return !download.changes.empty(); }));
  EXPECT_EQ(download.State(), COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
  EXPECT_EQ(download.Reason(), COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_CANCELED);
  this->driver().PumpBriefly();
  EXPECT_EQ(download.changes,
            std::vector<COREWEBVIEW2_DOWNLOAD_STATE>{COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED});
  EXPECT_FALSE(std::filesystem::exists(suggested)) << suggested;
  EXPECT_EQ(SourceOf(webView.Get()), kForeignPage);
  EXPECT_EQ(raised.starting.size(), raised.completions.size());
}

// A download whose file cannot be created ends interrupted, says why, and
// leaves nothing behind.
TYPED_TEST_P(WebView2Contract, DownloadThatCannotWriteIsInterruptedWithItsReason) {
  const std::string scratch = this->driver().ScratchFolder();
  { std::ofstream(scratch + "/not a folder") << "a file"; }
  struct Case {
    const char* name;
    std::function<std::string()> target;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason;
  };
  const Case cases[] = {
      {"read-only folder", [&] { return this->driver().ReadOnlyFolder() + "/report.pdf"; },
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED},
      {"folder that is a file", [&] { return scratch + "/not a folder/report.pdf"; },
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED},
  };
  // One handler serves every row; it is watched again on each new view and reset below.
  DownloadHandler download;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A page of its own for each: WebKit lets a page start one such download.
    Raised raised;
    auto webView = this->ViewShowing(raised);
    ASSERT_NE(webView, nullptr);
    ASSERT_TRUE(download.Watch(webView.Get()));
    // Reset so the waits below see only this row's deferral and state changes.
    download.deferral = nullptr;
    download.changes.clear();
    this->driver().Download(webView.Get(), kAppFile);
    ASSERT_TRUE(this->driver().PumpUntil([&] { return download.deferral != nullptr; }));
    // The target is computed only once the download is held, through each row's lambda.
    const std::string target = c.target();
    ASSERT_EQ(download.args->put_ResultFilePath(platform::WidePath(target).c_str()), S_OK);
    ASSERT_EQ(download.deferral->Complete(), S_OK);
    ASSERT_TRUE(this->driver().PumpUntil([&] { return !download.changes.empty(); }));
    EXPECT_EQ(download.State(), COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED);
    EXPECT_EQ(download.Reason(), c.reason);
    this->driver().PumpBriefly();
    EXPECT_EQ(download.changes,
              std::vector<COREWEBVIEW2_DOWNLOAD_STATE>{COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED});
    EXPECT_FALSE(std::filesystem::exists(target)) << target;
  }
}

TYPED_TEST_P(WebView2Contract, DyingPageProcessRaisesProcessFailedAndKeepsTheSource) {
  Raised raised;
  auto webView = this->ViewShowing(raised);
  ASSERT_NE(webView, nullptr);
  // Only the page's process is ended; the checks expect the render-process kind and the Source
  // unchanged.
  this->driver().KillPageProcess(webView.Get());
  ASSERT_TRUE(this->driver().PumpUntil([&] { return raised.processFailures.size() == 1; }));
  // The page's renderer went; the browser (and every other view) lives on.
  EXPECT_EQ(raised.processFailures[0], COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  EXPECT_EQ(SourceOf(webView.Get()), kPage);
}

TYPED_TEST_P(WebView2Contract, HistoryFollowsCommittedPages) {
  Raised raised;
  auto webView = this->ViewShowing(raised);
  ASSERT_NE(webView, nullptr);
  // Reads a BOOL getter through a member pointer; a failed read leaves FALSE, which counts as
  // false.
  auto can = [&](HRESULT (ICoreWebView2::*getter)(BOOL*)) {
    BOOL value = FALSE;
    (webView.Get()->*getter)(&value);
    return value == TRUE;
  };
  // The first page has nothing to go back to.
  EXPECT_FALSE(can(&ICoreWebView2::get_CanGoBack));
  int changesBefore = raised.historyChanges;
  ASSERT_TRUE(this->Load(webView.Get(), raised, kOtherPage));
  // HistoryChanged can arrive after the completion Load waited for, so it is awaited separately.
  ASSERT_TRUE(this->driver().PumpUntil([&] { return raised.historyChanges > changesBefore; }));
  EXPECT_TRUE(can(&ICoreWebView2::get_CanGoBack));
  EXPECT_FALSE(can(&ICoreWebView2::get_CanGoForward));

  changesBefore = raised.historyChanges;
  size_t before = raised.completions.size();
  ASSERT_EQ(webView->GoBack(), S_OK);
  ASSERT_TRUE(this->driver().PumpUntil(
      [&] { return raised.completions.size() > before && raised.historyChanges > changesBefore; }));
  EXPECT_EQ(SourceOf(webView.Get()), kPage);
  EXPECT_FALSE(can(&ICoreWebView2::get_CanGoBack));
  EXPECT_TRUE(can(&ICoreWebView2::get_CanGoForward));
}

TYPED_TEST_P(WebView2Contract, ClearingBrowsingDataTakesOnlyTheKindsAskedFor) {
  Raised raised;
  // Loads kHome, the page this case expects to leave both a disk cache and a cookie in the
  // profile.
  auto webView = this->ViewShowing(raised, kHome);
  ASSERT_NE(webView, nullptr);
  auto holds = [&](COREWEBVIEW2_BROWSING_DATA_KINDS kind) {
    return this->driver().ProfileHolds(webView.Get(), kind);
  };
  // The cache is written after the page has shown.
  ASSERT_TRUE(this->driver().PumpUntil([&] {
    return holds(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE) &&
           holds(COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES);
  }));
  ComPtr<ICoreWebView2> held(webView);
  // The profile is reached through ICoreWebView2_13, and ClearBrowsingData through
  // ICoreWebView2Profile2; a runtime lacking either fails here.
  auto webView13 = held.try_query<ICoreWebView2_13>();
  ASSERT_NE(webView13, nullptr);
  ComPtr<ICoreWebView2Profile> profile;
  ASSERT_EQ(webView13->get_Profile(&profile), S_OK);
  auto profile2 = profile.try_query<ICoreWebView2Profile2>();
  ASSERT_NE(profile2, nullptr);
  // Returns the call's own failure, the HRESULT delivered to the completion handler, or E_ABORT
  // when the pump gives up before the handler runs.
  auto clear = [&](COREWEBVIEW2_BROWSING_DATA_KINDS kinds) {
    bool done = false;
    HRESULT result = E_FAIL;
    HRESULT call = profile2->ClearBrowsingData(
        kinds, Callback<ICoreWebView2ClearBrowsingDataCompletedHandler>([&](HRESULT hr) {
                 result = hr;
                 done = true;
                 return S_OK;
               }).Get());
    if (FAILED(call)) return call;
    return this->driver().PumpUntil([&] { return done; }) ? result : E_ABORT;
  };
  // The cache only: the sign-in cookie stays.
  EXPECT_EQ(clear(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE |
                  COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE),
            S_OK);
  EXPECT_FALSE(holds(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE));
  EXPECT_TRUE(holds(COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES));
  // Cookies are cleared last and alone, so their earlier survival shows the first clear took only
  // what it was asked for.
  EXPECT_EQ(clear(COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES), S_OK);
  EXPECT_FALSE(holds(COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES));
}

// Every case defined above must be listed here to run; INSTANTIATE_TYPED_TEST_SUITE_P then runs
// the list for each fixture.
REGISTER_TYPED_TEST_SUITE_P(
    WebView2Contract, CompletionTellsWhatTheServerAnswered,
    CancelledNavigationIsNeverRequestedAndKeepsTheSource,
    LinkAndScriptNavigationsCarryWhoStartedThem, CancelledLinkCompletesCanceledAndKeepsThePage,
    FormSentToTheTopFrameIsDecidedBeforeItIsSent, CancelledRedirectToAnotherSiteKeepsThePage,
    RefusedFrameAndDeniedWindowsLoadNothing, AcceptedWindowLoadsInTheHostsOwnView,
    WindowCloseByScriptAsksTheHost, PermissionAnswerReachesThePage,
    DownloadWaitsForTheDeferralAndWritesExactlyTheBytes,
    CancelledDownloadFromAForeignPageWritesNothing,
    DownloadThatCannotWriteIsInterruptedWithItsReason,
    DyingPageProcessRaisesProcessFailedAndKeepsTheSource, HistoryFollowsCommittedPages,
    ClearingBrowsingDataTakesOnlyTheKindsAskedFor);

}  // namespace contract
