// Arguments of NavigationStarting, FrameNavigationStarting and
// NavigationCompleted.
#include "platform/webview2/webkit/web_view.h"

namespace platform::webview2::webkit {
namespace {

class NavigationStartingArgs : public RuntimeClass<ICoreWebView2NavigationStartingEventArgs> {
 public:
  NavigationStartingArgs(std::u16string uri, bool userInitiated, bool redirected, UINT64 id)
      : uri_(std::move(uri)), userInitiated_(userInitiated), redirected_(redirected), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return CopyOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = userInitiated_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  std::u16string uri_;
  BOOL userInitiated_;
  BOOL redirected_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

class NavigationCompletedArgs : public RuntimeClass<ICoreWebView2NavigationCompletedEventArgs2> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id,
                          int httpStatus)
      : success_(success), status_(status), id_(id), httpStatus_(httpStatus) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    if (!value) return E_POINTER;
    *value = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    if (!value) return E_POINTER;
    *value = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) override {
    if (!value) return E_POINTER;
    *value = httpStatus_;
    return S_OK;
  }

 private:
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
  int httpStatus_;
};

}  // namespace

ComPtr<ICoreWebView2NavigationStartingEventArgs> MakeNavigationStartingArgs(
    const std::u16string& uri, bool userInitiated, bool redirected, UINT64 id) {
  return Make<NavigationStartingArgs>(uri, userInitiated, redirected, id);
}

bool Cancelled(ICoreWebView2NavigationStartingEventArgs* args) {
  BOOL cancel = FALSE;
  args->get_Cancel(&cancel);
  return cancel;
}

ComPtr<ICoreWebView2NavigationCompletedEventArgs> MakeNavigationCompletedArgs(
    bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id, int httpStatus) {
  return Make<NavigationCompletedArgs>(success, status, id, httpStatus);
}

}  // namespace platform::webview2::webkit
