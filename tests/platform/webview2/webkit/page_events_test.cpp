// What pages ask of the WebKit runtime beyond what both runtimes share (the
// contract rows in ../contract): downloads with their deferral, new windows
// adopted by the host's view (window.opener kept) or denied, window.close,
// permissions judged by the asking frame, and clearing the cache without the
// cookies.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/webview2/webkit/file_name.h"
#include "platform/win32/paths.h"
#include "webkit_fixture.h"

namespace webkit_test {
namespace {

constexpr char16_t kApp[] = u"https://app.corventa.com/";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int CountRequests(const Deployment& deployment, const std::string& hostAndPath) {
  int count = 0;
  for (const auto& request : deployment.Requests()) count += request == hostAndPath;
  return count;
}

class PageEventsTest : public WebKitRuntimeTest {
 protected:
  void SetUp() override {
    WebKitRuntimeTest::SetUp();
    if (HasFatalFailure()) return;
    window_ = CreateShownWindow();
    view_ = CreateView(window_);
    ASSERT_NE(view_.webView, nullptr);
    EventRegistrationToken token;
    view_.webView->add_NavigationCompleted(
        Callback<ICoreWebView2NavigationCompletedEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
              ++completed_;
              return S_OK;
            })
            .Get(),
        &token);
    view_.webView->add_NavigationStarting(
        Callback<ICoreWebView2NavigationStartingEventHandler>(
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
              starting_.push_back(Utf8(TakeString([&](LPWSTR* s) { return args->get_Uri(s); })));
              return S_OK;
            })
            .Get(),
        &token);
    int before = completed_;
    view_.webView->Navigate(kApp);
    ASSERT_TRUE(PumpUntil([&] { return completed_ > before; }));
    page_ = WebKitViewIn(window_);
    ASSERT_NE(page_, nullptr);
  }

  HWND window_ = nullptr;
  Hosted view_;
  WebKitWebView* page_ = nullptr;
  // Hands each download's arguments and URI to `handle`.
  void OnDownloadStarting(
      std::function<void(ICoreWebView2DownloadStartingEventArgs*, const std::u16string&)> handle) {
    auto webView4 = view_.webView.try_query<ICoreWebView2_4>();
    ASSERT_NE(webView4, nullptr);
    EventRegistrationToken token;
    webView4->add_DownloadStarting(
        Callback<ICoreWebView2DownloadStartingEventHandler>(
            [handle](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
              ComPtr<ICoreWebView2DownloadOperation> operation;
              args->get_DownloadOperation(&operation);
              handle(args, operation ? TakeString([&](LPWSTR* s) { return operation->get_Uri(s); })
                                     : std::u16string());
              return S_OK;
            })
            .Get(),
        &token);
  }

  int completed_ = 0;
  std::vector<std::string> starting_;
};

TEST_F(PageEventsTest, DownloadWaitsForTheDeferralAndSavesWhereTheHostChose) {
  std::string target = folder_ + "/saved-report.pdf";
  std::vector<std::u16string> uris;
  std::u16string suggested;
  ComPtr<ICoreWebView2DownloadStartingEventArgs> held;
  ComPtr<ICoreWebView2Deferral> deferral;
  OnDownloadStarting([&](ICoreWebView2DownloadStartingEventArgs* args, const std::u16string& uri) {
    uris.push_back(uri);
    suggested = TakeString([&](LPWSTR* s) { return args->get_ResultFilePath(s); });
    args->put_Handled(TRUE);
    held = args;
    args->GetDeferral(&deferral);
  });
  ASSERT_FALSE(HasFatalFailure());
  size_t startingBefore = starting_.size();
  ASSERT_TRUE(ClickElement(page_, "appfile"));
  ASSERT_TRUE(PumpUntil([&] { return deferral != nullptr; }));
  EXPECT_EQ(uris.back(), u"https://app.corventa.com/files/report.pdf");
  EXPECT_EQ(platform::NativePath(suggested).substr(platform::NativePath(suggested).rfind('/')),
            "/report.pdf");
  // Nothing is written while the host decides.
  PumpFor(300);
  EXPECT_FALSE(std::filesystem::exists(target));
  held->put_ResultFilePath(platform::WidePath(target).c_str());
  deferral->Complete();
  ASSERT_TRUE(PumpUntil([&] {
    return ReadFile(target) == "%PDF-1.7\n% Corventa monthly report\n%%EOF\n";
  })) << ReadFile(target);
  // A link to a file is no navigation of the page: the host never saw one
  // start, so nothing stays "loading".
  EXPECT_EQ(starting_.size(), startingBefore);

  // A link straight to the bucket's file, let through by this host (it
  // applies no frame rule), reaches the host the same way.
  deferral = nullptr;
  ASSERT_TRUE(ClickElement(page_, "bucket"));
  ASSERT_TRUE(PumpUntil([&] { return deferral != nullptr; }, 5000))
      << "starting: " << (starting_.empty() ? "" : starting_.back());
  EXPECT_EQ(uris.back(),
            u"https://firebasestorage.googleapis.com/v0/b/corventa-app.appspot.com/o/"
            u"plan.pdf?alt=media");
  // Cancelled by the host: no file where the runtime would have saved it.
  EXPECT_EQ(platform::NativePath(suggested), downloads_ + "/plan.pdf");
  held->put_Cancel(TRUE);
  deferral->Complete();
  PumpFor(500);
  EXPECT_EQ(FilesIn(downloads_), std::vector<std::string>{});
}

