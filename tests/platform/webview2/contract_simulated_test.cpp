// The WebView2 contract cases on the simulated runtime (the same cases run on
// the WebKit runtime in webkit/contract_webkit_test.cpp).
#include <map>

#include "contract/contract_cases.h"
#include "runtime_fixture.h"

namespace {

class SimulatedContract : public RuntimeTest, public contract::PageDriver {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    wv::SetAnswer(contract::kPage, wv::UrlAnswer::Page("projects"));
    wv::SetAnswer(contract::kOtherPage, wv::UrlAnswer::Page("home"));
    wv::SetAnswer(contract::kMissing, wv::UrlAnswer::Status(404));
  }

  contract::PageDriver& driver() { return *this; }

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
  void LoadFrame(ICoreWebView2* webView, const std::u16string& uri) override {
    frames_[uri] = wv::FrameNavigate(wv::WebViewOf(webView), uri);
  }
  void OpenWindowByScript(ICoreWebView2* webView, const std::u16string& uri) override {
    windows_[uri] = wv::OpenWindow(wv::WebViewOf(webView), uri, wv::Initiator::Script);
  }
  void KillPageProcess(ICoreWebView2* webView) override {
    wv::FailProcess(wv::WebViewOf(webView), COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  }
  // The simulated network is asked for what a navigation fetched, a frame
  // that was not cancelled, or a window's page that a web view took.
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
    auto window = windows_.find(uri);
    return window != windows_.end() && window->second->newWindow != wv::kNoWebView;
  }

  std::vector<Hosted> hosted_;
  std::map<std::u16string, wv::Outcome> frames_;
  std::map<std::u16string, wv::Outcome> windows_;
};

CORVENTA_WEBVIEW2_CONTRACT(SimulatedContract)

}  // namespace
