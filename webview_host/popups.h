// Secure pop-up windows: sign-in pages and application blob documents open in
// top-level windows of the shell's own, owned by the host window, each with
// its own web view in the session's browser environment. At most three exist
// at a time; the runtime never opens a window of its own.
//
// A pop-up goes through these states:
//   requested  OpenPopup accepted the request and holds its deferral;
//   pending    its window exists (hidden), its View is in State::popups and
//              its controller is being created. Pending pop-ups count
//              towards the limit of three;
//   open       its web view was handed to the request, the deferral
//              completed and the window shown;
//   gone       not in State::popups, window destroyed, controller closed.
// Every path out of "requested" or "pending" completes the request's deferral
// exactly once. A controller that arrives for a pop-up that is gone (closed
// by the user, or the host shut down) is closed on arrival.
//
// The window's user data holds a plain pointer to its View, cleared before the
// View leaves State::popups (here and in State::Shutdown).
#pragma once

#include <memory>

#include "platform/webview2/webview2.h"
#include "platform/windows_api.h"
#include "webview_host/navigation_policy.h"

namespace corventa {

struct State;
struct View;

// Class name of every pop-up window.
inline constexpr char16_t PopupWindowClassName[] = u"CorventaSecureWebPopup";
// Fixed title of every pop-up: the page title is not shown.
inline constexpr char16_t PopupWindowTitle[] = u"Corventa";
// Size of a new pop-up window, in physical pixels (not scaled for DPI).
inline constexpr int PopupWindowWidth = 1000;
inline constexpr int PopupWindowHeight = 780;
// Pop-ups that may exist at once, pending ones included.
inline constexpr size_t MaxPopups = 3;

// Registers the pop-up window class. The result is ignored by the caller and
// the class is never unregistered.
bool RegisterPopupWindowClass();

// NewWindowRequested of every view (registered by SetUpView). Marks the
// request handled before anything else, then acts on DecideNewWindow for the
// requesting view's current source. A NavigateMainView decision that finds no
// main web view (it is being re-created) is dropped.
HRESULT OnNewWindowRequested(const std::weak_ptr<State>& weakState,
                             const std::weak_ptr<View>& weakView, ICoreWebView2* sender,
                             ICoreWebView2NewWindowRequestedEventArgs* args);

// Opens a pop-up of `kind` for a new-window request: takes the request's
// deferral, creates the hidden window, lists its View and asks the
// environment for its controller. Does nothing (the request stays handled,
// no window opens) at the limit of three pop-ups or without an environment.
void OpenPopup(const std::shared_ptr<State>& state, ICoreWebView2NewWindowRequestedEventArgs* args,
               ViewKind kind);

// Completion of a pop-up's controller creation: sets the view up, hands its
// web view to the request, completes the deferral and shows the window; or,
// on any failure or when the pop-up is gone, abandons it (closing a
// controller nobody will use) and completes the deferral.
HRESULT OnPopupControllerCreated(const std::weak_ptr<State>& weakState,
                                 const std::shared_ptr<View>& view,
                                 ICoreWebView2NewWindowRequestedEventArgs* args,
                                 ICoreWebView2Deferral* deferral, HRESULT result,
                                 ICoreWebView2Controller* controller);

// WindowCloseRequested of every view: a pop-up whose page calls window.close
// is closed from a queued task, never inside the event. The main view
// ignores it.
HRESULT OnWindowCloseRequested(const std::weak_ptr<State>& weakState,
                               const std::weak_ptr<View>& weakView, ICoreWebView2* sender,
                               IUnknown* args);

// Removes the pop-up whose window is `window` from State::popups, clears the
// window's user data, closes its controller and destroys the window. Does
// nothing when no pop-up has that window.
void ClosePopup(State& state, HWND window);

// Window procedure of every pop-up: WM_CLOSE closes the pop-up, WM_SIZE lays
// its web view out over the whole client area.
LRESULT CALLBACK PopupWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace corventa
