// The controller: a web view placed in its parent window's container at the
// bounds and visibility the host sets. Bounds are physical pixels of the
// parent's client area; GTK places widgets in logical pixels.
#include <algorithm>
#include <cmath>

#include "platform/linux/start_trace.h"
#include "platform/webview2/webkit/web_view.h"

namespace platform::webview2::webkit {
namespace {

// With the start trace on: when the first view first paints. (GTK emits
// "draw" only to widgets with a handler, so a hook would not see it.)
void TraceFirstDraws(WebKitWebView* view) {
  static bool traced = false;
  if (traced || CorventaTraceReference() < 0) return;
  traced = true;
  g_signal_connect(view, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t*, gpointer) -> gboolean {
                     static int drawn = 0;
                     if (drawn++ < 3) CorventaTraceStart("web view drawn");
                     if (drawn == 3) {
                       g_signal_handlers_disconnect_matched(widget, G_SIGNAL_MATCH_FUNC, 0, 0,
                                                            nullptr, nullptr, nullptr);
                     }
                     return FALSE;
                   }),
                   nullptr);
}

}  // namespace

ControllerImpl::ControllerImpl(ComPtr<EnvironmentImpl> environment, HWND parent,
                               GtkWidget* container)
    : parent_(parent), container_(GTK_WIDGET(g_object_ref(container))) {
  webView_ = Make<WebViewImpl>(std::move(environment), this);
  TraceFirstDraws(webView_->view());
  Place(webView_->view());
}

ControllerImpl::~ControllerImpl() {
  // Letting go of a controller without closing it closes it.
  CloseNow();
}

void ControllerImpl::CloseNow() {
  if (closed_) return;
  closed_ = true;
  acceleratorKeyPressed.Clear();
  webView_->Close();
  g_object_unref(container_);
  container_ = nullptr;
}

void ControllerImpl::Place(WebKitWebView* view) {
  if (closed_ || !view) return;
  GtkWidget* widget = GTK_WIDGET(view);
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent != container_) {
    g_object_ref(widget);
    if (parent) gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_fixed_put(GTK_FIXED(container_), widget, 0, 0);
    g_object_unref(widget);
  }
  int scale = std::max(1, gtk_widget_get_scale_factor(container_));
  int width = std::max<LONG>(0, bounds_.right - bounds_.left) / scale;
  int height = std::max<LONG>(0, bounds_.bottom - bounds_.top) / scale;
  gtk_fixed_move(GTK_FIXED(container_), widget, bounds_.left / scale, bounds_.top / scale);
  gtk_widget_set_size_request(widget, std::max(1, width), std::max(1, height));
  // An empty rectangle (a window smaller than the band above the view)
  // shows nothing.
  gtk_widget_set_visible(widget, visible_ && width > 0 && height > 0);
  GdkRGBA rgba{background_.R / 255.0, background_.G / 255.0, background_.B / 255.0,
               background_.A / 255.0};
  webkit_web_view_set_background_color(view, &rgba);
  webkit_web_view_set_zoom_level(view, zoomFactor_);
}

HRESULT ControllerImpl::Close() {
  CloseNow();
  return S_OK;
}

HRESULT ControllerImpl::get_IsVisible(BOOL* isVisible) {
  if (!isVisible) return E_POINTER;
  if (closed_) return kInvalidState;
  *isVisible = visible_;
  return S_OK;
}

HRESULT ControllerImpl::put_IsVisible(BOOL isVisible) {
  if (closed_) return kInvalidState;
  visible_ = isVisible ? TRUE : FALSE;
  static bool traced = false;
  if (visible_ && !traced) {
    traced = true;
    CorventaTraceStart("web view shown");
  }
  Place(webView_->view());
  return S_OK;
}

HRESULT ControllerImpl::get_Bounds(RECT* bounds) {
  if (!bounds) return E_POINTER;
  if (closed_) return kInvalidState;
  *bounds = bounds_;
  return S_OK;
}

HRESULT ControllerImpl::put_Bounds(RECT bounds) {
  if (closed_) return kInvalidState;
  bounds_ = bounds;
  Place(webView_->view());
  return S_OK;
}

HRESULT ControllerImpl::get_ZoomFactor(double* zoomFactor) {
  if (!zoomFactor) return E_POINTER;
  if (closed_) return kInvalidState;
  *zoomFactor = zoomFactor_;
  return S_OK;
}

HRESULT ControllerImpl::put_ZoomFactor(double zoomFactor) {
  if (closed_) return kInvalidState;
  if (!(zoomFactor >= 0.25 && zoomFactor <= 5.0)) return E_INVALIDARG;
  zoomFactor_ = zoomFactor;
  Place(webView_->view());
  return S_OK;
}

HRESULT ControllerImpl::get_ParentWindow(HWND* parentWindow) {
  if (!parentWindow) return E_POINTER;
  if (closed_) return kInvalidState;
  *parentWindow = parent_;
  return S_OK;
}

HRESULT ControllerImpl::put_ParentWindow(HWND parentWindow) {
  if (closed_) return kInvalidState;
  auto* container =
      parentWindow ? static_cast<GtkWidget*>(Host().containerForWindow(parentWindow)) : nullptr;
  if (!container) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  parent_ = parentWindow;
  g_object_ref(container);
  g_object_unref(container_);
  container_ = container;
  Place(webView_->view());
  return S_OK;
}

HRESULT ControllerImpl::NotifyParentWindowPositionChanged() {
  // GTK moves child widgets with their window: nothing to recompute.
  return closed_ ? kInvalidState : S_OK;
}

HRESULT ControllerImpl::get_CoreWebView2(ICoreWebView2** coreWebView2) {
  if (!coreWebView2) return E_POINTER;
  *coreWebView2 = nullptr;
  if (closed_) return kInvalidState;
  *coreWebView2 = ComPtr<ICoreWebView2>(webView_.Get()).Detach();
  return S_OK;
}

HRESULT ControllerImpl::add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                  EventRegistrationToken* token) {
  if (closed_) return kInvalidState;
  return acceleratorKeyPressed.Add(h, token);
}

HRESULT ControllerImpl::remove_AcceleratorKeyPressed(EventRegistrationToken token) {
  return acceleratorKeyPressed.Remove(token);
}

HRESULT ControllerImpl::get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) {
  if (!color) return E_POINTER;
  if (closed_) return kInvalidState;
  *color = background_;
  return S_OK;
}

HRESULT ControllerImpl::put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) {
  if (closed_) return kInvalidState;
  // Only opaque or fully transparent backgrounds are supported.
  if (color.A != 0 && color.A != 255) return E_INVALIDARG;
  background_ = color;
  Place(webView_->view());
  return S_OK;
}

}  // namespace platform::webview2::webkit
