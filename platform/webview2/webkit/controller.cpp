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
    : Controller(parent), container_(GTK_WIDGET(g_object_ref(container))) {
  webView_ = Make<WebViewImpl>(std::move(environment), this);
  TraceFirstDraws(webView_->view());
  Place(webView_->view());
}

ControllerImpl::~ControllerImpl() {
  // Letting go of a controller without closing it closes it.
  CloseNow();
}

void ControllerImpl::Closed() {
  webView_->Close();
  g_object_unref(container_);
  container_ = nullptr;
}

void ControllerImpl::Place(WebKitWebView* view) {
  if (closed() || !view) return;
  GtkWidget* widget = GTK_WIDGET(view);
  GtkWidget* parent = gtk_widget_get_parent(widget);
  if (parent != container_) {
    g_object_ref(widget);
    if (parent) gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_fixed_put(GTK_FIXED(container_), widget, 0, 0);
    g_object_unref(widget);
  }
  const RECT& bounds = this->bounds();
  int scale = std::max(1, gtk_widget_get_scale_factor(container_));
  int width = std::max<LONG>(0, bounds.right - bounds.left) / scale;
  int height = std::max<LONG>(0, bounds.bottom - bounds.top) / scale;
  gtk_fixed_move(GTK_FIXED(container_), widget, bounds.left / scale, bounds.top / scale);
  gtk_widget_set_size_request(widget, std::max(1, width), std::max(1, height));
  // An empty rectangle (a window smaller than the band above the view)
  // shows nothing.
  gtk_widget_set_visible(widget, visible() && width > 0 && height > 0);
  const COREWEBVIEW2_COLOR& background = this->background();
  GdkRGBA rgba{background.R / 255.0, background.G / 255.0, background.B / 255.0,
               background.A / 255.0};
  webkit_web_view_set_background_color(view, &rgba);
  webkit_web_view_set_zoom_level(view, zoomFactor());
}

void ControllerImpl::Changed(Property what) {
  static bool traced = false;
  if (what == Property::Visibility && visible() && !traced) {
    traced = true;
    CorventaTraceStart("web view shown");
  }
  Place(webView_->view());
}

HRESULT ControllerImpl::AcceptParent(HWND parent) {
  auto* container = parent ? static_cast<GtkWidget*>(Host().containerForWindow(parent)) : nullptr;
  if (!container) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  g_object_ref(container);
  g_object_unref(container_);
  container_ = container;
  return S_OK;
}

}  // namespace platform::webview2::webkit
