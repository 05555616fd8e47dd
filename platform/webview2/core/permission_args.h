// The arguments of PermissionRequested. What is done with the state the
// handlers leave (allow, deny, or the runtime's own prompt) is the engine's
// part, in Finish.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "platform/webview2/core/deferral.h"
#include "platform/webview2/core/event_args.h"

namespace platform::webview2 {

class PermissionArgs : public DeferrableArgs<ICoreWebView2PermissionRequestedEventArgs> {
 public:
  PermissionArgs(PostToWindowThread post, std::u16string uri, COREWEBVIEW2_PERMISSION_KIND kind,
                 std::shared_ptr<DeferralObserver> observer = nullptr)
      : DeferrableArgs(post, std::move(observer)), uri_(std::move(uri)), kind_(kind) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return CopyOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  // Neither runtime knows whether a gesture led to the request.
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) override {
    if (!state) return E_POINTER;
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    if (state != COREWEBVIEW2_PERMISSION_STATE_DEFAULT &&
        state != COREWEBVIEW2_PERMISSION_STATE_ALLOW &&
        state != COREWEBVIEW2_PERMISSION_STATE_DENY) {
      return E_INVALIDARG;
    }
    state_ = state;
    return S_OK;
  }

 protected:
  const std::u16string& uri() const { return uri_; }
  COREWEBVIEW2_PERMISSION_KIND kind() const { return kind_; }
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

 private:
  std::u16string uri_;
  COREWEBVIEW2_PERMISSION_KIND kind_;
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

}  // namespace platform::webview2
