// When the browser process of an environment exits: its views tell of it once
// and then fall silent, their calls fail, and the environment makes no more
// controllers. Another environment goes on.
#include "runtime_fixture.h"

namespace {

// Microseconds, the unit used by Advance and by WithDelay.
constexpr platform::Microseconds kSecond = 1000000;
// What calls on a view of an exited browser fail with (ERROR_INVALID_STATE).
const HRESULT kInvalidState = HRESULT_FROM_WIN32(4317);
const std::u16string kPage = u"https://app.corventa.com/";
const std::u16string kSlow = u"https://app.corventa.com/slow";

// Each test starts with two views on the shared environment, the first already loaded with kPage.
// Only the first view's events go to log_, while process failures are recorded for both.
class BrowserExitTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    view_ = CreateDefaultView();
    ASSERT_NE(view_.webView, nullptr);
    sibling_ = CreateView(environment_.Get());
    ASSERT_NE(sibling_.webView, nullptr);
    ASSERT_EQ(view_.webView->Navigate(kPage.c_str()), S_OK);
    // Pumping before Watch keeps the SetUp load out of log_, so log_ holds only what happens after
    // it.
    Pump();
    log_.Watch(view_.webView.Get());
    WatchFailures(view_);
    WatchFailures(sibling_);
  }

  // The token is dropped, so the handler stays for the view's whole life. The view is recovered
  // from the sender, which lets the tests check which views reported and in what order.
  void WatchFailures(const Hosted& hosted) {
    EventRegistrationToken token;
    hosted.webView->add_ProcessFailed(
        Callback<ICoreWebView2ProcessFailedEventHandler>([this](
                                                             ICoreWebView2* sender,
                                                             ICoreWebView2ProcessFailedEventArgs*) {
          failedViews_.push_back(wv::WebViewOf(sender));
          return S_OK;
        }).Get(),
        &token);
  }

  // Only view_'s process is failed, yet sibling_ is affected too, as the first test shows.
  void ExitBrowser() {
    wv::FailProcess(view_.id, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    Pump();
  }

  Hosted view_;
  Hosted sibling_;
  EventLog log_;
  std::vector<wv::WebViewId> failedViews_;
};

TEST_F(BrowserExitTest, ViewsOfTheEnvironmentFailEveryCallButClose) {
  ExitBrowser();
  // Each view reports exactly once, view_ first.
  EXPECT_EQ(failedViews_, (std::vector<wv::WebViewId>{view_.id, sibling_.id}));
  // Their windows went with the browser.
  EXPECT_FALSE(wv::GetJournal().controllers[0].visible);
  EXPECT_FALSE(wv::GetJournal().controllers[1].visible);

  for (const Hosted* hosted : {&view_, &sibling_}) {
    ICoreWebView2* webView = hosted->webView.Get();
    // source starts null and canGoBack starts TRUE, so a failing getter must also leave its output
    // empty or false.
    LPWSTR source = nullptr;
    EXPECT_EQ(webView->get_Source(&source), kInvalidState);
    EXPECT_EQ(source, nullptr);
    BOOL canGoBack = TRUE;
    EXPECT_EQ(webView->get_CanGoBack(&canGoBack), kInvalidState);
    EXPECT_FALSE(canGoBack);
    EXPECT_EQ(webView->Navigate(kPage.c_str()), kInvalidState);
    EXPECT_EQ(webView->Reload(), kInvalidState);
    EXPECT_EQ(webView->GoBack(), kInvalidState);
    ComPtr<ICoreWebView2Settings> settings;
    EXPECT_EQ(webView->get_Settings(&settings), kInvalidState);
    EventRegistrationToken token;
    EXPECT_EQ(
        webView->add_NavigationCompleted(
            Callback<ICoreWebView2NavigationCompletedEventHandler>(
                [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) { return S_OK; })
                .Get(),
            &token),
        kInvalidState);
    ComPtr<ICoreWebView2Profile> profile;
    EXPECT_EQ(hosted->webView.try_query<ICoreWebView2_13>()->get_Profile(&profile), kInvalidState);

    EXPECT_EQ(hosted->controller->put_IsVisible(FALSE), kInvalidState);
    EXPECT_EQ(hosted->controller->put_Bounds(RECT{0, 0, 10, 10}), kInvalidState);
    ComPtr<ICoreWebView2> again;
    EXPECT_EQ(hosted->controller->get_CoreWebView2(&again), kInvalidState);
    // Close is the one call that still succeeds, so a host can always tear its views down.
    EXPECT_EQ(hosted->controller->Close(), S_OK);
  }
  EXPECT_TRUE(wv::GetJournal().controllers[0].closed);
  // Nothing the host asked for after the exit reached the network.
  EXPECT_EQ(wv::GetJournal().navigations.size(), 1u);
}

