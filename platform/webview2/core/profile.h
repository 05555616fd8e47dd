// The profile behind a web view, as every runtime answers it: one profile,
// "Default", never in private mode. Where it lives on disk and how browsing
// data is cleared are the engine's part.
#pragma once

#include "platform/com/com.h"
#include "platform/webview2/core/event_args.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2 {

class Profile : public RuntimeClass<ICoreWebView2Profile2> {
 public:
  HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) override {
    return CopyOut(u"Default", value);
  }
  HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) override {
    return ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_PROFILE, handler);
  }
};

}  // namespace platform::webview2
