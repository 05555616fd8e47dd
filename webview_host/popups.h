// Secure pop-up windows: sign-in pages and application blob documents open in
// top-level windows of the shell's own, owned by the host window, each with
// its own web view in the session's browser environment. At most three exist
// at a time; the runtime never opens a window of its own.
#pragma once

#include <memory>

#include "platform/webview2/webview2.h"
#include "platform/win32/win32_types.h"

struct State;
struct View;

// Class name of every pop-up window.
inline constexpr char16_t PopupWindowClassName[] = u"CorventaSecureWebPopup";

// Registers the pop-up window class. The result is ignored by the caller and
// the class is never unregistered.
bool RegisterPopupWindowClass();

// NewWindowRequested of every view (registered by SetUpView).
HRESULT OnNewWindowRequested(const std::weak_ptr<State>& weakState,
                             const std::weak_ptr<View>& weakView, ICoreWebView2* sender,
                             ICoreWebView2NewWindowRequestedEventArgs* args);

// WindowCloseRequested of every view: closes a pop-up whose page asked for it.
HRESULT OnWindowCloseRequested(const std::weak_ptr<State>& weakState,
                               const std::weak_ptr<View>& weakView, ICoreWebView2* sender,
                               IUnknown* args);
