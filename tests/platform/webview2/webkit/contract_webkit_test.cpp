// The WebView2 contract cases on the WebKit runtime, against the local
// deployment (the same cases run on the simulated runtime in
// ../contract_simulated_test.cpp).
#include <map>

#include "../contract/contract_cases.h"
#include "webkit_fixture.h"

namespace webkit_test {
namespace {

class WebKitContract : public WebKitRuntimeTest, public contract::PageDriver {
 protected:
  contract::PageDriver& driver() { return *this; }

  ComPtr<ICoreWebView2> CreateWebView() override {
    HWND window = CreateShownWindow();
    Hosted hosted = CreateView(window);
    if (!hosted.webView) return nullptr;
    windows_[hosted.webView.Get()] = window;
    hosted_.push_back(hosted);  // the controller stays, or the view closes
    return hosted.webView;
  }
  bool PumpUntil(const std::function<bool()>& done) override {
    return WebKitRuntimeTest::PumpUntil(done, 20000);
  }
  void PumpBriefly() override { PumpFor(500); }
  void LoadFrame(ICoreWebView2* webView, const std::u16string& uri) override {
    RunScript(PageOf(webView), "const f = document.createElement('iframe'); f.src = '" + Utf8(uri) +
                                   "'; document.body.appendChild(f); 1");
  }
  void OpenWindowByScript(ICoreWebView2* webView, const std::u16string& uri) override {
    RunScript(PageOf(webView), "window.open('" + Utf8(uri) + "'); 1");
  }
  void KillPageProcess(ICoreWebView2* webView) override {
    webkit_web_view_terminate_web_process(PageOf(webView));
  }
  // The deployment's log holds every request for content, exactly.
  bool WasRequested(const std::u16string& uri) override {
    std::string text = Utf8(uri);
    size_t host = text.find("://") + 3;
    size_t path = text.find('/', host);
    std::string wanted = text.substr(host, path - host) + " " + text.substr(path);
    for (const auto& request : deployment_->Requests()) {
      if (request == wanted) return true;
    }
    return false;
  }

  WebKitWebView* PageOf(ICoreWebView2* webView) { return WebKitViewIn(windows_[webView]); }

  std::map<ICoreWebView2*, HWND> windows_;
  std::vector<Hosted> hosted_;
};

CORVENTA_WEBVIEW2_CONTRACT(WebKitContract)

}  // namespace
}  // namespace webkit_test
