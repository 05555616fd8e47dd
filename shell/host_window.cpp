#include "shell/host_window.h"

#include <optional>
#include <utility>

#include "webview_host/web_view_host.h"

namespace corventa {

HostWindow::HostWindow(const toolkit::EngineProject& project) : project(project) {}

HostWindow::~HostWindow() {
  // Normally the window's WM_DESTROY has already ended both. An object
  // destroyed with its window still up must not leave the web view host
  // running on an engine that is about to go away.
  if (viewController) {
    ShutdownWebViewHost();
    viewController.reset();
  }
}

bool HostWindow::OnWindowCreated() {
  if (!Win32Window::OnWindowCreated()) return false;

  const RECT frame = ClientRect();
  // The old controller, if any, is destroyed after the replacement.
  viewController = std::make_unique<toolkit::ViewController>(frame.right - frame.left,
                                                             frame.bottom - frame.top, project);
  if (!viewController->engine() || !viewController->view()) return false;

  HWND viewWindow = viewController->view()->GetNativeWindow();
  AttachContent(viewWindow);
  InitializeWebViewHost(viewController->engine()->messenger(), NativeHandle(), viewWindow);

  // The engine belongs to this window, so the callback cannot outlive it.
  viewController->engine()->SetNextFrameCallback([this] { ShowNormal(); });
  // The window is shown only by the callback above: make sure a frame
  // follows it, even if the toolkit has already drawn its first one.
  viewController->ForceRedraw();
  return true;
}

void HostWindow::OnWindowDestroying() {
  // The web view host always ends before the toolkit engine.
  ShutdownWebViewHost();
  viewController.reset();
  Win32Window::OnWindowDestroying();
}

LRESULT HostWindow::HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (RunQueuedHostTasks(message)) return 0;

  if (viewController) {
    std::optional<LRESULT> result =
        viewController->HandleTopLevelWindowProc(hwnd, message, wparam, lparam);
    if (result) return *result;
  }

  if (message == WM_FONTCHANGE) {
    if (viewController && viewController->engine()) viewController->engine()->ReloadSystemFonts();
    return Win32Window::HandleWindowMessage(hwnd, message, wparam, lparam);
  }

  // Win32Window first: on WM_SIZE it resizes the toolkit view, whose client
  // area the main web view's bounds are computed from.
  const LRESULT result = Win32Window::HandleWindowMessage(hwnd, message, wparam, lparam);
  if (message == WM_SIZE || message == WM_DPICHANGED) LayoutMainWebView();
  return result;
}

}  // namespace corventa
