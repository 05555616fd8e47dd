/*
 * Adapts the navigation policy to the runtime's event arguments. Each handler reads the URI, with
 * an unreadable one read as empty, and asks the policy. It acts only by cancelling the event or
 * denying the permission, and it also hands an OpenExternally decision to the default browser. The
 * weak-pointer overload of ApplyNavigationPolicy locks the session, then calls the overload that
 * takes the view kind and top window, which does the work.
 */
#include "webview_host/navigation_events.h"

#include <string>

#include "webview_host/state.h"

namespace corventa {

namespace {

// A URI the runtime gives as null, or cannot give, is the empty string.
template <class Args>
std::u16string ReadUri(Args* args) {
  LPWSTR uri = nullptr;
  std::u16string text;
  if (SUCCEEDED(args->get_Uri(&uri)) && uri) text = AsUtf16(uri);
  // Called even when get_Uri failed: uri starts as null, and freeing null does nothing.
  CoTaskMemFree(uri);
  return text;
}

// A flag that cannot be read counts as false.
bool ReadUserInitiated(ICoreWebView2NavigationStartingEventArgs* args) {
  BOOL userInitiated = FALSE;
  if (FAILED(args->get_IsUserInitiated(&userInitiated))) return false;
  return userInitiated != FALSE;
}

}  // namespace

NavigationDecision ApplyNavigationPolicy(ICoreWebView2NavigationStartingEventArgs* args,
                                         ViewKind kind, HWND topWindow) {
  if (!args) return NavigationDecision::Block;
  const std::u16string uri = ReadUri(args);
  const NavigationDecision decision = DecideNavigation(uri, kind, ReadUserInitiated(args));
  if (decision != NavigationDecision::Allow) {
    // Block and OpenExternally both cancel, so an external URL never loads inside the view.
    args->put_Cancel(TRUE);
    if (decision == NavigationDecision::OpenExternally) OpenInDefaultBrowser(topWindow, uri);
  }
  return decision;
}

std::optional<NavigationDecision> ApplyNavigationPolicy(
    const std::weak_ptr<State>& state, const std::weak_ptr<View>& view,
    ICoreWebView2NavigationStartingEventArgs* args) {
  if (!args) return std::nullopt;
  std::shared_ptr<State> session = state.lock();
  std::shared_ptr<View> target = view.lock();
  if (!session || !target || !session->alive) {
    // Nothing may load into a view whose host has gone.
    args->put_Cancel(TRUE);
    return std::nullopt;
  }
  // The caller gets a decision only after the cancellation and the hand-off are done.
  return ApplyNavigationPolicy(args, target->kind, session->topWindow);
}

HRESULT OnFrameNavigationStarting(ICoreWebView2* /*sender*/,
                                  ICoreWebView2NavigationStartingEventArgs* args) {
  if (!args) return E_POINTER;
  if (!IsAllowedFrameUrl(ReadUri(args))) args->put_Cancel(TRUE);
  return S_OK;
}

HRESULT OnPermissionRequested(ICoreWebView2* /*sender*/,
                              ICoreWebView2PermissionRequestedEventArgs* args) {
  if (!args) return E_POINTER;
  const std::u16string uri = ReadUri(args);
  if (!IsAppOriginUrl(uri) && !IsSignInUrl(uri)) {
    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
  }
  return S_OK;
}

}  // namespace corventa
