// The web view's events, written once for every runtime: a handler list per
// event and the add_/remove_ pair over it. A runtime's web view derives from
// this, raises the events from the lists, and says in MayRegister when a
// registration is refused.
#pragma once

#include "platform/com/com.h"
#include "platform/webview2/core/handler_list.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2 {

class WebViewEvents : public RuntimeClass<ICoreWebView2_13> {
 public:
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
  // S_OK when a handler for `event` (the name after add_) may be registered
  // now. A closed web view refuses with ERROR_INVALID_STATE (kInvalidState).
  virtual HRESULT MayRegister(const char* event) = 0;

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
};

}  // namespace platform::webview2
