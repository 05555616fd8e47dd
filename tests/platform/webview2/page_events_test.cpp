// What pages do: frames, permissions, keys, process failures, new windows,
// close requests and downloads, with their deferrals.
#include "runtime_fixture.h"

namespace {

// Fixture with a fresh default view and no event log; the helpers register NewWindowRequested and
// DownloadStarting handlers whose behaviour each test supplies.
class PageEventsTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    view_ = CreateDefaultView();
    ASSERT_NE(view_.webView, nullptr);
  }

  // Registers a NewWindowRequested handler; the test body decides what it does.
  template <class F>
  void OnNewWindow(F body) {
    EventRegistrationToken token;
    view_.webView->add_NewWindowRequested(
        Callback<ICoreWebView2NewWindowRequestedEventHandler>(
            [body](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
              body(args);
              return S_OK;
            })
            .Get(),
        &token);
  }

  // DownloadStarting is only on ICoreWebView2_4, so the view is queried for it and the test fails
  // here if that interface is withheld; DownloadWithoutTheDownloadEventFallsToTheRuntime therefore
  // never calls this.
  template <class F>
  void OnDownload(F body) {
    auto webView4 = view_.webView.try_query<ICoreWebView2_4>();
    ASSERT_NE(webView4, nullptr);
    EventRegistrationToken token;
    webView4->add_DownloadStarting(
        Callback<ICoreWebView2DownloadStartingEventHandler>(
            [body](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
              body(args);
              return S_OK;
            })
            .Get(),
        &token);
  }

  Hosted view_;
};