// A name longer than a file system takes (304 characters, 327 bytes) is cut
// to one it takes, at a character boundary and with its extension, so that
// the file can be saved under the name proposed.
// The host closes the view while WebKit waits to hear where a download of
// it goes: the host is never asked, and nothing is saved anywhere.
TEST_F(PageEventsTest, DownloadOfAViewClosedMeanwhileWritesNothing) {
  int asked = 0;
  OnDownloadStarting(
      [&](ICoreWebView2DownloadStartingEventArgs*, const std::u16string&) { ++asked; });
  // Taken as WebKit asks for the destination; the runtime's own handler then
  // puts the question on the window thread's queue.
  WebKitDownload* download = nullptr;
  gpointer downloadClass = g_type_class_ref(WEBKIT_TYPE_DOWNLOAD);  // its signals exist
  const guint decideDestination = g_signal_lookup("decide-destination", WEBKIT_TYPE_DOWNLOAD);
  ASSERT_NE(decideDestination, 0u);
  gulong hook = g_signal_add_emission_hook(
      decideDestination, 0,
      [](GSignalInvocationHint*, guint, const GValue* values, gpointer data) -> gboolean {
        auto** out = static_cast<WebKitDownload**>(data);
        if (!*out) *out = WEBKIT_DOWNLOAD(g_object_ref(g_value_get_object(&values[0])));
        return TRUE;
      },
      &download, nullptr);
  const int requestsBefore = CountRequests(*deployment_, "app.corventa.com /files/report.pdf");
  ASSERT_TRUE(ClickElement(page_, "appfile"));
  // The window thread's queue is run only until then, so the question stays
  // queued until the view is closed.
  guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!download && std::chrono::steady_clock::now() < deadline) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  g_signal_remove_emission_hook(decideDestination, hook);
  g_type_class_unref(downloadClass);
  ASSERT_NE(download, nullptr) << "the download never asked for a destination";
  bool ended = false;
  g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload*, gpointer data) {
                     *static_cast<bool*>(data) = true;
                   }),
                   &ended);
  ASSERT_EQ(view_.controller->Close(), S_OK);
  EXPECT_TRUE(PumpUntil([&] { return ended; }));
  g_signal_handlers_disconnect_by_data(download, &ended);
  g_object_unref(download);
  EXPECT_EQ(CountRequests(*deployment_, "app.corventa.com /files/report.pdf"), requestsBefore + 1);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(FilesIn(downloads_), std::vector<std::string>{});
}

