#include "webview_host/state.h"

#include <utility>

#include "platform/windows_api.h"
#include "webview_host/web_view_host.h"

namespace corventa {

State::State(HWND topWindow, HWND viewWindow, std::unique_ptr<toolkit::MethodChannel> channel)
    : topWindow(topWindow), viewWindow(viewWindow), channel(std::move(channel)) {}

State::~State() = default;

void State::SetPhase(const std::string& newPhase) {
  if (!alive) return;
  // Copy first: the caller may pass `phase` itself to re-send the report.
  phase = std::string(newPhase);

  BOOL canGoBack = FALSE;
  BOOL canGoForward = FALSE;
  if (mainView && mainView->webView) {
    // A failed read must leave the flag false, whatever it wrote.
    if (FAILED(mainView->webView->get_CanGoBack(&canGoBack))) canGoBack = FALSE;
    if (FAILED(mainView->webView->get_CanGoForward(&canGoForward))) canGoForward = FALSE;
  }
  if (!channel) return;
  toolkit::EncodableMap report{
      {toolkit::EncodableValue(bridge::kFieldPhase), toolkit::EncodableValue(phase)},
      {toolkit::EncodableValue(bridge::kFieldCanGoBack),
       toolkit::EncodableValue(canGoBack != FALSE)},
      {toolkit::EncodableValue(bridge::kFieldCanGoForward),
       toolkit::EncodableValue(canGoForward != FALSE)},
  };
  channel->InvokeMethod(bridge::kStateReport,
                        std::make_unique<toolkit::EncodableValue>(std::move(report)));
}

void State::PostTask(std::function<void()> task) {
  if (!alive || !task) return;
  tasks.push_back(std::move(task));
  PostMessageW(topWindow, TaskMessage, 0, 0);
}

void State::Shutdown() {
  alive = false;

  // Taken out of the record first: closing a controller or destroying a
  // window must not find a half-walked list.
  std::vector<std::shared_ptr<View>> closing = std::move(popups);
  popups.clear();
  for (const std::shared_ptr<View>& view : closing) {
    if (!view) continue;
    // The pop-up's window procedure finds its View through the user data;
    // clearing it first keeps WM_DESTROY from acting on the session.
    if (view->window) SetWindowLongPtrW(view->window, GWLP_USERDATA, 0);
    if (view->controller) view->controller->Close();
    if (view->window) DestroyWindow(view->window);
  }

  if (std::shared_ptr<View> main = std::move(mainView)) {
    mainView.reset();
    if (main->controller) main->controller->Close();
  }

  environment.Reset();

  // Queued tasks hold the State; dropping them here also breaks that cycle.
  std::deque<std::function<void()>> dropped = std::move(tasks);
  tasks.clear();
}

}  // namespace corventa
