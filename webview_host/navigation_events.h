// The navigation policy's decision points: the NavigationStarting,
// FrameNavigationStarting and PermissionRequested handlers of every hosted
// view. Refusals are silent: the event is cancelled or the permission denied,
// and nothing is reported.
#pragma once

#include <memory>
#include <optional>

#include "platform/webview2/webview2.h"
#include "platform/windows_api.h"
#include "webview_host/navigation_policy.h"

namespace corventa {

struct State;
struct View;

// Policy part of a view's NavigationStarting handler. Locks `state` and
// `view`; when either is gone or the session is no longer alive, cancels the
// navigation and returns nothing. Otherwise decides for the view's kind,
// cancels a refused navigation and hands an OpenExternally one to the default
// browser (owned by the session's top window; a failed hand-off is ignored),
// and returns the decision so the main view can take its phase steps.
std::optional<NavigationDecision> ApplyNavigationPolicy(
    const std::weak_ptr<State>& state, const std::weak_ptr<View>& view,
    ICoreWebView2NavigationStartingEventArgs* args);

// The same for a live session whose view kind and top window are known.
NavigationDecision ApplyNavigationPolicy(ICoreWebView2NavigationStartingEventArgs* args,
                                         ViewKind kind, HWND topWindow);

// FrameNavigationStarting of every view: a frame may load only what
// IsAllowedFrameUrl accepts. It is never handed to the default browser, and the
// rule holds whatever the state of the host.
HRESULT OnFrameNavigationStarting(ICoreWebView2* sender,
                                  ICoreWebView2NavigationStartingEventArgs* args);

// PermissionRequested of every view: pages that are neither of the application
// origin nor sign-in pages are denied every permission; the others keep the
// runtime's default handling. The permission kind plays no part.
HRESULT OnPermissionRequested(ICoreWebView2* sender,
                              ICoreWebView2PermissionRequestedEventArgs* args);

}  // namespace corventa
