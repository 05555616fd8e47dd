// A web view's processes failing: its page's process hanging, and the browser
// behind it going away. (A page's process ending is in page_events.cpp.)
#include "platform/webview2/webkit/web_view.h"

namespace platform::webview2::webkit {

void WebViewImpl::RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  ComPtr<WebViewImpl> keep(this);
  Post([keep, kind] {
    auto args = Make<ProcessFailedArgs>(kind);
    for (const auto& handler : keep->processFailed.Snapshot()) {
      if (keep->closed_) return;
      handler->Invoke(keep.Get(), args.Get());
    }
  });
}

// WebKit marks the page's process unresponsive when it has not answered a
// message (an input event, a load) for a few seconds; a load into a hung
// process otherwise just waits. The host treats it as any process failure.
void WebViewImpl::OnResponsiveChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* self = static_cast<WebViewImpl*>(data);
  if (self->closed_ || self->browserExited_) return;
  if (webkit_web_view_get_is_web_process_responsive(view)) return;
  self->RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
}

void WebViewImpl::BrowserExited() {
  if (closed_ || browserExited_) return;
  browserExited_ = true;
  navigation_.reset();
  provisional_ = false;
  RaiseProcessFailed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  if (view_) webkit_web_view_terminate_web_process(view_);
}

}  // namespace platform::webview2::webkit