TEST_F(PageEventsTest, OverlongProposedNameIsCutKeepingTheExtension) {
  std::u16string suggested;
  std::string target;
  OnDownloadStarting([&](ICoreWebView2DownloadStartingEventArgs* args, const std::u16string&) {
    suggested = TakeString([&](LPWSTR* s) { return args->get_ResultFilePath(s); });
    std::string path = platform::NativePath(suggested);
    target = folder_ + path.substr(path.rfind('/'));
    args->put_ResultFilePath(platform::WidePath(target).c_str());
    args->put_Handled(TRUE);
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(view_.webView->Navigate(u"https://app.corventa.com/files/long-name.pdf"), S_OK);
  ASSERT_TRUE(PumpUntil([&] { return !suggested.empty(); }));
  std::string name = target.substr(target.rfind('/') + 1);
  EXPECT_LE(name.size(), 255u) << name;
  EXPECT_EQ(name.rfind("Überblick über das Quartal ", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".pdf") << name;
  EXPECT_EQ(suggested.find(u'\uFFFD'), std::u16string::npos) << name;
  ASSERT_TRUE(PumpUntil([&] {
    return ReadFile(target) == "%PDF-1.7\n% Corventa monthly report\n%%EOF\n";
  })) << name;
}

TEST(FitFileNameTest, CutsAtACharacterKeepingAShortExtension) {
  using platform::webview2::webkit::FitFileName;
  struct Case {
    std::string name, expected;
  } cases[] = {
      {"report.pdf", "report.pdf"},  // short: unchanged
      {std::string(10, 'a') + ".pdf", "aaaaaa.pdf"},
      {std::string(12, 'a'), std::string(10, 'a')},               // no extension
      {"a." + std::string(20, 'x'), "a." + std::string(8, 'x')},  // no short one
      {"aaaaa\xc3\xa9\xc3\xa9.txt", "aaaaa.txt"},                 // not inside "é"
      {"aaa  ....pdf", "aaa.pdf"},  // no trailing spaces or dots before it
  };
  for (const auto& c : cases) EXPECT_EQ(FitFileName(c.name, 10), c.expected) << c.name;
}

// The application saves a file of its storage bucket the way the storage
// SDK gets it: the page reads it from the bucket and saves it as a blob.
TEST_F(PageEventsTest, BucketFileReadByThePageIsSavedAsABlobOfTheApplication) {
  std::vector<std::u16string> uris;
  ComPtr<ICoreWebView2DownloadStartingEventArgs> held;
  ComPtr<ICoreWebView2Deferral> deferral;
  OnDownloadStarting([&](ICoreWebView2DownloadStartingEventArgs* args, const std::u16string& uri) {
    uris.push_back(uri);
    held = args;
    args->GetDeferral(&deferral);
  });
  ASSERT_FALSE(HasFatalFailure());
  const std::string bucketFile =
      "firebasestorage.googleapis.com /v0/b/corventa-app.appspot.com/o/plan.pdf?alt=media";
  const int bucketAsked = CountRequests(*deployment_, bucketFile);
  size_t startingBefore = starting_.size();
  ASSERT_TRUE(ClickElement(page_, "bucketfile"));
  ASSERT_TRUE(PumpUntil([&] { return deferral != nullptr; }, 5000))
      << "requests: " << ::testing::PrintToString(deployment_->Requests());
  ASSERT_EQ(uris.size(), 1u);
  EXPECT_EQ(uris[0].rfind(u"blob:https://app.corventa.com/", 0), 0u);
  std::string target = folder_ + "/saved-plan.pdf";
  held->put_ResultFilePath(platform::WidePath(target).c_str());
  deferral->Complete();
  ASSERT_TRUE(PumpUntil([&] {
    return ReadFile(target) == "%PDF-1.7\n% Corventa project plan\n1 0 obj << >> endobj\n%%EOF\n";
  })) << ReadFile(target);
  // The bytes came from the bucket; the page neither navigated nor moved.
  EXPECT_EQ(CountRequests(*deployment_, bucketFile), bucketAsked + 1);
  EXPECT_EQ(starting_.size(), startingBefore);
  EXPECT_EQ(TakeString([&](LPWSTR* s) { return view_.webView->get_Source(s); }), kApp);
}

// A blob the page saves where nothing may be written (sysfs refuses new
// files, even to root) ends interrupted with access denied, raised once.
TEST_F(PageEventsTest, BlobSavedWhereNothingMayBeWrittenIsInterrupted) {
  ComPtr<ICoreWebView2DownloadStartingEventArgs> held;
  ComPtr<ICoreWebView2DownloadOperation> operation;
  ComPtr<ICoreWebView2Deferral> deferral;
  std::vector<COREWEBVIEW2_DOWNLOAD_STATE> changes;
  OnDownloadStarting([&](ICoreWebView2DownloadStartingEventArgs* args, const std::u16string&) {
    held = args;
    args->get_DownloadOperation(&operation);
    EventRegistrationToken token;
    operation->add_StateChanged(
        Callback<ICoreWebView2StateChangedEventHandler>([&](ICoreWebView2DownloadOperation* sender,
                                                            IUnknown*) {
          COREWEBVIEW2_DOWNLOAD_STATE state;
          sender->get_State(&state);
          changes.push_back(state);
          return S_OK;
        }).Get(),
        &token);
    args->GetDeferral(&deferral);
  });
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_TRUE(ClickElement(page_, "bucketfile"));
  ASSERT_TRUE(PumpUntil([&] { return deferral != nullptr; }, 5000));
  held->put_ResultFilePath(platform::WidePath("/sys/saved-plan.pdf").c_str());
  deferral->Complete();
  ASSERT_TRUE(PumpUntil([&] { return !changes.empty(); }));
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  operation->get_InterruptReason(&reason);
  EXPECT_EQ(changes,
            std::vector<COREWEBVIEW2_DOWNLOAD_STATE>{COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED});
  EXPECT_EQ(reason, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED);
  EXPECT_FALSE(std::filesystem::exists("/sys/saved-plan.pdf"));
}

// A download link of the application whose answer redirects to another
// origin is no download: its target loads as a page-started navigation
// without a gesture, and the host's frame rule refuses the bucket before
// anything asks it.
TEST_F(PageEventsTest, DownloadLinkRedirectedToTheBucketIsANavigationTheRulesRefuse) {
  int downloads = 0;
  std::vector<std::u16string> frameStarts;
  OnDownloadStarting(
      [&](ICoreWebView2DownloadStartingEventArgs*, const std::u16string&) { ++downloads; });
  ASSERT_FALSE(HasFatalFailure());
  EventRegistrationToken token;
  view_.webView->add_FrameNavigationStarting(
      Callback<ICoreWebView2NavigationStartingEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            frameStarts.push_back(TakeString([&](LPWSTR* s) { return args->get_Uri(s); }));
            // As the host's frame rule: the bucket is no frame's to load.
            if (frameStarts.back().rfind(kApp, 0) != 0) args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
  const int linkAsked = CountRequests(*deployment_, "app.corventa.com /files/plan.pdf");
  const int bucketAsked = CountRequests(
      *deployment_,
      "firebasestorage.googleapis.com /v0/b/corventa-app.appspot.com/o/plan.pdf?alt=media");
  size_t startingBefore = starting_.size();
  RunScript(page_,
            "(() => { const a = document.createElement('a'); a.href = '/files/plan.pdf';"
            " a.download = 'plan.pdf'; document.body.appendChild(a); a.click(); return 1; })()");
  const std::u16string bucketFile =
      u"https://firebasestorage.googleapis.com/v0/b/corventa-app.appspot.com/o/"
      u"plan.pdf?alt=media";
  ASSERT_TRUE(PumpUntil(
      [&] {
        return std::find(frameStarts.begin(), frameStarts.end(), bucketFile) != frameStarts.end();
      },
      5000))
      << ::testing::PrintToString(frameStarts);
  PumpFor(500);
  EXPECT_EQ(downloads, 0);
  EXPECT_EQ(CountRequests(*deployment_, "app.corventa.com /files/plan.pdf"), linkAsked + 1);
  EXPECT_EQ(
      CountRequests(
          *deployment_,
          "firebasestorage.googleapis.com /v0/b/corventa-app.appspot.com/o/plan.pdf?alt=media"),
      bucketAsked);
  // Not user-initiated, so nothing reached the main view's rule either.
  EXPECT_EQ(starting_.size(), startingBefore);
  EXPECT_EQ(TakeString([&](LPWSTR* s) { return view_.webView->get_Source(s); }), kApp);
}

// Reported where the file really comes from, so a host that accepts only
// some places refuses a link that leads elsewhere.
TEST_F(PageEventsTest, DownloadLinkRedirectedToAnotherHostIsReportedFromThere) {
  std::vector<std::u16string> uris;
  OnDownloadStarting([&](ICoreWebView2DownloadStartingEventArgs* args, const std::u16string& uri) {
    uris.push_back(uri);
    args->put_Cancel(TRUE);
  });
  ASSERT_FALSE(HasFatalFailure());
  RunScript(page_,
            "(() => { const a = document.createElement('a'); a.href = '/files/moved.pdf';"
            " a.download = 'moved.pdf'; document.body.appendChild(a); a.click(); return 1; })()");
  ASSERT_TRUE(PumpUntil([&] { return !uris.empty(); }, 5000))
      << "requests: " << ::testing::PrintToString(deployment_->Requests());
  EXPECT_EQ(uris, std::vector<std::u16string>{u"https://files.example.net/moved.pdf"});
  PumpFor(300);
  EXPECT_EQ(uris.size(), 1u);
  EXPECT_EQ(TakeString([&](LPWSTR* s) { return view_.webView->get_Source(s); }), kApp);
}

TEST_F(PageEventsTest, PopUpAdoptedByTheHostKeepsItsOpenerAndAsksToClose) {
  HWND popupWindow = CreateShownWindow(1000);
  Hosted popup;
  bool closeRequested = false;
  BOOL userInitiated = FALSE;
  std::u16string requested;
  EventRegistrationToken token;
  view_.webView->add_NewWindowRequested(
      Callback<ICoreWebView2NewWindowRequestedEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            args->get_IsUserInitiated(&userInitiated);
            requested = TakeString([&](LPWSTR* s) { return args->get_Uri(s); });
            ComPtr<ICoreWebView2NewWindowRequestedEventArgs> kept(args);
            ComPtr<ICoreWebView2Deferral> deferral;
            args->GetDeferral(&deferral);
            // The host's own view, made after the request, takes the page.
            popup = CreateView(popupWindow);
            popup.webView->add_WindowCloseRequested(
                Callback<ICoreWebView2WindowCloseRequestedEventHandler>([&](ICoreWebView2*,
                                                                            IUnknown*) {
                  closeRequested = true;
                  return S_OK;
                }).Get(),
                &token);
            kept->put_NewWindow(popup.webView.Get());
            deferral->Complete();
            return S_OK;
          })
          .Get(),
      &token);
  ASSERT_TRUE(ClickElement(page_, "signin"));
  ASSERT_TRUE(PumpUntil([&] { return closeRequested; })) << Utf8(requested);
  EXPECT_TRUE(userInitiated);
  EXPECT_EQ(requested, u"https://accounts.google.com/o/oauth2/auth?client=corventa");
  // The sign-in page reached the application through window.opener.
  EXPECT_TRUE(PumpUntil(
      [&] { return deployment_->Requested("app.corventa.com", "/api/signed-in?who=ada"); }));
  std::u16string popupSource = TakeString([&](LPWSTR* s) { return popup.webView->get_Source(s); });
  EXPECT_EQ(popupSource, u"https://accounts.google.com/o/oauth2/auth?client=corventa");
}

TEST_F(PageEventsTest, DeniedPopUpLeavesNothingAndLoadsNothing) {
  std::vector<BOOL> gestures;
  EventRegistrationToken token;
  view_.webView->add_NewWindowRequested(
      Callback<ICoreWebView2NewWindowRequestedEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
            BOOL user = TRUE;
            args->get_IsUserInitiated(&user);
            gestures.push_back(user);
            args->put_Handled(TRUE);  // and no window: denied
            return S_OK;
          })
          .Get(),
      &token);
  int before = completed_;
  view_.webView->Navigate(u"https://app.corventa.com/popup-without-gesture");
  ASSERT_TRUE(PumpUntil([&] { return completed_ > before && gestures.size() == 2; }));
  PumpFor(500);
  EXPECT_EQ(gestures, (std::vector<BOOL>{FALSE, FALSE}));
  EXPECT_FALSE(deployment_->Requested("accounts.google.com", "/o/oauth2/auth?gesture=none"));
  EXPECT_FALSE(deployment_->Requested("www.example.com", "/"));
}

