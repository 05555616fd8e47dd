// The web view host as seen from the host window: its start and end, the
// queued-task message and the layout of hosted browser views.
#pragma once

#include <memory>

#include "platform/toolkit/binary_messenger.h"
#include "platform/windows_api.h"
#include "webview_host/state.h"

namespace corventa {

// Private window message that runs the State's queued tasks (WM_APP + 0x427).
inline constexpr UINT TaskMessage = WM_APP + 0x427;
static_assert(TaskMessage == 0x8427);

// Height of the toolbar band at the top of the host window, in logical
// (96-DPI) pixels. The main web view starts below it.
inline constexpr int ToolbarBandHeight = 64;

// The process-wide current host state (null before the first
// InitializeWebViewHost and after ShutdownWebViewHost).
std::shared_ptr<State> CurrentHostState();

// Starts the web view host for a newly created host window: registers the
// pop-up window class, creates the State with the bridge channel on
// `messenger` and registers the bridge handler. Replaces (and releases) any
// previous State. Creates no browser environment: "initialize" does that.
void InitializeWebViewHost(toolkit::BinaryMessenger* messenger, HWND topLevelWindow,
                           HWND toolkitViewWindow);

// Ends the web view host: shuts the State down, clears the bridge handler
// and drops the current host state. Does nothing without one.
void ShutdownWebViewHost();

// Runs the current State's queued tasks for TaskMessage. Returns false
// (message not handled) for any other message or when there is no State.
bool RunQueuedHostTasks(UINT message);

// Lays out the current State's main web view, if there is one.
void LayoutMainWebView();

// Sets the bounds of `view`: a pop-up fills its window's client area; the
// main view fills the client area of `state.viewWindow` below the toolbar
// band (scaled to the window's DPI with MulDiv, clamped to the client
// height). Does nothing for a null view or a view without a controller.
void LayoutWebView(State& state, View* view);

}  // namespace corventa
