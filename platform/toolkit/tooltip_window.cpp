/*
 * Copies the part of the view's last painted image that lies under the tooltip's box into its own
 * buffer, and shows that buffer in a top-most, non-activating, click-through pop-up at the same
 * place on the screen. Update crops the image, positions the pop-up, and creates the window
 * (registering its class first) when there is none. Proc finds the object through the window's
 * user data and routes WM_PAINT to Paint, which copies the buffer to the window. Destroy clears
 * that user data before destroying the window, so later messages go to DefWindowProcW instead of
 * this object.
 */
#include "platform/toolkit/tooltip_window.h"

#include <algorithm>
#include <cmath>

namespace toolkit::internal {
namespace {

constexpr char16_t kClassName[] = u"ToolkitTooltipWindow";

bool EnsureClass(WNDPROC proc) {
  WNDCLASSW existing{};
  // A class already registered by an earlier call is reused, so registration happens once per
  // process.
  if (GetClassInfoW(nullptr, AsWide(kClassName), &existing)) return true;
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = AsWide(kClassName);
  return RegisterClassW(&wc) != 0;
}

// Climbs through parents while the window has WS_CHILD, so the pop-up's owner is the view's
// top-level window; null in gives null out.
HWND TopLevelOf(HWND hwnd) {
  while (hwnd && (GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) hwnd = GetParent(hwnd);
  return hwnd;
}

}  // namespace

TooltipWindow::~TooltipWindow() {
  Destroy();
}

void TooltipWindow::Destroy() {
  if (hwnd_ && IsWindow(hwnd_)) {
    // Cleared first so messages sent during destruction find no object and go to DefWindowProcW
    // instead of Paint.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  // Reset even when the window is already gone, for example destroyed along with its owner, so the
  // next Update creates a new one.
  hwnd_ = nullptr;
}

void TooltipWindow::Hide() {
  if (hwnd_ && IsWindow(hwnd_) && IsWindowVisible(hwnd_)) ShowWindow(hwnd_, SW_HIDE);
}

void TooltipWindow::Update(HWND view, const ViewImage& image,
                           const std::optional<SemanticsNode>& tooltip) {
  if (!tooltip || !view || !IsWindowVisible(view) || !image.pixels) {
    Hide();
    return;
  }
  // The box in the image's physical pixels, inward to whole pixels (an edge
  // pixel the box only partly covers would show the view's background
  // around the tooltip) and kept within the image.
  const double ratio = image.devicePixelRatio;
  // Example with ratio 1.5 and a box at left 10.3, width 20: 15.45 rounds up to 16, and 45.45
  // rounds down to 45, giving 29 pixels.
  const int left = std::max(0, static_cast<int>(std::ceil(tooltip->left * ratio)));
  const int top = std::max(0, static_cast<int>(std::ceil(tooltip->top * ratio)));
  const int right =
      std::min(image.width, static_cast<int>(std::floor((tooltip->left + tooltip->width) * ratio)));
  const int bottom = std::min(
      image.height, static_cast<int>(std::floor((tooltip->top + tooltip->height) * ratio)));
  // Also taken when rounding inward leaves no whole pixel, or when the box lies entirely outside
  // the image.
  if (right <= left || bottom <= top) {
    Hide();
    return;
  }
  width_ = right - left;
  height_ = bottom - top;
  // Copied row by row because rows of the source image are `stride` pixels apart, while pixels_ is
  // packed at width_ per row.
  pixels_.resize(static_cast<size_t>(width_) * height_);
  for (int row = 0; row < height_; ++row) {
    const uint32_t* from = image.pixels + static_cast<size_t>(top + row) * image.stride + left;
    std::copy(from, from + width_, pixels_.begin() + static_cast<ptrdiff_t>(row) * width_);
  }
  POINT at{left, top};
  // Treats the pixel offset in the image as client coordinates of the view.
  ClientToScreen(view, &at);
  if (!hwnd_ || !IsWindow(hwnd_)) {
    // A stale handle is dropped first, so a failed creation leaves hwnd_ null.
    hwnd_ = nullptr;
    if (!EnsureClass(Proc)) return;
    hwnd_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT,
                            AsWide(kClassName), AsWide(u""), WS_POPUP, at.x, at.y, width_, height_,
                            TopLevelOf(view), nullptr, nullptr, nullptr);
    if (!hwnd_) return;
    // Messages sent during CreateWindowExW, before this point, find no object and go to
    // DefWindowProcW.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  // Runs on every update, so the pop-up follows the box, takes the new size, and stays top-most
  // without taking activation.
  SetWindowPos(hwnd_, HWND_TOPMOST, at.x, at.y, width_, height_, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Repaints at once with the new pixels; FALSE skips erasing because Paint covers every pixel.
  InvalidateRect(hwnd_, nullptr, FALSE);
  UpdateWindow(hwnd_);
}

void TooltipWindow::Paint() {
  PAINTSTRUCT paint{};
  HDC hdc = BeginPaint(hwnd_, &paint);
  if (!hdc) return;
  if (!pixels_.empty()) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top-down
    info.bmiHeader.biPlanes = 1;
    // With BI_RGB at 32 bits, each 0xAARRGGBB value is read as blue, green and red bytes, and the
    // alpha byte is ignored.
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(hdc, 0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                      static_cast<UINT>(height_), pixels_.data(), &info, DIB_RGB_COLORS);
  }
  EndPaint(hwnd_, &paint);
}

LRESULT CALLBACK TooltipWindow::Proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<TooltipWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Without an object (during creation or destruction) every message, WM_PAINT included, goes to
  // the default procedure.
  if (message == WM_PAINT && self) {
    self->Paint();
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace toolkit::internal