// A frame that asks for a permission is judged by its own address, not by
// the page around it: the host here allows only the application.
TEST_F(PageEventsTest, PermissionIsJudgedByTheFrameThatAsks) {
  std::vector<std::u16string> asking;
  EventRegistrationToken token;
  view_.webView->add_PermissionRequested(
      Callback<ICoreWebView2PermissionRequestedEventHandler>(
          [&](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            asking.push_back(TakeString([&](LPWSTR* s) { return args->get_Uri(s); }));
            args->put_State(asking.back().rfind(kApp, 0) == 0 ? COREWEBVIEW2_PERMISSION_STATE_ALLOW
                                                              : COREWEBVIEW2_PERMISSION_STATE_DENY);
            return S_OK;
          })
          .Get(),
      &token);
  ASSERT_EQ(view_.webView->Navigate(u"https://app.corventa.com/permission-frames"), S_OK);
  ASSERT_TRUE(PumpUntil(
      [&] { return deployment_->Requested("www.google.com", "/recaptcha/api2/answer"); }));
  ASSERT_EQ(asking.size(), 1u);
  EXPECT_EQ(Utf8(asking[0]), "https://www.google.com/recaptcha/api2/ask");
  EXPECT_TRUE(deployment_->Requested("www.google.com", "/recaptcha/api2/answer?code=1"));
}

