#include "webview_host/web_view_host.h"

#include <algorithm>
#include <utility>

#include "platform/toolkit/method_channel.h"
#include "platform/toolkit/standard_codec.h"
#include "webview_host/bridge.h"
#include "webview_host/popups.h"

namespace corventa {

namespace {

// The one process-wide owner of the session.
std::shared_ptr<State>& HostState() {
  static std::shared_ptr<State> state;
  return state;
}

}  // namespace

std::shared_ptr<State> CurrentHostState() {
  return HostState();
}

void InitializeWebViewHost(toolkit::BinaryMessenger* messenger, HWND topLevelWindow,
                           HWND toolkitViewWindow) {
  // A failure shows later, when a pop-up window cannot be created.
  RegisterPopupWindowClass();

  auto channel = std::make_unique<toolkit::MethodChannel>(
      messenger, bridge::kChannel, &toolkit::StandardMethodCodec::GetInstance());
  auto state = std::make_shared<State>(topLevelWindow, toolkitViewWindow, std::move(channel));
  // Replacing releases any previous State.
  HostState() = state;

  std::weak_ptr<State> weak = state;
  state->channel->SetMethodCallHandler(
      [weak](const toolkit::MethodCall& call, std::unique_ptr<toolkit::MethodResult> result) {
        // A copy: the handler (and this capture) may be cleared by a window
        // closed from a modal loop inside the call.
        std::weak_ptr<State> target = weak;
        HandleBridgeCall(target, call, std::move(result));
      });
}

void ShutdownWebViewHost() {
  std::shared_ptr<State> state = HostState();
  if (!state) return;
  state->Shutdown();
  if (state->channel) state->channel->SetMethodCallHandler(nullptr);
  // Only a State this call ended is dropped; the window may have started a
  // new one meanwhile.
  if (HostState() == state) HostState().reset();
}

bool RunQueuedHostTasks(UINT message) {
  if (message != TaskMessage) return false;
  // Held until the end: a task may shut the host down.
  std::shared_ptr<State> state = HostState();
  if (!state) return false;
  while (state->alive && !state->tasks.empty()) {
    std::function<void()> task = std::move(state->tasks.front());
    state->tasks.pop_front();
    task();
  }
  return true;
}

void LayoutMainWebView() {
  std::shared_ptr<State> state = HostState();
  if (!state || !state->alive) return;
  // A copy: the view must outlive its own layout.
  std::shared_ptr<View> view = state->mainView;
  LayoutWebView(*state, view.get());
}

void LayoutWebView(State& state, View* view) {
  if (!view || !view->controller) return;
  RECT bounds{0, 0, 0, 0};
  if (view->kind != ViewKind::Main) {
    GetClientRect(view->window, &bounds);
  } else {
    GetClientRect(state.viewWindow, &bounds);
    // The toolbar band at the view's DPI, rounded, never below the client area.
    bounds.top = std::min<LONG>(
        MulDiv(ToolbarBandHeight, static_cast<int>(GetDpiForWindow(state.viewWindow)),
               USER_DEFAULT_SCREEN_DPI),
        bounds.bottom);
  }
  view->controller->put_Bounds(bounds);
  view->controller->NotifyParentWindowPositionChanged();
}

}  // namespace corventa
