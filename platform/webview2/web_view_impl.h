// The simulated controller and web view. Internal to the runtime.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/webview2/core/handler_list.h"
#include "platform/webview2/runtime_internal.h"

namespace platform::webview2 {

class ControllerImpl;
class SettingsImpl;

class WebViewImpl : public RuntimeClass<ICoreWebView2_13> {
 public:
  WebViewImpl(WebViewId id, ComPtr<EnvironmentImpl> environment, ControllerImpl* controller,
              uint64_t generation);

  // ICoreWebView2
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override;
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
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler* h,
                                               EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* h, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override;
  // ICoreWebView2_2, _3, _4
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override;
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) override;
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override;
  // ICoreWebView2_13
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override;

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

  HandlerList<ICoreWebView2NavigationStartingEventHandler> frameNavigationStarting;
  HandlerList<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
  HandlerList<ICoreWebView2WindowCloseRequestedEventHandler> windowCloseRequested;
  HandlerList<ICoreWebView2PermissionRequestedEventHandler> permissionRequested;
  HandlerList<ICoreWebView2ProcessFailedEventHandler> processFailed;
  HandlerList<ICoreWebView2DownloadStartingEventHandler> downloadStarting;

 protected:
  bool OffersInterface(REFIID riid) override;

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
  ComPtr<SettingsImpl> settings_;
  bool closed_ = false;
  std::vector<std::u16string> entries_;
  int current_ = -1;
  std::optional<Navigation> navigation_;
  bool everNavigated_ = false;

  HandlerList<ICoreWebView2NavigationStartingEventHandler> navigationStarting_;
  HandlerList<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
  HandlerList<ICoreWebView2HistoryChangedEventHandler> historyChanged_;

  friend class ControllerImpl;
};

class ControllerImpl : public RuntimeClass<ICoreWebView2Controller2> {
 public:
  ControllerImpl(ComPtr<EnvironmentImpl> environment, HWND parent, size_t record,
                 uint64_t generation);

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) override;
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override;
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override;
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override;
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) override;
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) override;
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) override;
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) override;
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override;
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) override;
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* h, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override;
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override;
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override;

  WebViewImpl* webView() const { return webView_.Get(); }
  bool closed() const { return closed_; }
  bool usable() const { return !closed_ && webView_->usable(); }
  // Its browser process exited: the view's window went with it, so nothing
  // of it shows any more.
  void BrowserProcessExited();

  HandlerList<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed;

 protected:
  bool OffersInterface(REFIID riid) override;

 private:
  ~ControllerImpl() override;
  ControllerRecord* Record();
  void CloseNow();

  HWND parent_;
  size_t record_;
  uint64_t generation_;
  ComPtr<WebViewImpl> webView_;
  bool closed_ = false;
  BOOL visible_ = TRUE;
  RECT bounds_{0, 0, 0, 0};
  double zoomFactor_ = 1.0;
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

// Web views of the current generation, by id (null when gone).
WebViewImpl* FindWebView(WebViewId id);
// Web views of the current generation that are not closed, by id.
std::vector<WebViewImpl*> LiveWebViews();
// Arguments for NavigationStarting and FrameNavigationStarting.
ComPtr<ICoreWebView2NavigationStartingEventArgs> MakeNavigationStartingArgs(
    const std::u16string& uri, bool userInitiated, bool redirected, UINT64 navigationId);

}  // namespace platform::webview2