// Repair cache as the host does it: clear, and reload from the completion.
TEST_F(PageEventsTest, ReloadRightAfterClearingTheCacheAsksTheServerAndKeepsTheCookies) {
  auto load = [&](const std::u16string& uri) {
    int before = completed_;
    view_.webView->Navigate(uri.c_str());
    ASSERT_TRUE(PumpUntil([&] { return completed_ > before; }));
  };
  const std::string cached = "app.corventa.com /static/cached.html";
  const std::string style = "app.corventa.com /static/app.css";
  int first = CountRequests(*deployment_, cached);
  load(u"https://app.corventa.com/static/cached.html");
  // The disk cache stores the page and its style sheet after they were shown;
  // each record holds its address.
  auto cacheHolds = [&](const std::string& address) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path cache = platform::NativePath(userDataFolder_) + "/cache";
    for (fs::recursive_directory_iterator it(cache, error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file(error) &&
          ReadFile(it->path().string()).find(address) != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(PumpUntil([&] {
    return cacheHolds("https://app.corventa.com/static/cached.html") &&
           cacheHolds("https://app.corventa.com/static/app.css");
  })) << "the disk cache never stored the page";
  load(u"https://app.corventa.com/projects");
  load(u"https://app.corventa.com/static/cached.html");
  // The second visit came from the cache.
  EXPECT_EQ(CountRequests(*deployment_, cached), first + 1);
  // A reload asks for the page itself again, but takes its style sheet from
  // the cache unless the cache was cleared.
  int styleBefore = CountRequests(*deployment_, style);

  auto webView13 = view_.webView.try_query<ICoreWebView2_13>();
  ASSERT_NE(webView13, nullptr);
  ComPtr<ICoreWebView2Profile> profile;
  ASSERT_EQ(webView13->get_Profile(&profile), S_OK);
  auto profile2 = profile.try_query<ICoreWebView2Profile2>();
  ASSERT_NE(profile2, nullptr);
  HRESULT cleared = E_FAIL;
  int before = completed_;
  ASSERT_EQ(profile2->ClearBrowsingData(
                COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE |
                    COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE,
                Callback<ICoreWebView2ClearBrowsingDataCompletedHandler>([&](HRESULT hr) {
                  cleared = hr;
                  view_.webView->Reload();
                  return S_OK;
                }).Get()),
            S_OK);
  ASSERT_TRUE(PumpUntil([&] { return completed_ > before; }));
  EXPECT_EQ(cleared, S_OK);
  EXPECT_EQ(CountRequests(*deployment_, cached), first + 2);
  EXPECT_EQ(CountRequests(*deployment_, style), styleBefore + 1);
  // The cookie went with the request.
  std::ifstream log(deployment_->logFile());
  std::string line, last;
  while (std::getline(log, line)) {
    if (line.find("/static/cached.html") != std::string::npos) last = line;
  }
  EXPECT_NE(last.find("session=signed-in-ada"), std::string::npos) << last;
}

}  // namespace
}  // namespace webkit_test
