// Monitors, DPI and MulDiv.
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

#include "platform/win32/window_manager_state.h"

namespace platform::wm {
namespace {

// Monitor handles carry the generation of the monitor set, so a handle from
// before Machine::SetMonitors is no longer valid.
constexpr uintptr_t kMonitorBase = 0x4D000000;

// Area of the intersection; rectangles that only touch or miss each other give 0.
int64_t Overlap(const RECT& a, const RECT& b) {
  int64_t w = std::min(a.right, b.right) - std::max(a.left, b.left);
  int64_t h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}

// Squared distance between two rectangles (0 when they touch or overlap).
int64_t Distance(const RECT& a, const RECT& b) {
  // For a = {0,0,100,100} and b = {130,140,200,200}, dx is 30 and dy is 40, so the result is 900 +
  // 1600 = 2500.
  int64_t dx = std::max<int64_t>({0, int64_t{b.left} - a.right, int64_t{a.left} - b.right});
  int64_t dy = std::max<int64_t>({0, int64_t{b.top} - a.bottom, int64_t{a.top} - b.bottom});
  return dx * dx + dy * dy;
}

// Chooses the monitor with the largest overlap; the strict comparison keeps the lowest index on a
// tie, and no overlap at all yields no index.
std::optional<size_t> Containing(const RECT& rect) {
  const auto& monitors = S().monitors;
  std::optional<size_t> best;
  int64_t bestArea = 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    int64_t area = Overlap(rect, monitors[i].monitor);
    if (area > bestArea) {
      bestArea = area;
      best = i;
    }
  }
  return best;
}

// With pointLike set, only the rectangle's top-left point is tested, half-open on each monitor,
// and the first monitor in order that holds it wins. When nothing matches, flags choose the
// primary, the nearest, or nullptr for MONITOR_DEFAULTTONULL and any other value.
HMONITOR Pick(const RECT& rect, bool pointLike, DWORD flags) {
  const auto& monitors = S().monitors;
  if (monitors.empty()) return nullptr;
  std::optional<size_t> found;
  if (pointLike) {
    for (size_t i = 0; i < monitors.size() && !found; ++i) {
      const RECT& m = monitors[i].monitor;
      if (rect.left >= m.left && rect.left < m.right && rect.top >= m.top && rect.top < m.bottom) {
        found = i;
      }
    }
  } else {
    found = Containing(rect);
  }
  if (found) return MonitorHandleAt(*found);
  switch (flags) {
    case MONITOR_DEFAULTTOPRIMARY:
      return MonitorHandleAt(PrimaryIndex());
    case MONITOR_DEFAULTTONEAREST:
      return MonitorHandleAt(NearestMonitorIndex(rect));
    default:
      return nullptr;
  }
}

}  // namespace

// Handles encode the current generation and index + 1; an index past the list gives nullptr.
HMONITOR MonitorHandleAt(size_t index) {
  State& s = S();
  if (index >= s.monitors.size()) return nullptr;
  return reinterpret_cast<HMONITOR>(kMonitorBase + (uintptr_t{s.monitorGeneration} << 8) + index +
                                    1);
}

// Rebuilds each current handle and compares, so a handle from another generation matches none and
// gives nullptr.
const MonitorConfig* MonitorFor(HMONITOR monitor) {
  State& s = S();
  for (size_t i = 0; i < s.monitors.size(); ++i) {
    if (MonitorHandleAt(i) == monitor) return &s.monitors[i];
  }
  return nullptr;
}

// The first configured monitor is the primary.
size_t PrimaryIndex() {
  return 0;
}

