// Inside the embedding library: the tooltip in a small window of its own.
//
// The UI library paints its tooltip into the view like everything else, but
// the host may lay windows of its own over the view (the browser below the
// toolbar), and a tooltip painted only in the view would be hidden under
// them. So while the UI shows a tooltip, a pop-up window owned by the view's
// top-level window shows the view's pixels under the tooltip's box, at the
// same place on the screen, above everything in that window. It is never
// activated and lets the pointer through.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/toolkit/ui_library_abi.h"
#include "platform/toolkit/view_painting.h"
#include "platform/windows_api.h"

namespace toolkit::internal {

class TooltipWindow {
 public:
  TooltipWindow() = default;
  ~TooltipWindow();
  TooltipWindow(const TooltipWindow&) = delete;
  TooltipWindow& operator=(const TooltipWindow&) = delete;

  // After a frame: shows `tooltip` (its box in the view's logical pixels)
  // with the pixels of `image`, or hides the window when there is none, the
  // view is not shown or the box lies outside the image.
  void Update(HWND view, const ViewImage& image, const std::optional<SemanticsNode>& tooltip);
  void Destroy();
  // The pop-up, or null before a tooltip was first shown.
  HWND window() const { return hwnd_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void Hide();
  void Paint();

  HWND hwnd_ = nullptr;
  std::vector<uint32_t> pixels_;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace toolkit::internal
