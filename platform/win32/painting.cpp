// BeginPaint/EndPaint and SetDIBitsToDevice: the one way pixels reach the
// screen. The window manager keeps no pixels; the display backend is handed
// what a window procedure paints (display_backend.h).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "platform/win32/window_manager_state.h"

namespace {

using platform::wm::Find;

// Device contexts handed out by BeginPaint and not yet ended: the window,
// and the area painting reaches (rcPaint).
struct PaintContext {
  HWND hwnd;
  RECT area;
};

std::unordered_map<HDC, PaintContext>& OpenContexts() {
  static auto* contexts = new std::unordered_map<HDC, PaintContext>();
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
  std::memset(paint, 0, sizeof(*paint));
  // What was invalidated; a WM_PAINT sent with nothing invalid paints all.
  if (w->needsPaint) {
    paint->rcPaint = w->invalid;
  } else {
    GetClientRect(hwnd, &paint->rcPaint);
  }
  w->needsPaint = false;
  HDC hdc = reinterpret_cast<HDC>(uintptr_t{0x70000000} + 4 * g_nextContext++);
  OpenContexts()[hdc] = PaintContext{hwnd, paint->rcPaint};
  paint->hdc = hdc;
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
  HWND hwnd = found->second.hwnd;
  RECT client{};
  if (!GetClientRect(hwnd, &client)) return 0;
  // Painting reaches only the area being painted (and the client area).
  const RECT& area = found->second.area;
  client = RECT{std::max(client.left, area.left), std::max(client.top, area.top),
                std::min(client.right, area.right), std::min(client.bottom, area.bottom)};

  const bool topDown = header.biHeight < 0;
  const long bitmapWidth = header.biWidth;
  const long bitmapHeight = std::labs(header.biHeight);
  const auto* rows = static_cast<const uint8_t*>(bits);
  const size_t stride = static_cast<size_t>(bitmapWidth) * 4;

  // The destination rectangle, clipped to the client area.
  long left = std::max<long>(xDest, client.left);
  long top = std::max<long>(yDest, client.top);
  long right = std::min<long>(static_cast<long>(xDest) + static_cast<long>(width), client.right);
  long bottom = std::min<long>(static_cast<long>(yDest) + static_cast<long>(height), client.bottom);
  if (right <= left || bottom <= top) return 0;

  // One buffer for the window thread's frequent small paints (a spinner, a
  // button, the toolbar band), not mapped and cleared afresh for each. A
  // larger one (a whole window's pixels: megabytes, painted at start-up, on a
  // change of screen or a resize) is given back once the display backend has
  // its copy, rather than held for the life of the process.
  constexpr size_t kKeptPixels = 256 * 1024;
  static std::vector<uint32_t> buffer;
  platform::PresentedPixels out;
  out.pixels = std::move(buffer);
  out.x = static_cast<int>(left);
  out.y = static_cast<int>(top);
  out.width = static_cast<int>(right - left);
  out.height = static_cast<int>(bottom - top);
  // The source's top row in top-down terms: a bottom-up bitmap measures ySrc
  // from its bottom edge.
  const long sourceTop = topDown ? ySrc : bitmapHeight - (static_cast<long>(ySrc) + height);
  // The bitmap's scan line for a destination row, or -1 where the bitmap (or
  // the scan lines given) has none.
  auto scanFor = [&](long y) -> long {
    long row = sourceTop + (y - yDest);  // top-down row of the bitmap
    if (row < 0 || row >= bitmapHeight) return -1;
    long scan = topDown ? row : bitmapHeight - 1 - row;
    if (scan < static_cast<long>(startScan) || scan >= static_cast<long>(startScan + lines)) {
      return -1;
    }
    return scan;
  };
  // The destination columns the bitmap has pixels for: the same in every row.
  const long firstX = std::max(left, static_cast<long>(xDest) - xSrc);
  const long endX = std::min(right, static_cast<long>(xDest) - xSrc + bitmapWidth);
  const size_t rowPixels = static_cast<size_t>(out.width);
  const size_t count = rowPixels * static_cast<size_t>(out.height);
  bool whole = firstX == left && endX == right;
  for (long y = top; whole && y < bottom; ++y) whole = scanFor(y) >= 0;
  if (whole) {
    out.pixels.resize(count);  // every pixel is written below
  } else {
    out.pixels.assign(count, 0);  // black where the bitmap has nothing
  }
  int copied = 0;
  for (long y = top; y < bottom; ++y) {
    long scan = scanFor(y);
    if (scan < 0) continue;
    if (firstX < endX) {
      const uint8_t* line = rows + static_cast<size_t>(scan - startScan) * stride +
                            static_cast<size_t>(xSrc + (firstX - xDest)) * 4;
      std::memcpy(out.pixels.data() + static_cast<size_t>(y - top) * rowPixels +
                      static_cast<size_t>(firstX - left),
                  line, static_cast<size_t>(endX - firstX) * 4);
    }
    ++copied;
  }
  platform::wm::Backend().WindowPainted(hwnd, out);
  if (out.pixels.capacity() <= kKeptPixels) buffer = std::move(out.pixels);
  return copied;
}