// The handler cancels any frame navigation whose URI contains "evil" and leaves every other one
// alone.
TEST_F(PageEventsTest, FrameNavigationHonoursCancel) {
  EventRegistrationToken token;
  view_.webView->add_FrameNavigationStarting(
      Callback<ICoreWebView2NavigationStartingEventHandler>(
          [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            std::u16string uri = TakeString([&](LPWSTR* s) { return args->get_Uri(s); });
            if (uri.find(u"evil") != std::u16string::npos) args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  // Both requests are queued before Pump: delivered stays false until Pump runs, and one Pump
  // delivers both.
  wv::Outcome allowed = wv::FrameNavigate(view_.id, u"https://www.google.com/recaptcha/api2");
  wv::Outcome refused = wv::FrameNavigate(view_.id, u"https://evil.example/");
  EXPECT_FALSE(allowed->delivered);
  Pump();
  EXPECT_TRUE(allowed->delivered);
  EXPECT_FALSE(allowed->cancelled);
  EXPECT_TRUE(refused->cancelled);
  // Frames do not touch the top-level navigation.
  EXPECT_TRUE(wv::GetJournal().navigations.empty());
}

// The handler denies only when the requesting URI lacks "app.example"; otherwise it leaves the
// state untouched, and the outcome's permissionState is read after the handler returns.
TEST_F(PageEventsTest, PermissionStateIsReadBackAfterTheHandlers) {
  std::u16string seenUri;
  COREWEBVIEW2_PERMISSION_KIND seenKind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  EventRegistrationToken token;
  view_.webView->add_PermissionRequested(
      Callback<ICoreWebView2PermissionRequestedEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            seenUri = TakeString([&](LPWSTR* s) { return args->get_Uri(s); });
            args->get_PermissionKind(&seenKind);
            if (seenUri.find(u"app.example") == std::u16string::npos) {
              args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            }
            return S_OK;
          })
          .Get(),
      &token);
  auto denied = wv::RequestPermission(view_.id, COREWEBVIEW2_PERMISSION_KIND_CAMERA,
                                      u"https://outside.example/");
  Pump();
  EXPECT_EQ(seenUri, u"https://outside.example/");
  EXPECT_EQ(seenKind, COREWEBVIEW2_PERMISSION_KIND_CAMERA);
  EXPECT_TRUE(denied->finished);
  EXPECT_EQ(denied->permissionState, COREWEBVIEW2_PERMISSION_STATE_DENY);

  // Without a page address, the web view's current page asks.
  wv::SetAnswer(u"https://app.example/", wv::UrlAnswer::Page());
  view_.webView->Navigate(u"https://app.example/");
  Pump();
  // No URI is passed, so the request is attributed to the current page; the handler sees
  // app.example, changes nothing, and the state stays DEFAULT.
  auto left = wv::RequestPermission(view_.id, COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION);
  Pump();
  EXPECT_EQ(seenUri, u"https://app.example/");
  EXPECT_EQ(left->permissionState, COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
}

// The handler records its sender and marks as handled only a SYSTEM_KEY_DOWN of key 0x25.
TEST_F(PageEventsTest, KeyPressReachesTheControllerAndUnhandledKeysAreJournalled) {
  ICoreWebView2Controller* sender = nullptr;
  EventRegistrationToken token;
  view_.controller->add_AcceleratorKeyPressed(
      Callback<ICoreWebView2AcceleratorKeyPressedEventHandler>(
          [&](ICoreWebView2Controller* from, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            sender = from;
            COREWEBVIEW2_KEY_EVENT_KIND kind;
            UINT key = 0;
            args->get_KeyEventKind(&kind);
            args->get_VirtualKey(&key);
            if (kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN && key == 0x25) {
              args->put_Handled(TRUE);
            }
            return S_OK;
          })
          .Get(),
      &token);
  // Both presses use the same key and differ only in kind, so only the key-up is left unhandled,
  // and it is the one entry in keysLeftToBrowser.
  auto handled = wv::PressKey(view_.id, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, 0x25);
  auto left = wv::PressKey(view_.id, COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, 0x25);
  Pump();
  EXPECT_EQ(sender, view_.controller.Get());
  EXPECT_TRUE(handled->handled);
  EXPECT_FALSE(left->handled);
  ASSERT_EQ(wv::GetJournal().keysLeftToBrowser.size(), 1u);
  EXPECT_EQ(wv::GetJournal().keysLeftToBrowser[0].kind, COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP);
}

// Both views come from environment_, and the one handler object is registered on both, so the
// sender is the only way to tell them apart.
TEST_F(PageEventsTest, BrowserProcessExitReachesEveryViewOfTheEnvironment) {
  Hosted other = CreateView(environment_.Get());
  std::vector<std::pair<ICoreWebView2*, COREWEBVIEW2_PROCESS_FAILED_KIND>> failures;
  auto handler = Callback<ICoreWebView2ProcessFailedEventHandler>(
      [&](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind;
        args->get_ProcessFailedKind(&kind);
        failures.emplace_back(sender, kind);
        return S_OK;
      });
  EventRegistrationToken token;
  view_.webView->add_ProcessFailed(handler.Get(), &token);
  other.webView->add_ProcessFailed(handler.Get(), &token);

  // A render process exit is reported only to the view it belongs to, here other.
  wv::FailProcess(other.id, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  Pump();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, other.webView.Get());
  EXPECT_EQ(failures[0].second, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);

  failures.clear();
  // A browser process exit reaches every view of the environment, so the shared handler runs
  // twice.
  wv::FailProcess(view_.id, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  Pump();
  EXPECT_EQ(failures.size(), 2u);
}

// The close request raises its event with null args, and not before Pump.
TEST_F(PageEventsTest, WindowCloseRequestReachesItsView) {
  int closes = 0;
  EventRegistrationToken token;
  view_.webView->add_WindowCloseRequested(
      Callback<ICoreWebView2WindowCloseRequestedEventHandler>([&](ICoreWebView2*, IUnknown* args) {
        EXPECT_EQ(args, nullptr);
        ++closes;
        return S_OK;
      }).Get(),
      &token);
  auto outcome = wv::RequestWindowClose(view_.id);
  EXPECT_EQ(closes, 0);
  Pump();
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(outcome->delivered);
}

// --- New windows ---------------------------------------------------------------------

TEST_F(PageEventsTest, HandledNewWindowWithoutAViewOpensNothing) {
  // The popup gets its own log so the test can show that nothing navigated it.
  Hosted popup = CreateView(environment_.Get());
  EventLog popupLog;
  popupLog.Watch(popup.webView.Get());
  ComPtr<ICoreWebView2Deferral> deferral;
  bool userInitiated = false;
  // Taking a deferral holds the event open: after Pump the outcome is deferred but not finished,
  // and exactly one deferral is pending.
  OnNewWindow([&](ICoreWebView2NewWindowRequestedEventArgs* args) {
    BOOL user = FALSE;
    args->get_IsUserInitiated(&user);
    userInitiated = user;
    args->put_Handled(TRUE);
    args->GetDeferral(&deferral);
  });
  auto outcome = wv::OpenWindow(view_.id, u"https://login.example/signin", wv::Initiator::User);
  Pump();
  EXPECT_TRUE(userInitiated);
  ASSERT_NE(deferral, nullptr);
  EXPECT_TRUE(outcome->deferred);
  EXPECT_FALSE(outcome->finished);
  EXPECT_EQ(wv::PendingDeferrals().size(), 1u);

  // Completing resumes the event on the next Pump; with Handled set and no NewWindow given, it
  // finishes handled with kNoWebView, the runtime opens no window and no deferral stays pending.
  ASSERT_EQ(deferral->Complete(), S_OK);
  Pump();
  // No new window was given: the request ends handled with nothing opened.
  EXPECT_TRUE(outcome->finished);
  EXPECT_TRUE(outcome->handled);
  EXPECT_EQ(outcome->newWindow, wv::kNoWebView);
  EXPECT_TRUE(wv::GetJournal().runtimeWindows.empty());
  EXPECT_TRUE(popupLog.lines.empty());
  EXPECT_TRUE(wv::PendingDeferrals().empty());
}

TEST_F(PageEventsTest, NewWindowSetBeforeTheDeferralCompletesNavigatesThatView) {
  Hosted popup = CreateView(environment_.Get());
  EventLog popupLog;
  popupLog.Watch(popup.webView.Get());
  ComPtr<ICoreWebView2Deferral> deferral;
  // held keeps the args alive after the handler returns, so put_NewWindow can still be called
  // while the deferral is outstanding.
  ComPtr<ICoreWebView2NewWindowRequestedEventArgs> held;
  OnNewWindow([&](ICoreWebView2NewWindowRequestedEventArgs* args) {
    args->put_Handled(TRUE);
    args->GetDeferral(&deferral);
    held = args;
  });
  auto outcome = wv::OpenWindow(view_.id, u"https://login.example/signin", wv::Initiator::User);
  Pump();
  ASSERT_NE(held, nullptr);
  // A web view that has loaded something cannot take the page.
  view_.webView->Navigate(u"https://app.example/");
  Pump();
  EXPECT_EQ(held->put_NewWindow(view_.webView.Get()), E_INVALIDARG);
  ASSERT_EQ(held->put_NewWindow(popup.webView.Get()), S_OK);
  EXPECT_TRUE(popupLog.lines.empty()) << "the page waits for the deferral";

  // Complete does not resume the request inside the call; on the next Pump the popup runs the
  // requested navigation, marked " user" because OpenWindow used Initiator::User.
  deferral->Complete();
  EXPECT_TRUE(popupLog.lines.empty()) << "resumed inside Complete";
  Pump();
  EXPECT_EQ(outcome->newWindow, popup.id);
  EXPECT_EQ(popupLog.lines, (std::vector<std::string>{"starting https://login.example/signin user",
                                                      "history", "completed ok http 200 error 0"}));
  EXPECT_TRUE(wv::GetJournal().runtimeWindows.empty());
}

TEST_F(PageEventsTest, UnhandledNewWindowIsOpenedByTheRuntime) {
  // With no handler registered the request finishes unhandled, and the runtime opens the window
  // itself, journalled as the pair (opener id, URI).
  auto unhandled = wv::OpenWindow(view_.id, u"https://ads.example/", wv::Initiator::Script);
  Pump();
  EXPECT_TRUE(unhandled->finished);
  EXPECT_FALSE(unhandled->handled);
  ASSERT_EQ(wv::GetJournal().runtimeWindows.size(), 1u);
  EXPECT_EQ(wv::GetJournal().runtimeWindows[0],
            std::make_pair(view_.id, std::u16string(u"https://ads.example/")));

  // Once a handler sets Handled, the runtime opens nothing more and runtimeWindows keeps its
  // single entry.
  OnNewWindow([](ICoreWebView2NewWindowRequestedEventArgs* args) { args->put_Handled(TRUE); });
  wv::OpenWindow(view_.id, u"https://ads.example/again", wv::Initiator::User);
  Pump();
  EXPECT_EQ(wv::GetJournal().runtimeWindows.size(), 1u);
}

TEST_F(PageEventsTest, DeferralsAreTrackedAndCompletingTwiceIsReported) {
  // Deferral ids 0 and 1 follow the order of the two OpenWindow calls.
  std::vector<ComPtr<ICoreWebView2Deferral>> deferrals;
  OnNewWindow([&](ICoreWebView2NewWindowRequestedEventArgs* args) {
    args->put_Handled(TRUE);
    ComPtr<ICoreWebView2Deferral> deferral;
    args->GetDeferral(&deferral);
    deferrals.push_back(deferral);
  });
  wv::OpenWindow(view_.id, u"https://login.example/a", wv::Initiator::User);
  auto dropped = wv::OpenWindow(view_.id, u"https://login.example/b", wv::Initiator::User);
  Pump();
  ASSERT_EQ(deferrals.size(), 2u);
  EXPECT_EQ(wv::PendingDeferrals(), (std::vector<size_t>{0, 1}));

  // A second Complete fails and is counted by DoubleCompletedDeferrals, leaving only deferral 1
  // pending.
  EXPECT_EQ(deferrals[0]->Complete(), S_OK);
  EXPECT_TRUE(FAILED(deferrals[0]->Complete()));
  EXPECT_EQ(wv::DoubleCompletedDeferrals(), 1);
  EXPECT_EQ(wv::PendingDeferrals(), (std::vector<size_t>{1}));

  // Let go without completing: the event never goes on.
  deferrals[1] = nullptr;
  // Dropping the last reference releases deferral 1 without a Complete call, so its event is
  // journalled as released with zero calls and the request never finishes.
  Pump();
  EXPECT_TRUE(wv::GetJournal().deferrals[1].released);
  EXPECT_EQ(wv::GetJournal().deferrals[1].completeCalls, 0);
  EXPECT_FALSE(dropped->finished);
  EXPECT_EQ(wv::GetJournal().deferrals[1].event, wv::DeferralEvent::NewWindowRequested);
}

// --- Downloads -----------------------------------------------------------------------

TEST_F(PageEventsTest, DownloadOutcomeDecidesWhatIsWritten) {
  // Host lists what the download handler does; each case expects whether a file is written,
  // whether the default UI is used, and whether the file lands at the chosen path.
  enum class Host { Nothing, Cancel, ChoosePathLater, HandleOnly, CancelLater };
  struct Case {
    const char* name;
    Host host;
    wv::UrlAnswer answer;
    bool written;
    bool defaultUi;
    bool atChosenPath;
  };
  // Only the no-handler case uses the default UI; a cancel, in the handler or behind a deferral,
  // writes nothing; a 404 writes nothing even though a path was chosen.
  const Case cases[] = {
      {"host does nothing", Host::Nothing, wv::UrlAnswer::Page("data"), true, true, false},
      {"cancelled in the handler", Host::Cancel, wv::UrlAnswer::Page("data"), false, false, false},
      {"path chosen behind a deferral", Host::ChoosePathLater, wv::UrlAnswer::Page("data"), true,
       false, true},
      {"handled at the suggested path", Host::HandleOnly, wv::UrlAnswer::Page("data"), true, false,
       false},
      {"cancelled behind a deferral", Host::CancelLater, wv::UrlAnswer::Page("data"), false, false,
       false},
      {"server answers 404", Host::ChoosePathLater, wv::UrlAnswer::Status(404), false, false,
       false},
  };
  std::filesystem::create_directories(tempDir_ + "/Downloads");
  std::filesystem::create_directories(tempDir_ + "/Chosen");
  const std::u16string suggested = platform::WidePath(tempDir_) + u"\\Downloads\\report.pdf";
  const std::u16string chosen = platform::WidePath(tempDir_) + u"\\Chosen\\mine.pdf";
  const std::u16string url = u"https://app.example/files/report.pdf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The runtime and both target files are reset for every case, so the existence checks reflect
    // this case alone.
    wv::ResetRuntime();
    std::filesystem::remove(Utf8(suggested));
    std::filesystem::remove(Utf8(chosen));
    view_ = CreateDefaultView();
    wv::SetAnswer(url, c.answer);
    ComPtr<ICoreWebView2Deferral> deferral;
    ComPtr<ICoreWebView2DownloadStartingEventArgs> held;
    std::u16string seenUri, seenPath;
    if (c.host != Host::Nothing) {
      Host host = c.host;
      // host is captured by value; the other locals are captured by reference and outlive the
      // handler within the iteration. Cancel returns before Handled is set.
      OnDownload([&, host](ICoreWebView2DownloadStartingEventArgs* args) {
        ComPtr<ICoreWebView2DownloadOperation> operation;
        args->get_DownloadOperation(&operation);
        seenUri = TakeString([&](LPWSTR* s) { return operation->get_Uri(s); });
        seenPath = TakeString([&](LPWSTR* s) { return args->get_ResultFilePath(s); });
        if (host == Host::Cancel) {
          args->put_Cancel(TRUE);
          return;
        }
        args->put_Handled(TRUE);
        if (host == Host::ChoosePathLater || host == Host::CancelLater) {
          args->GetDeferral(&deferral);
          held = args;
        }
      });
    }
    auto outcome = wv::StartDownload(view_.id, url, suggested);
    Pump();
    // held is set only for the deferred cases; until the deferral completes the download stays
    // unfinished, and the case then cancels or picks the chosen path before completing.
    if (held) {
      EXPECT_FALSE(outcome->finished);
      if (c.host == Host::CancelLater) {
        held->put_Cancel(TRUE);
      } else {
        held->put_ResultFilePath(chosen.c_str());
      }
      deferral->Complete();
      Pump();
    }
    EXPECT_TRUE(outcome->finished);
    if (c.host != Host::Nothing) {
      EXPECT_EQ(seenUri, url);
      // The handler sees the URL and, as ResultFilePath, the suggested path passed to
      // StartDownload.
      EXPECT_EQ(seenPath, suggested);
    }
    ASSERT_EQ(wv::GetJournal().downloads.size(), 1u);
    const wv::DownloadRecord& record = wv::GetJournal().downloads[0];
    EXPECT_EQ(record.written, c.written);
    EXPECT_EQ(record.defaultUi, c.defaultUi);
    // The file must exist at the expected target exactly when the case expects a write, and then
    // hold the answer body "data".
    const std::u16string& target = c.atChosenPath ? chosen : suggested;
    EXPECT_EQ(std::filesystem::exists(Utf8(target)), c.written);
    if (c.written) {
      EXPECT_EQ(ReadFile(Utf8(target)), "data");
    }
    // Nothing ever lands where nobody asked for it.
    if (c.atChosenPath) {
      EXPECT_FALSE(std::filesystem::exists(Utf8(suggested)));
    }
    if (!c.written) {
      EXPECT_FALSE(std::filesystem::exists(Utf8(suggested)));
      EXPECT_FALSE(std::filesystem::exists(Utf8(chosen)));
    }
  }
}

TEST_F(PageEventsTest, DownloadWithoutTheDownloadEventFallsToTheRuntime) {
  wv::ResetRuntime();
  // The interface is withheld before the view is created, so the view has no DownloadStarting
  // event and the runtime falls back to its default UI.
  wv::WithholdInterface(wv::OptionalInterface::WebView2_4);
  view_ = CreateDefaultView();
  std::filesystem::create_directories(tempDir_ + "/Downloads");
  auto outcome = wv::StartDownload(view_.id, u"https://app.example/x",
                                   platform::WidePath(tempDir_) + u"\\Downloads\\x");
  Pump();
  EXPECT_TRUE(outcome->finished);
  EXPECT_TRUE(wv::GetJournal().downloads[0].defaultUi);
}

TEST_F(PageEventsTest, DeferredDownloadWaitsForTheClockToWrite) {
  std::filesystem::create_directories(tempDir_ + "/Chosen");
  const std::u16string chosen = platform::WidePath(tempDir_) + u"\\Chosen\\slow.bin";
  wv::SetAnswer(u"https://app.example/slow.bin", wv::UrlAnswer::Page("late").WithDelay(2'000));
  // The path is set inside the handler with no deferral, yet the file still waits for the delayed
  // answer.
  OnDownload([&](ICoreWebView2DownloadStartingEventArgs* args) {
    args->put_Handled(TRUE);
    args->put_ResultFilePath(chosen.c_str());
  });
  auto outcome = wv::StartDownload(view_.id, u"https://app.example/slow.bin", u"C:\\slow.bin");
  Pump();
  // After Pump the chosen file is still absent; only Advance(2'000) writes "late" there, and the
  // outcome reports the chosen path rather than the suggested C:\slow.bin.
  EXPECT_FALSE(std::filesystem::exists(Utf8(chosen)));
  Advance(2'000);
  EXPECT_EQ(ReadFile(Utf8(chosen)), "late");
  EXPECT_EQ(outcome->resultFilePath, chosen);
}

}  // namespace
