// The simulated controller and web view. Internal to the runtime.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/webview2/core/controller.h"
#include "platform/webview2/core/handler_list.h"
#include "platform/webview2/core/web_view.h"
#include "platform/webview2/runtime_internal.h"

namespace platform::webview2 {

class ControllerImpl;

class WebViewImpl : public WebView {
 public:
  WebViewImpl(WebViewId id, ComPtr<EnvironmentImpl> environment, ControllerImpl* controller,
              uint64_t generation);

  // ICoreWebView2: navigation, the engine's part (the rest is WebView's)
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override;
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
  HRESULT STDMETHODCALLTYPE Reload() override;
  HRESULT STDMETHODCALLTYPE Stop() override;
  HRESULT STDMETHODCALLTYPE GoBack() override;
  HRESULT STDMETHODCALLTYPE GoForward() override;
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) override;
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) override;
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override;
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) override;

  // --- Runtime side ---
  WebViewId id() const { return id_; }
  uint64_t generation() const { return generation_; }
  bool closed() const { return closed_; }
  // Open, and its browser process still running: only then does it answer
  // calls and raise events.
  bool usable() const { return !closed_ && !environment_->browserExited(); }
  ControllerImpl* controller() const { return controller_; }
  const std::u16string& userDataFolder() const { return environment_->userDataFolder(); }
  EnvironmentImpl* environment() const { return environment_.Get(); }
  std::u16string Source() const;
  History CurrentHistory() const;

  // A page-initiated navigation of the top frame (link, script, new window).
  void StartNavigation(const std::u16string& uri, NavigationKind kind, bool userInitiated);
  // True when nothing was ever loaded or started (a fresh new-window target).
  bool IsPristine() const;
  // The controller closed: in-flight work stops and no event is raised again.
  void CloseFromController();

 protected:
  bool OffersInterface(REFIID riid) override;
  bool Usable() const override { return usable(); }
  // Refused once the view is closed or its browser has gone, and whenever a
  // test planned a registration failure.
  HRESULT MayRegister(const char* event) override;
  ICoreWebView2Environment* OwningEnvironment() const override { return environment_.Get(); }
  ComPtr<ICoreWebView2Profile> NewProfile() override;

 private:
  ~WebViewImpl() override;

  struct Navigation {
    UINT64 id;
    NavigationKind kind;
    bool userInitiated;
    std::u16string uri;
    bool redirected = false;
    int historyTarget = -1;  // back and forward: the entry to land on
    size_t record = 0;
    bool startingRaised = false;
    int redirects = 0;
  };

  NavigationRecord* Record(const Navigation& navigation);
  bool IsCurrent(UINT64 navigationId) const;
  void Begin(NavigationKind kind, const std::u16string& uri, bool userInitiated, int historyTarget);
  // Ends the in-flight navigation; its completion is raised as canceled when
  // its start was raised and events still flow.
  void Supersede(bool raiseCompletion);
  void RaiseStarting(UINT64 navigationId);
  void Fetch(UINT64 navigationId);
  void Arrive(UINT64 navigationId);
  // Puts the navigation's page into the history; raises HistoryChanged if it moved.
  void Commit(const Navigation& navigation);
  void PostCompleted(UINT64 navigationId, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                     int httpStatus);

  WebViewId id_;
  ComPtr<EnvironmentImpl> environment_;
  ControllerImpl* controller_;  // cleared by the controller as it goes
  uint64_t generation_;
  bool closed_ = false;
  std::vector<std::u16string> entries_;
  int current_ = -1;
  std::optional<Navigation> navigation_;
  bool everNavigated_ = false;

  friend class ControllerImpl;
};

class ControllerImpl : public Controller {
 public:
  ControllerImpl(ComPtr<EnvironmentImpl> environment, HWND parent, size_t record,
                 uint64_t generation);

  WebViewImpl* webView() const { return webView_.Get(); }
  // Its browser process exited: the view's window went with it, so nothing
  // of it shows any more.
  void BrowserProcessExited();

 protected:
  bool OffersInterface(REFIID riid) override;
  bool Usable() const override { return !closed() && webView_->usable(); }
  // The journal's controller record follows what the host set.
  void Changed(Property what) override;
  HRESULT AcceptParent(HWND parent) override;
  void ParentMoved() override;
  ICoreWebView2* WebView() const override { return webView_.Get(); }
  void Closed() override;

 private:
  ~ControllerImpl() override;
  ControllerRecord* Record();

  size_t record_;
  uint64_t generation_;
  ComPtr<WebViewImpl> webView_;
};

// Web views of the current generation, by id (null when gone).
WebViewImpl* FindWebView(WebViewId id);
// Web views of the current generation that are not closed, by id.
std::vector<WebViewImpl*> LiveWebViews();
// Arguments for NavigationStarting and FrameNavigationStarting.
ComPtr<ICoreWebView2NavigationStartingEventArgs> MakeNavigationStartingArgs(
    const std::u16string& uri, bool userInitiated, bool redirected, UINT64 navigationId);

}  // namespace platform::webview2