TEST_F(BrowserExitTest, NothingIsRaisedAfterTheExit) {
  // Answered one second after the request, so the Advance of two seconds below would be past its
  // completion had the browser lived.
  wv::SetAnswer(kSlow, wv::UrlAnswer::Page().WithDelay(kSecond));
  ASSERT_EQ(view_.webView->Navigate(kSlow.c_str()), S_OK);
  Pump();
  ASSERT_EQ(log_.lines, std::vector<std::string>{"starting " + Utf8(kSlow)});

  ExitBrowser();
  // The navigation under way never arrives, and page actions go nowhere.
  Advance(2 * kSecond);
  // Each page action returns an Outcome whose delivered flag tells whether the host saw an event.
  // A second failure on sibling_ must not raise ProcessFailed again, which the count of 2 checks.
  EXPECT_FALSE(wv::PageNavigate(view_.id, kPage, wv::Initiator::User));
  wv::Outcome opened = wv::OpenWindow(view_.id, kPage, wv::Initiator::User);
  wv::Outcome key = wv::PressKey(view_.id, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_LEFT);
  wv::Outcome permission =
      wv::RequestPermission(sibling_.id, COREWEBVIEW2_PERMISSION_KIND_CAMERA, kPage);
  wv::Outcome again =
      wv::FailProcess(sibling_.id, COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  Pump();
  EXPECT_EQ(log_.lines, std::vector<std::string>{"starting " + Utf8(kSlow)});
  for (const wv::Outcome& outcome : {opened, key, permission, again}) {
    EXPECT_FALSE(outcome->delivered);
  }
  EXPECT_EQ(failedViews_.size(), 2u);
  EXPECT_EQ(wv::GetJournal().navigations.back().result, wv::NavigationResult::Pending);
}

TEST_F(BrowserExitTest, TheEnvironmentRefusesNewControllersAndOthersGoOn) {
  // One creation under way when the browser exits, one asked for after.
  wv::HoldControllerCreations(true);
  HRESULT pendingResult = S_OK;
  ICoreWebView2Controller* pendingController = nullptr;
  ASSERT_EQ(environment_->CreateCoreWebView2Controller(
                parent_, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                             [&](HRESULT hr, ICoreWebView2Controller* controller) {
                               pendingResult = hr;
                               pendingController = controller;
                               return S_OK;
                             })
                             .Get()),
            S_OK);
  wv::HoldControllerCreations(false);
  ExitBrowser();
  // Released only after the exit, the held creation must complete with the error and a null
  // controller rather than a working one.
  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(0));
  Pump();
  EXPECT_EQ(pendingResult, kInvalidState);
  EXPECT_EQ(pendingController, nullptr);

  bool called = false;
  // After the exit the call fails at once and the handler is never run, as the Pump and the called
  // check confirm.
  EXPECT_EQ(environment_->CreateCoreWebView2Controller(
                parent_, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                             [&](HRESULT, ICoreWebView2Controller*) {
                               called = true;
                               return S_OK;
                             })
                             .Get()),
            kInvalidState);
  Pump();
  EXPECT_FALSE(called);
  EXPECT_EQ(wv::GetJournal().controllers.back().result, kInvalidState);

  // A new environment has a browser process of its own.
  ComPtr<ICoreWebView2Environment> fresh = CreateEnvironment();
  ASSERT_NE(fresh, nullptr);
  Hosted rebuilt = CreateView(fresh.Get());
  ASSERT_NE(rebuilt.webView, nullptr);
  EventLog rebuiltLog;
  rebuiltLog.Watch(rebuilt.webView.Get());
  EXPECT_EQ(rebuilt.webView->Navigate(kPage.c_str()), S_OK);
  Pump();
  // The last logged line shows that the new environment completes a load.
  EXPECT_EQ(rebuiltLog.lines.back(), "completed ok http 200 error 0");
}

// What was waiting on the browser when it exited does not happen: the
// download is not written, the clearing does not clear.
TEST_F(BrowserExitTest, WaitingDownloadsAndClearingsFail) {
  std::filesystem::create_directories(tempDir_ + "/Downloads");
  const std::u16string path = platform::WidePath(tempDir_) + u"\\Downloads\\report.pdf";
  ComPtr<ICoreWebView2Deferral> deferral;
  EventRegistrationToken token;
  view_.webView.try_query<ICoreWebView2_4>()->add_DownloadStarting(
      Callback<ICoreWebView2DownloadStartingEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
            args->put_Handled(TRUE);
            args->GetDeferral(&deferral);
            return S_OK;
          })
          .Get(),
      &token);
  wv::Outcome download = wv::StartDownload(view_.id, kPage + u"report.pdf", path);
  Pump();
  ASSERT_NE(deferral, nullptr);

  // A disk cache entry put in first lets the test see afterwards that the clearing removed
  // nothing.
  wv::PutBrowsingData(userDataFolder_, COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, "app.js", "x");
  ComPtr<ICoreWebView2Profile> profile;
  ASSERT_EQ(view_.webView.try_query<ICoreWebView2_13>()->get_Profile(&profile), S_OK);
  ComPtr<ICoreWebView2Profile2> profile2 = profile.try_query<ICoreWebView2Profile2>();
  ASSERT_NE(profile2, nullptr);
  HRESULT cleared = S_OK;
  auto onCleared = Callback<ICoreWebView2ClearBrowsingDataCompletedHandler>([&](HRESULT hr) {
    cleared = hr;
    return S_OK;
  });
  // Started while the exit is on its way, and asked for after it.
  wv::FailProcess(view_.id, COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  ASSERT_EQ(
      profile2->ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, onCleared.Get()),
      S_OK);
  Pump();
  EXPECT_EQ(cleared, kInvalidState);
  EXPECT_EQ(
      profile2->ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE, onCleared.Get()),
      kInvalidState);
  EXPECT_EQ(wv::BrowsingData(userDataFolder_, COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE)
                .count("app.js"),
            1u);

  // Completing the deferral after the exit finishes the download without writing the file.
  deferral->Complete();
  Pump();
  EXPECT_TRUE(download->finished);
  EXPECT_FALSE(wv::GetJournal().downloads.at(0).written);
  EXPECT_FALSE(std::filesystem::exists(tempDir_ + "/Downloads/report.pdf"));
}

}  // namespace
