// The arguments of NewWindowRequested. Which web views may take the page,
// and what becomes of it once the handlers are done, are the engine's part.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/webview2/core/deferral.h"
#include "platform/webview2/core/event_args.h"

namespace platform::webview2 {

class NewWindowArgs : public DeferrableArgs<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  NewWindowArgs(PostToWindowThread post, std::u16string uri, bool userInitiated,
                std::shared_ptr<DeferralObserver> observer = nullptr)
      : DeferrableArgs(post, std::move(observer)),
        uri_(std::move(uri)),
        userInitiated_(userInitiated) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return CopyOut(uri_, uri); }
  // Once the runtime has acted on the request the answer is fixed.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) override {
    if (finished()) return kInvalidState;
    if (newWindow && !CanTake(newWindow)) return E_INVALIDARG;
    newWindow_ = newWindow;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) override {
    if (!newWindow) return E_POINTER;
    *newWindow = ComPtr<ICoreWebView2>(newWindow_).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = userInitiated_;
    return S_OK;
  }

 protected:
  // Only a fresh, open web view of the same runtime can take the page.
  virtual bool CanTake(ICoreWebView2* target) = 0;

  const std::u16string& uri() const { return uri_; }
  bool userInitiated() const { return userInitiated_; }
  bool handled() const { return handled_; }
  ICoreWebView2* newWindow() const { return newWindow_.Get(); }

 private:
  std::u16string uri_;
  BOOL userInitiated_;
  BOOL handled_ = FALSE;
  ComPtr<ICoreWebView2> newWindow_;
};

}  // namespace platform::webview2
