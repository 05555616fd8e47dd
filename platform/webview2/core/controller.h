// The controller, written once for every runtime: where the web view shows
// (parent window, bounds, visibility, zoom, background), its accelerator-key
// event, and closing. The engine's controller derives from it, shows the
// view as told (Changed) and owns the web view.
#pragma once

#include "platform/com/com.h"
#include "platform/webview2/core/handler_list.h"
#include "platform/webview2/core/results.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2 {

class Controller : public RuntimeClass<ICoreWebView2Controller2> {
 public:
  enum class Property { Visibility, Bounds, Zoom, Background, ParentWindow };

  explicit Controller(HWND parent) : parent_(parent) {}

  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) override {
    if (!isVisible) return E_POINTER;
    if (!Usable()) return kInvalidState;
    *isVisible = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) override {
    if (!Usable()) return kInvalidState;
    visible_ = isVisible ? TRUE : FALSE;
    Changed(Property::Visibility);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (!bounds) return E_POINTER;
    if (!Usable()) return kInvalidState;
    *bounds = bounds_;
    return S_OK;
  }
  // Taken as given: an inverted rectangle (a window smaller than the band
  // above the view) just shows nothing.
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    if (!Usable()) return kInvalidState;
    bounds_ = bounds;
    Changed(Property::Bounds);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) override {
    if (!zoomFactor) return E_POINTER;
    if (!Usable()) return kInvalidState;
    *zoomFactor = zoomFactor_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) override {
    if (!Usable()) return kInvalidState;
    if (!(zoomFactor >= 0.25 && zoomFactor <= 5.0)) return E_INVALIDARG;
    zoomFactor_ = zoomFactor;
    Changed(Property::Zoom);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) override {
    if (!parentWindow) return E_POINTER;
    if (!Usable()) return kInvalidState;
    *parentWindow = parent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) override {
    if (!Usable()) return kInvalidState;
    HRESULT accepted = AcceptParent(parentWindow);
    if (FAILED(accepted)) return accepted;
    parent_ = parentWindow;
    Changed(Property::ParentWindow);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    if (!Usable()) return kInvalidState;
    ParentMoved();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    CloseNow();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) override {
    if (!coreWebView2) return E_POINTER;
    *coreWebView2 = nullptr;
    if (!Usable()) return kInvalidState;
    *coreWebView2 = ComPtr<ICoreWebView2>(WebView()).Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(
      ICoreWebView2AcceleratorKeyPressedEventHandler* handler,
      EventRegistrationToken* token) override {
    if (!Usable()) return kInvalidState;
    return acceleratorKeyPressed.Add(handler, token);
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
    return acceleratorKeyPressed.Remove(token);
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) override {
    if (!color) return E_POINTER;
    if (!Usable()) return kInvalidState;
    *color = background_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    if (!Usable()) return kInvalidState;
    // Only opaque or fully transparent backgrounds are supported.
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    background_ = color;
    Changed(Property::Background);
    return S_OK;
  }

  bool closed() const { return closed_; }
  HWND parent() const { return parent_; }
  BOOL visible() const { return visible_; }
  const RECT& bounds() const { return bounds_; }
  double zoomFactor() const { return zoomFactor_; }
  const COREWEBVIEW2_COLOR& background() const { return background_; }

  HandlerList<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKeyPressed;

 protected:
  // Whether calls are answered: open, and (in the engine's say) its browser
  // still there.
  virtual bool Usable() const { return !closed_; }
  // The engine shows the view as the controller now says.
  virtual void Changed(Property what) = 0;
  // The engine checks a new parent window before the controller takes it.
  virtual HRESULT AcceptParent(HWND parent) = 0;
  virtual void ParentMoved() {}
  virtual ICoreWebView2* WebView() const = 0;
  // The controller closed: the engine closes its web view. Not called from
  // this class's destructor: an engine's controller that is let go of without
  // Close calls CloseNow in its own.
  virtual void Closed() = 0;

  void CloseNow() {
    if (closed_) return;
    closed_ = true;
    acceleratorKeyPressed.Clear();
    Closed();
  }
  // The view's window went with its browser: nothing of it shows any more.
  void MarkHidden() { visible_ = FALSE; }

 private:
  HWND parent_;
  bool closed_ = false;
  BOOL visible_ = TRUE;
  RECT bounds_{0, 0, 0, 0};
  double zoomFactor_ = 1.0;
  COREWEBVIEW2_COLOR background_{255, 255, 255, 255};
};

}  // namespace platform::webview2
