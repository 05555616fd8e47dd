// The WebView2 contract cases on the WebKit runtime, against the local
// deployment (the same cases run on the simulated runtime in
// ../contract_simulated_test.cpp). What a user does is done for real: links
// and buttons are put into the page and clicked through XTest, so WebKit
// sees a user gesture; what a script does alone runs from a timer of the
// page, where WebKit sees none.
#include <map>

#include "../contract/contract_cases.h"
#include "webkit_fixture.h"

namespace webkit_test {
namespace {

class WebKitDriver : public WebKitRuntimeTest, public contract::PageDriver {
 protected:
  // A case that stopped half-way must not leave the server down for the next.
  void TearDown() override {
    SetServerReachable(true);
    WebKitRuntimeTest::TearDown();
  }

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

  void NavigatePage(ICoreWebView2* webView, const std::u16string& uri,
                    contract::Initiator initiator) override {
    if (initiator == contract::Initiator::User) {
      Place(webView, "a", "contract-link", "e.href = '" + Utf8(uri) + "';");
      EXPECT_TRUE(ClickElement(PageOf(webView), "contract-link")) << "xdotool failed";
    } else {
      RunLater(webView, "location.href = '" + Utf8(uri) + "';");
    }
  }
  void PostForm(ICoreWebView2* webView, const std::u16string& uri,
                contract::Initiator initiator) override {
    std::string form = "e.method = 'post'; e.action = '" + Utf8(uri) +
                       "'; const field = document.createElement('input'); field.type = 'hidden';"
                       " field.name = 'note'; field.value = 'from the page';"
                       " const send = document.createElement('button'); send.type = 'submit';"
                       " send.id = 'contract-send'; send.textContent = 'Send';"
                       " send.style.cssText = 'width: 200px; height: 40px'; e.append(field, send)";
    Place(webView, "form", "contract-form", form);
    if (initiator == contract::Initiator::User) {
      EXPECT_TRUE(ClickElement(PageOf(webView), "contract-send")) << "xdotool failed";
    } else {
      RunLater(webView, "document.getElementById('contract-form').submit();");
    }
  }
  void LoadFrame(ICoreWebView2* webView, const std::u16string& uri) override {
    RunLater(webView, "const f = document.createElement('iframe'); f.src = '" + Utf8(uri) +
                          "'; document.body.appendChild(f);");
  }
  void OpenWindow(ICoreWebView2* webView, const std::u16string& uri,
                  contract::Initiator initiator) override {
    std::string open = "window.open('" + Utf8(uri) + "');";
    if (initiator == contract::Initiator::User) {
      Place(webView, "button", "contract-open", "e.onclick = () => " + open);
      EXPECT_TRUE(ClickElement(PageOf(webView), "contract-open")) << "xdotool failed";
    } else {
      RunLater(webView, open);
    }
  }
  void CloseWindowByScript(ICoreWebView2* webView) override {
    RunScript(PageOf(webView), "window.close(); 1");
  }
  // A location the page was allowed to know may still be unavailable (no
  // location service here): only PERMISSION_DENIED means denied.
  void RequestLocation(ICoreWebView2* webView) override {
    RunScript(PageOf(webView),
              "window.contractLocation = 'waiting'; navigator.geolocation.getCurrentPosition("
              "() => { window.contractLocation = 'allowed'; },"
              "(e) => { window.contractLocation = e.code === e.PERMISSION_DENIED ? 'denied' "
              ": 'allowed'; }); 1");
  }
  contract::PermissionAnswer LocationAnswer(ICoreWebView2* webView) override {
    std::string seen = RunScript(PageOf(webView), "window.contractLocation || ''");
    if (seen == "allowed") return contract::PermissionAnswer::Allowed;
    if (seen == "denied") return contract::PermissionAnswer::Denied;
    return contract::PermissionAnswer::Waiting;
  }
  void Download(ICoreWebView2* webView, const std::u16string& uri) override {
    RunScript(PageOf(webView),
              "const a = document.createElement('a'); a.href = '" + Utf8(uri) +
                  "'; a.download = ''; document.body.appendChild(a); a.click(); 1");
  }
  void KillPageProcess(ICoreWebView2* webView) override {
    webkit_web_view_terminate_web_process(PageOf(webView));
  }
  // The deployment stops and starts again on the same port, where the
  // browser's proxy setting points.
  void SetServerReachable(bool reachable) override {
    if (reachable == serverUp_) return;
    if (reachable) {
      ASSERT_TRUE(deployment_->Start(folder_, deployment_->port()));
    } else {
      deployment_->Stop();
    }
    serverUp_ = reachable;
  }
  bool CommitsErrorPages() override { return false; }
  bool AsksAfterThePageRequested() override { return true; }
  bool ProfileHolds(ICoreWebView2* webView, COREWEBVIEW2_BROWSING_DATA_KINDS kind) override {
    WebKitWebsiteDataTypes types = kind == COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES
                                       ? WEBKIT_WEBSITE_DATA_COOKIES
                                       : WEBKIT_WEBSITE_DATA_DISK_CACHE;
    struct Fetch {
      bool done = false;
      bool holds = false;
    } fetch;
    WebKitWebsiteDataManager* manager =
        webkit_web_context_get_website_data_manager(webkit_web_view_get_context(PageOf(webView)));
    webkit_website_data_manager_fetch(
        manager, types, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* out = static_cast<Fetch*>(data);
          GList* records = webkit_website_data_manager_fetch_finish(
              WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
          for (GList* it = records; it; it = it->next) {
            auto* record = static_cast<WebKitWebsiteData*>(it->data);
            const char* name = webkit_website_data_get_name(record);
            out->holds |= name && std::string(name).find("corventa.com") != std::string::npos;
          }
          g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
          out->done = true;
        },
        &fetch);
    WebKitRuntimeTest::PumpUntil([&] { return fetch.done; }, 5000);
    return fetch.holds;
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
  std::u16string ShownUri(ICoreWebView2* webView) override {
    const char* shown = webkit_web_view_get_uri(PageOf(webView));
    return platform::WidePath(shown ? shown : "");
  }
  std::string ScratchFolder() override { return folder_; }
  // sysfs refuses to create files in its folders (EACCES), even for root;
  // mode bits would not stop root and no read-only mount is at hand.
  std::string ReadOnlyFolder() override { return "/sys"; }

 private:
  WebKitWebView* PageOf(ICoreWebView2* webView) { return WebKitViewIn(windows_[webView]); }

  // Runs `script` as the page's own, from a timer: WebKit takes a script the
  // embedder runs for a user gesture, and passes a gesture on to timers of
  // up to a second. The timer first retitles the page, which WebKit reports
  // at once, so the wait ends when the script ran, even where it then leaves
  // the page, and never before.
  void RunLater(ICoreWebView2* webView, const std::string& script) {
    struct Later {
      std::string title;
      bool ran = false;
    } later{"contract-later-" + std::to_string(++laterRuns_)};
    WebKitWebView* page = PageOf(webView);
    gulong watch = g_signal_connect(
        page, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
          auto* later = static_cast<Later*>(data);
          const char* title = webkit_web_view_get_title(view);
          if (title && later->title == title) later->ran = true;
        }),
        &later);
    RunScript(page, "setTimeout(() => { document.title = '" + later.title + "'; " + script +
                        " }, 1100); 1");
    EXPECT_TRUE(WebKitRuntimeTest::PumpUntil([&] { return later.ran; }, 10000))
        << "the page's timer never ran: " << script;
    g_signal_handler_disconnect(page, watch);
  }

  // Puts a control over the page's top left corner, where nothing covers it;
  // `setUp` finishes the element `e`.
  void Place(ICoreWebView2* webView, const std::string& tag, const std::string& id,
             const std::string& setUp) {
    std::string script = "(() => { document.getElementById('" + id + "')?.remove();";
    script += "const e = document.createElement('" + tag + "'); e.id = '" + id + "';";
    script += "e.textContent = 'Go'; e.style.cssText = 'position: fixed; left: 10px; top: 10px;";
    script += " width: 200px; height: 40px; display: block; z-index: 1000';";
    script += setUp + "; document.body.appendChild(e); return 1; })()";
    RunScript(PageOf(webView), script);
  }

  std::map<ICoreWebView2*, HWND> windows_;
  std::vector<Hosted> hosted_;
  bool serverUp_ = true;
  int laterRuns_ = 0;
};

}  // namespace
}  // namespace webkit_test

namespace contract {
INSTANTIATE_TYPED_TEST_SUITE_P(WebKit, WebView2Contract, webkit_test::WebKitDriver);
}  // namespace contract
