// BeginPaint/EndPaint and SetDIBitsToDevice: the one way pixels reach the
// screen. The window manager keeps no pixels; the display backend is handed
// what a window procedure paints (display_backend.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/win32/window_manager_state.h"

namespace {

using platform::wm::Find;

// Device contexts handed out by BeginPaint and not yet ended.
std::unordered_map<HDC, HWND>& OpenContexts() {
  static auto* contexts = new std::unordered_map<HDC, HWND>();
  return *contexts;
}

uintptr_t g_nextContext = 1;

}  // namespace

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint) {
  platform::wm::Window* w = Find(hwnd);
  if (!w || !paint) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  w->needsPaint = false;
  std::memset(paint, 0, sizeof(*paint));
  HDC hdc = reinterpret_cast<HDC>(uintptr_t{0x70000000} + 4 * g_nextContext++);
  OpenContexts()[hdc] = hwnd;
  paint->hdc = hdc;
  GetClientRect(hwnd, &paint->rcPaint);
  return hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  return OpenContexts().erase(paint->hdc) ? TRUE : FALSE;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT lines, const void* bits, const BITMAPINFO* info,
                      UINT colorUse) {
  auto found = OpenContexts().find(hdc);
  if (found == OpenContexts().end() || !bits || !info || colorUse != DIB_RGB_COLORS) return 0;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  if (header.biBitCount != 32 || header.biCompression != BI_RGB || header.biWidth <= 0 ||
      header.biHeight == 0) {
    return 0;
  }
  HWND hwnd = found->second;
  RECT client{};
  if (!GetClientRect(hwnd, &client)) return 0;

  const bool topDown = header.biHeight < 0;
  const long bitmapWidth = header.biWidth;
  const long bitmapHeight = std::labs(header.biHeight);
  const auto* rows = static_cast<const uint8_t*>(bits);
  const size_t stride = static_cast<size_t>(bitmapWidth) * 4;

  // The destination rectangle, clipped to the client area.
  long left = std::max<long>(xDest, 0);
  long top = std::max<long>(yDest, 0);
  long right = std::min<long>(static_cast<long>(xDest) + static_cast<long>(width), client.right);
  long bottom = std::min<long>(static_cast<long>(yDest) + static_cast<long>(height), client.bottom);
  if (right <= left || bottom <= top) return 0;

  platform::PresentedPixels out;
  out.x = static_cast<int>(left);
  out.y = static_cast<int>(top);
  out.width = static_cast<int>(right - left);
  out.height = static_cast<int>(bottom - top);
  out.pixels.assign(static_cast<size_t>(out.width) * static_cast<size_t>(out.height), 0);
  // The source's top row in top-down terms: a bottom-up bitmap measures ySrc
  // from its bottom edge.
  const long sourceTop = topDown ? ySrc : bitmapHeight - (static_cast<long>(ySrc) + height);
  int copied = 0;
  for (long y = top; y < bottom; ++y) {
    long row = sourceTop + (y - yDest);  // top-down row of the bitmap
    if (row < 0 || row >= bitmapHeight) continue;
    long scan = topDown ? row : bitmapHeight - 1 - row;
    if (scan < static_cast<long>(startScan) || scan >= static_cast<long>(startScan + lines)) {
      continue;
    }
    const uint8_t* line = rows + static_cast<size_t>(scan - startScan) * stride;
    uint32_t* target = out.pixels.data() + static_cast<size_t>(y - top) * out.width;
    for (long x = left; x < right; ++x) {
      long column = xSrc + (x - xDest);
      if (column < 0 || column >= bitmapWidth) continue;
      std::memcpy(&target[x - left], line + column * 4, 4);
    }
    ++copied;
  }
  platform::wm::Backend().WindowPainted(hwnd, out);
  return copied;
}
