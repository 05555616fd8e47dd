// The web view's parts every runtime answers alike: a handler list per event
// and the add_/remove_ pair over it, and the settings, environment, profile
// and suspension getters. A runtime's web view derives from this, raises the
// events from the lists, makes the settings object, and does the navigation
// itself.
#pragma once

#include "platform/com/com.h"
#include "platform/webview2/core/handler_list.h"
#include "platform/webview2/core/results.h"
#include "platform/webview2/core/settings.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2 {

class WebView : public RuntimeClass<ICoreWebView2_13> {
 public:
  // Refused once the view is closed (the object stays the host's to read).
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    if (!settings) return E_POINTER;
    *settings = nullptr;
    if (!Usable()) return kInvalidState;
    *settings = ComPtr<ICoreWebView2Settings>(settings_.Get()).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override {
    if (!profile) return E_POINTER;
    *profile = nullptr;
    if (!Usable()) return kInvalidState;
    *profile = NewProfile().Detach();
    return S_OK;
  }
  // Answered even by a closed view.
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) override {
    if (!environment) return E_POINTER;
    *environment = ComPtr<ICoreWebView2Environment>(OwningEnvironment()).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) override {
    if (!isSuspended) return E_POINTER;
    *isSuspended = FALSE;  // no runtime here suspends a view
    return S_OK;
  }

#define CORE_WEB_VIEW_EVENT(Name, Handler, list)                                                \
  HRESULT STDMETHODCALLTYPE add_##Name(Handler* handler, EventRegistrationToken* token) override { \
    HRESULT allowed = MayRegister(#Name);                                                       \
    if (FAILED(allowed)) return allowed;                                                        \
    return list.Add(handler, token);                                                            \
  }                                                                                             \
  HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken token) override {              \
    return list.Remove(token);                                                                  \
  }
  CORE_WEB_VIEW_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                      navigationStarting)
  CORE_WEB_VIEW_EVENT(FrameNavigationStarting, ICoreWebView2NavigationStartingEventHandler,
                      frameNavigationStarting)
  CORE_WEB_VIEW_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler,
                      navigationCompleted)
  CORE_WEB_VIEW_EVENT(HistoryChanged, ICoreWebView2HistoryChangedEventHandler, historyChanged)
  CORE_WEB_VIEW_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler,
                      newWindowRequested)
  CORE_WEB_VIEW_EVENT(WindowCloseRequested, ICoreWebView2WindowCloseRequestedEventHandler,
                      windowCloseRequested)
  CORE_WEB_VIEW_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler,
                      permissionRequested)
  CORE_WEB_VIEW_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler, processFailed)
  CORE_WEB_VIEW_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler,
                      downloadStarting)
#undef CORE_WEB_VIEW_EVENT

  HandlerList<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
  HandlerList<ICoreWebView2NavigationStartingEventHandler> frameNavigationStarting;
  HandlerList<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
  HandlerList<ICoreWebView2HistoryChangedEventHandler> historyChanged;
  HandlerList<ICoreWebView2NewWindowRequestedEventHandler> newWindowRequested;
  HandlerList<ICoreWebView2WindowCloseRequestedEventHandler> windowCloseRequested;
  HandlerList<ICoreWebView2PermissionRequestedEventHandler> permissionRequested;
  HandlerList<ICoreWebView2ProcessFailedEventHandler> processFailed;
  HandlerList<ICoreWebView2DownloadStartingEventHandler> downloadStarting;

 protected:
  // Whether calls are answered: open, and (in the engine's say) its browser
  // still there.
  virtual bool Usable() const = 0;
  // S_OK when a handler for `event` (the name after add_) may be registered
  // now: by default, while the view is usable.
  virtual HRESULT MayRegister(const char* /*event*/) {
    return Usable() ? S_OK : kInvalidState;
  }
  virtual ICoreWebView2Environment* OwningEnvironment() const = 0;
  virtual ComPtr<ICoreWebView2Profile> NewProfile() = 0;

  // The web view closed: no handler is raised again or kept alive by it.
  void ClearHandlers() {
    navigationStarting.Clear();
    frameNavigationStarting.Clear();
    navigationCompleted.Clear();
    historyChanged.Clear();
    newWindowRequested.Clear();
    windowCloseRequested.Clear();
    permissionRequested.Clear();
    processFailed.Clear();
    downloadStarting.Clear();
  }

  // Made by the engine as the view is, with what it does on a change.
  ComPtr<WebViewSettings> settings_;
};

}  // namespace platform::webview2
