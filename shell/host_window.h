// HostWindow: the program's one top-level window. It hosts the toolkit view
// as its content, starts and ends the web view host, stays hidden until the
// toolkit's first frame and gives every message to the host's task queue and
// the toolkit before handling it itself.
#pragma once

#include <memory>

#include "platform/toolkit/engine.h"
#include "platform/toolkit/view_controller.h"
#include "shell/win32_window.h"

namespace corventa {

class HostWindow : public Win32Window {
 public:
  // Keeps its own copy of `project`; it is used once, when the view
  // controller is created.
  explicit HostWindow(const toolkit::EngineProject& project);
  ~HostWindow() override;

 protected:
  // 1. the host's queued tasks (TaskMessage); 2. the toolkit, whose answer
  // ends the handling; 3. WM_FONTCHANGE reloads the toolkit's fonts;
  // 4. Win32Window, then the main web view's layout on WM_SIZE and
  // WM_DPICHANGED.
  LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override;
  // Creates the toolkit view controller (and engine) for the client area,
  // makes its view the content, starts the web view host and shows the
  // window after the next frame. False when the toolkit cannot start.
  bool OnWindowCreated() override;
  // Ends the web view host, then the toolkit view and engine.
  void OnWindowDestroying() override;

 private:
  toolkit::EngineProject project;
  // Destroyed before `project` (declared after it).
  std::unique_ptr<toolkit::ViewController> viewController;
};

}  // namespace corventa
