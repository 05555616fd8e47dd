// The main web view: its creation once the browser environment exists, the
// set-up shared by every hosted view (main and pop-ups), and the event
// handlers that keep the session phase in step with the main view.
//
// Visibility of the main view follows the phase: it is invisible while
// "loading", "offline", "failed" or "runtimeMissing" (the UI's status panel
// shows through) and visible only in "ready". Handlers hold weak references
// and leave the session alone once the State or View is gone or the State is
// no longer alive.
#pragma once

#include <memory>

#include "platform/webview2/webview2.h"
#include "webview_host/navigation_policy.h"
#include "webview_host/state.h"

namespace corventa {

// Default background of every browser view: opaque #F4F8FA, the UI's page
// colour, so nothing flashes white before the first paint.
inline constexpr COREWEBVIEW2_COLOR BackgroundColor{255, 0xF4, 0xF8, 0xFA};

// Creates the main View (replacing any previous one) and asks the
// environment for its controller, parented to the toolkit view window.
// Reports "failed" when the request is refused at once.
void CreateMainView(const std::shared_ptr<State>& state);

// Completion of the main controller's creation. Holds the View until it runs.
// Sets the view up and navigates it to the application origin; a set-up
// failure closes the controller, clears mainView and reports "runtimeMissing".
HRESULT OnMainControllerCreated(const std::weak_ptr<State>& weakState,
                                const std::shared_ptr<View>& view, HRESULT result,
                                ICoreWebView2Controller* controller);

// Prepares a view whose controller is set: takes its web view, applies the
// settings, the background colour, invisibility and layout, and registers
// every event handler. False when the view cannot host the application
// (no web view, no settings, no ICoreWebView2_4, or a required registration
// failed). Used for the main view and for pop-ups.
bool SetUpView(const std::shared_ptr<View>& view);

// NavigationStarting of every view: the navigation policy decides (and
// cancels what it refuses, or everything once the host is gone); the main
// view's phase then follows the decision.
HRESULT OnNavigationStarting(const std::weak_ptr<State>& weakState,
                             const std::weak_ptr<View>& weakView, ICoreWebView2* sender,
                             ICoreWebView2NavigationStartingEventArgs* args);

// What a main-frame navigation start in the main view does to the session,
// once the navigation policy has decided. Allow: the view is hidden and
// "loading" reported. A refusal during "loading" goes back to what the view
// holds now: "ready" (shown) over a good application page, "offline" over an
// error or foreign page, "failed" over nothing (both hidden). In any other
// phase a refusal changes nothing.
void FollowMainNavigationDecision(State& state, NavigationDecision decision);

// NavigationCompleted of every view. Main view: "ready" (shown) on a
// successful load of the application origin below HTTP 400, nothing for a
// superseded navigation, "offline" (hidden) otherwise. Pop-up: shown.
HRESULT OnNavigationCompleted(const std::weak_ptr<State>& weakState,
                              const std::weak_ptr<View>& weakView, ICoreWebView2* sender,
                              ICoreWebView2NavigationCompletedEventArgs* args);

// HistoryChanged of every view: re-sends the report with the unchanged phase,
// so the UI's Back and Forward follow the main view's history.
HRESULT OnHistoryChanged(const std::weak_ptr<State>& weakState, ICoreWebView2* sender,
                         IUnknown* args);

// ProcessFailed of every view: hides the main view and reports "failed".
HRESULT OnProcessFailed(const std::weak_ptr<State>& weakState, ICoreWebView2* sender,
                        ICoreWebView2ProcessFailedEventArgs* args);

// AcceleratorKeyPressed of every view's controller: Alt+Left and Alt+Right
// are marked handled and move the main view back or forward from a queued
// task, never inside the key event.
HRESULT OnAcceleratorKeyPressed(const std::weak_ptr<State>& weakState,
                                ICoreWebView2Controller* sender,
                                ICoreWebView2AcceleratorKeyPressedEventArgs* args);

}  // namespace corventa
