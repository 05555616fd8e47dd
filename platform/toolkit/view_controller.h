// C++ client of the embedding API: the view controller and its view.
#pragma once

#include <memory>
#include <optional>

#include "platform/toolkit/embedding.h"
#include "platform/toolkit/engine.h"

namespace toolkit {

class View {
 public:
  explicit View(ToolkitDesktopViewRef view) : view_(view) {}
  // The view's child window.
  HWND GetNativeWindow() const { return ToolkitDesktopViewGetHWND(view_); }

 private:
  ToolkitDesktopViewRef view_;
};

// Owns the engine and the view. When creation failed, engine() and view()
// are null.
class ViewController {
 public:
  // `width` and `height` in physical pixels.
  ViewController(int width, int height, const EngineProject& project);
  ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  Engine* engine() const { return engine_.get(); }
  View* view() const { return view_.get(); }

  // A message of the top-level window: the result when the toolkit handled
  // it, nothing otherwise.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND hwnd, UINT message, WPARAM wparam,
                                                  LPARAM lparam);

  void ForceRedraw();

 private:
  ToolkitDesktopViewControllerRef controller_ = nullptr;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<View> view_;
};

}  // namespace toolkit