// Overlap wins first; only a rectangle touching no monitor falls back to the smallest squared gap,
// ties keeping the lowest index. With no monitors it returns 0, which MonitorHandleAt turns into
// nullptr.
size_t NearestMonitorIndex(const RECT& rect) {
  const auto& monitors = S().monitors;
  if (auto found = Containing(rect)) return *found;
  size_t best = 0;
  int64_t bestDistance = std::numeric_limits<int64_t>::max();
  for (size_t i = 0; i < monitors.size(); ++i) {
    int64_t d = Distance(rect, monitors[i].monitor);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// An unknown handle reports 0.
UINT DpiOfMonitor(HMONITOR monitor) {
  const MonitorConfig* m = MonitorFor(monitor);
  return m ? m->dpi : 0;
}

}  // namespace platform::wm

using namespace platform;
using namespace platform::wm;
using platform::MonitorConfig;

HMONITOR MonitorFromPoint(POINT point, DWORD flags) {
  // A point becomes a 1x1 rectangle so that MONITOR_DEFAULTTONEAREST can measure distance from it.
  return Pick(RECT{point.x, point.y, point.x + 1, point.y + 1}, true, flags);
}

HMONITOR MonitorFromRect(LPCRECT rect, DWORD flags) {
  if (!rect) return nullptr;
  // An empty rectangle behaves like its top-left point.
  bool empty = rect->right <= rect->left || rect->bottom <= rect->top;
  RECT r = empty ? RECT{rect->left, rect->top, rect->left + 1, rect->top + 1} : *rect;
  return Pick(r, empty, flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    // An unknown window still gets the primary monitor unless the caller asked for null, even with
    // MONITOR_DEFAULTTONEAREST.
    return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorHandleAt(PrimaryIndex());
  }
  RECT screen = ScreenRect(*w);
  return MonitorFromRect(&screen, flags);
}

BOOL GetMonitorInfoW(HMONITOR monitor, MONITORINFO* info) {
  // cbSize must equal sizeof(MONITORINFO) exactly, so any larger structure is refused.
  if (!info || info->cbSize != sizeof(MONITORINFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const MonitorConfig* m = MonitorFor(monitor);
  // monitorInfoFails makes every lookup fail, whatever the handle.
  if (!m || S().monitorInfoFails) {
    SetLastError(ERROR_INVALID_MONITOR_HANDLE);
    return FALSE;
  }
  info->rcMonitor = m->monitor;
  info->rcWork = m->work;
  // A monitor is primary when its record is the one at PrimaryIndex.
  info->dwFlags = MonitorFor(MonitorHandleAt(PrimaryIndex())) == m ? MONITORINFOF_PRIMARY : 0;
  return TRUE;
}

// Both axes get the one dpi stored per monitor; the DPI type is ignored.
HRESULT GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE, UINT* dpiX, UINT* dpiY) {
  const MonitorConfig* m = MonitorFor(monitor);
  if (!m || !dpiX || !dpiY) return E_INVALIDARG;
  *dpiX = *dpiY = m->dpi;
  return S_OK;
}

UINT GetDpiForWindow(HWND hwnd) {
  // A child reports the dpi stored on its top-level window.
  Window* root = Find(TopLevelOf(hwnd));
  if (!root) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return root->dpi;
}

int MulDiv(int number, int numerator, int denominator) {
  // A zero denominator gives -1.
  if (denominator == 0) return -1;
  int64_t product = int64_t{number} * numerator;
  bool negative = (product < 0) != (denominator < 0);
  uint64_t n = product < 0 ? static_cast<uint64_t>(-product) : static_cast<uint64_t>(product);
  uint64_t d = denominator < 0 ? static_cast<uint64_t>(-int64_t{denominator})
                               : static_cast<uint64_t>(denominator);
  uint64_t q = n / d;
  // Halves round away from zero.
  if ((n % d) * 2 >= d) ++q;
  // A negative result may reach magnitude 2^31, the most negative int; anything beyond either
  // limit gives -1.
  if (q > (negative ? uint64_t{1} << 31 : uint64_t{std::numeric_limits<int>::max()})) return -1;
  return negative ? static_cast<int>(-static_cast<int64_t>(q)) : static_cast<int>(q);
}
