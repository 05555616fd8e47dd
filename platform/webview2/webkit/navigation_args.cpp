// Arguments of NavigationStarting, FrameNavigationStarting and
// NavigationCompleted.
#include "platform/webview2/webkit/web_view.h"

namespace platform::webview2::webkit {

// Wraps the navigation's address, gesture flag, redirect flag and id in one args object for the
// starting handlers.
ComPtr<ICoreWebView2NavigationStartingEventArgs> MakeNavigationStartingArgs(
    const std::u16string& uri, bool userInitiated, bool redirected, UINT64 id) {
  return Make<NavigationStartingArgs>(uri, userInitiated, redirected, id);
}

// Starts from FALSE, so a read that sets nothing counts as not cancelled; any nonzero BOOL counts
// as cancelled.
bool Cancelled(ICoreWebView2NavigationStartingEventArgs* args) {
  BOOL cancel = FALSE;
  args->get_Cancel(&cancel);
  return cancel;
}

// Likewise for completion: success, error status, the navigation's id and its HTTP status.
ComPtr<ICoreWebView2NavigationCompletedEventArgs> MakeNavigationCompletedArgs(
    bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id, int httpStatus) {
  return Make<NavigationCompletedArgs>(success, status, id, httpStatus);
}

}  // namespace platform::webview2::webkit
