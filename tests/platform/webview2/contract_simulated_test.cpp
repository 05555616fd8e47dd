// The WebView2 contract cases on the simulated runtime (the same cases run on
// the WebKit runtime in webkit/contract_webkit_test.cpp). Its pages are the
// runtime's own test controls, and the network answers as the local
// deployment does.
#include <filesystem>
#include <map>

#include "contract/contract_cases.h"
#include "runtime_fixture.h"

namespace {

class SimulatedDriver : public RuntimeTest, public contract::PageDriver {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    SetServerReachable(true);
  }

  ComPtr<ICoreWebView2> CreateWebView() override {
    // The controller stays: letting it go would close the web view.
    hosted_.push_back(CreateDefaultView());
    return hosted_.back().webView;
  }
  bool PumpUntil(const std::function<bool()>& done) override {
    for (int i = 0; i < 100 && !done(); ++i) Advance(100000);
    return done();
  }
  void PumpBriefly() override { Advance(300000); }

  void NavigatePage(ICoreWebView2* webView, const std::u16string& uri,
                    contract::Initiator initiator) override {
    wv::PageNavigate(wv::WebViewOf(webView), uri, Simulated(initiator));
  }
  // The simulated page has no forms: a form sent to the top frame is that
  // frame's navigation, as any other.
  void PostForm(ICoreWebView2* webView, const std::u16string& uri,
                contract::Initiator initiator) override {
    NavigatePage(webView, uri, initiator);
  }
  void LoadFrame(ICoreWebView2* webView, const std::u16string& uri) override {
    frames_[uri] = wv::FrameNavigate(wv::WebViewOf(webView), uri);
  }
  void OpenWindow(ICoreWebView2* webView, const std::u16string& uri,
                  contract::Initiator initiator) override {
    windows_.emplace(uri, wv::OpenWindow(wv::WebViewOf(webView), uri, Simulated(initiator)));
  }
  void CloseWindowByScript(ICoreWebView2* webView) override {
    wv::RequestWindowClose(wv::WebViewOf(webView));
  }
  void RequestLocation(ICoreWebView2* webView) override {
    permissions_[webView] =
        wv::RequestPermission(wv::WebViewOf(webView), COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION);
  }
  // The simulated page hears the state the host settled on; a request left
  // at default waits for a prompt this runtime does not have.
  contract::PermissionAnswer LocationAnswer(ICoreWebView2* webView) override {
    auto found = permissions_.find(webView);
    if (found == permissions_.end() || !found->second->finished) {
      return contract::PermissionAnswer::Waiting;
    }
    switch (found->second->permissionState) {
      case COREWEBVIEW2_PERMISSION_STATE_ALLOW:
        return contract::PermissionAnswer::Allowed;
      case COREWEBVIEW2_PERMISSION_STATE_DENY:
        return contract::PermissionAnswer::Denied;
      default:
        return contract::PermissionAnswer::Waiting;
    }
  }
  // The runtime suggests its downloads folder and the file's name.
  void Download(ICoreWebView2* webView, const std::u16string& uri) override {
    std::u16string name = uri.substr(uri.rfind(u'/') + 1);
    wv::StartDownload(wv::WebViewOf(webView), uri,
                      platform::WidePath(tempDir_) + u"\\Downloads\\" + name);
  }
  void KillPageProcess(ICoreWebView2* webView) override {
    wv::FailProcess(wv::WebViewOf(webView), COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  }
  // The simulated network is asked for what a navigation fetched, a frame
  // that was not cancelled, or a window's page that a web view (or the
  // runtime itself) took.
  bool WasRequested(const std::u16string& uri) override {
    for (const auto& navigation : wv::GetJournal().navigations) {
      bool fetched = navigation.result == wv::NavigationResult::Committed ||
                     navigation.result == wv::NavigationResult::Failed;
      if (fetched && (navigation.uri == uri || navigation.finalUri == uri)) return true;
    }
    auto frame = frames_.find(uri);
    if (frame != frames_.end() && frame->second->delivered && !frame->second->cancelled) {
      return true;
    }
    auto [first, last] = windows_.equal_range(uri);
    for (auto window = first; window != last; ++window) {
      if (window->second->newWindow != wv::kNoWebView) return true;
    }
    // A window the runtime opened by itself loads its page too.
    for (const auto& [opener, opened] : wv::GetJournal().runtimeWindows) {
      if (opened == uri) return true;
    }
    return false;
  }
  // Every address the cases use, as the local deployment answers it, or
  // failing to connect.
  void SetServerReachable(bool reachable) override {
    auto answer = [&](wv::UrlAnswer up) {
      return reachable ? up : wv::UrlAnswer::Error(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
    };
    for (const char16_t* page :
         {contract::kPage, contract::kOtherPage, contract::kThirdPage, contract::kForeignPage,
          contract::kForeign, contract::kPopup, contract::kFormPage, contract::kForeignFormPage,
          contract::kAcceptedFormPage}) {
      wv::SetAnswer(page, answer(wv::UrlAnswer::Page("<h1>page</h1>")));
    }
    wv::UrlAnswer home = wv::UrlAnswer::Page("<h1>home</h1>");
    home.setCookies["session"] = "signed-in-ada";
    wv::SetAnswer(contract::kHome, answer(home));
    wv::SetAnswer(contract::kMovedTarget, answer(wv::UrlAnswer::Page("<h1>sign in</h1>")));
    wv::SetAnswer(contract::kMovedToSignIn,
                  answer(wv::UrlAnswer::Redirect(contract::kMovedTarget)));
    wv::SetAnswer(contract::kMissing, answer(wv::UrlAnswer::Status(404)));
    wv::SetAnswer(contract::kForbidden, answer(wv::UrlAnswer::Status(403)));
    wv::SetAnswer(contract::kAppFile, answer(wv::UrlAnswer::Page(contract::kAppFileBytes)));
    wv::SetAnswer(contract::kForeignFile, answer(wv::UrlAnswer::Page("%PDF-1.7 terms")));
  }
  bool CommitsErrorPages() override { return true; }
  bool AsksAfterThePageRequested() override { return false; }
  // Every profile here is the application's alone.
  bool ProfileHolds(ICoreWebView2*, COREWEBVIEW2_BROWSING_DATA_KINDS kind) override {
    return !wv::BrowsingData(userDataFolder_, kind).empty();
  }
  std::u16string ShownUri(ICoreWebView2* webView) override {
    wv::History history = wv::HistoryOf(wv::WebViewOf(webView));
    if (history.current < 0) return u"";
    return history.entries[static_cast<size_t>(history.current)];
  }
  std::string ScratchFolder() override { return tempDir_; }
  std::string ReadOnlyFolder() override {
    std::string folder = tempDir_ + "/read-only";
    std::filesystem::create_directories(folder);
    wv::SetDiskFault(wv::DiskFault::ReadOnlyFolder, platform::WidePath(folder));
    return folder;
  }

 private:
  static wv::Initiator Simulated(contract::Initiator initiator) {
    return initiator == contract::Initiator::User ? wv::Initiator::User : wv::Initiator::Script;
  }

  std::vector<Hosted> hosted_;
  std::map<std::u16string, wv::Outcome> frames_;
  std::multimap<std::u16string, wv::Outcome> windows_;
  std::map<ICoreWebView2*, wv::Outcome> permissions_;
};

}  // namespace

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(Simulated, WebView2Contract, SimulatedDriver);
}  // namespace contract
