// The web view's settings object, written once for every runtime: nine
// switches, all on for a new view. The runtime hears every change and applies
// what its engine has; the host may keep the object after its web view has
// gone, and then changes reach nobody.
#pragma once

#include <functional>
#include <utility>

#include "platform/com/com.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2 {

struct SettingsValues {
  BOOL isScriptEnabled = TRUE;
  BOOL isWebMessageEnabled = TRUE;
  BOOL areDefaultScriptDialogsEnabled = TRUE;
  BOOL isStatusBarEnabled = TRUE;
  BOOL areDevToolsEnabled = TRUE;
  BOOL areDefaultContextMenusEnabled = TRUE;
  BOOL areHostObjectsAllowed = TRUE;
  BOOL isZoomControlEnabled = TRUE;
  BOOL isBuiltInErrorPageEnabled = TRUE;
};

class WebViewSettings : public RuntimeClass<ICoreWebView2Settings> {
 public:
  using Changed = std::function<void(const SettingsValues&)>;
  explicit WebViewSettings(Changed changed) : changed_(std::move(changed)) {}

#define CORE_SETTING(Name, field)                              \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    if (!value) return E_POINTER;                              \
    *value = values_.field;                                    \
    return S_OK;                                               \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    values_.field = value ? TRUE : FALSE;                      \
    if (changed_) changed_(values_);                           \
    return S_OK;                                               \
  }
  CORE_SETTING(IsScriptEnabled, isScriptEnabled)
  CORE_SETTING(IsWebMessageEnabled, isWebMessageEnabled)
  CORE_SETTING(AreDefaultScriptDialogsEnabled, areDefaultScriptDialogsEnabled)
  CORE_SETTING(IsStatusBarEnabled, isStatusBarEnabled)
  CORE_SETTING(AreDevToolsEnabled, areDevToolsEnabled)
  CORE_SETTING(AreDefaultContextMenusEnabled, areDefaultContextMenusEnabled)
  CORE_SETTING(AreHostObjectsAllowed, areHostObjectsAllowed)
  CORE_SETTING(IsZoomControlEnabled, isZoomControlEnabled)
  CORE_SETTING(IsBuiltInErrorPageEnabled, isBuiltInErrorPageEnabled)
#undef CORE_SETTING

  const SettingsValues& values() const { return values_; }
  // The web view has gone: later changes are kept but reach nobody.
  void Detach() { changed_ = nullptr; }

 private:
  Changed changed_;
  SettingsValues values_;
};

}  // namespace platform::webview2
