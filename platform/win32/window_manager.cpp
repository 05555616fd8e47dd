// The in-memory window manager: classes, windows, placement, visibility,
// activation and focus, and the default window procedure.
#include <algorithm>
#include <cstring>

#include "platform/win32/window_manager_state.h"

namespace platform::wm {
namespace {

// Handles are spaced four apart above 0x10000, so each id maps to its own handle. For example, id
// 0 gives 0x10000 and id 3 gives 0x1000C.
HWND MakeHandle(uint64_t id) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10000 + id * 4));
}

// The window map is keyed by the handle's numeric value. Once a window is freed, its handle finds
// nothing.
uintptr_t Key(HWND hwnd) {
  return reinterpret_cast<uintptr_t>(hwnd);
}

LONG Width(const RECT& r) {
  return r.right - r.left;
}
LONG Height(const RECT& r) {
  return r.bottom - r.top;
}

// Windows with a caption (and not children) carry a frame that scales with
// their DPI: 16 x 39 physical pixels at 96 DPI, split as left = right =
// bottom = half the horizontal loss, and the rest at the top.
RECT FrameInsets(const Window& w) {
  // WS_CAPTION has more than one bit, so the check needs all of them. At 96 DPI the insets are {8,
  // 31, 8, 8}: horizontal 16, side 8, top 39 - 8. At 192 DPI they are {16, 62, 16, 16}.
  if ((w.style & WS_CHILD) || (w.style & WS_CAPTION) != WS_CAPTION) return RECT{0, 0, 0, 0};
  LONG horizontal = static_cast<LONG>(16 * w.dpi / 96);
  LONG vertical = static_cast<LONG>(39 * w.dpi / 96);
  LONG side = horizontal / 2;
  return RECT{side, vertical - side, horizontal - side, side};
}

// Decides whether creation clamps the size to the WM_GETMINMAXINFO track limits and whether the
// backend is told a minimum size.
bool HasSizingFrame(const Window& w) {
  return !(w.style & WS_CHILD) &&
         ((w.style & WS_CAPTION) == WS_CAPTION || (w.style & WS_THICKFRAME));
}

// An integer atom (IS_INTRESOURCE) is matched against class atoms. A string is compared after
// Lower, so names differing only in ASCII case name the same class. Either path returns null when
// nothing matches.
std::shared_ptr<WindowClass> FindClass(LPCWSTR name) {
  if (!name) return nullptr;
  State& s = S();
  if (IS_INTRESOURCE(name)) {
    ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& c : s.classes) {
      if (c->atom == atom) return c;
    }
    return nullptr;
  }
  std::u16string wanted = Lower(name);
  for (auto& c : s.classes) {
    if (Lower(c->name) == wanted) return c;
  }
  return nullptr;
}

bool IsVisibleFlag(const Window& w) {
  return (w.style & WS_VISIBLE) != 0;
}

// Gives the z-order list the window sits in, topmost first: the parent's children, or the
// top-level list when there is no parent or the parent is gone.
std::vector<HWND>& SiblingList(const Window& w) {
  if (w.parent) {
    if (Window* p = Find(w.parent)) return p->children;
  }
  return S().topLevels;
}

// Removes every occurrence, and does nothing if the handle is absent.
void RemoveFrom(std::vector<HWND>& list, HWND hwnd) {
  list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
}

// Minimised wins over maximised. Minimize keeps the maximized flag set, so a minimised maximised
// window reports SIZE_MINIMIZED.
WPARAM SizeType(const Window& w) {
  if (w.minimized) return SIZE_MINIMIZED;
  if (w.maximized) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

// Each coordinate goes through SHORT so negative values keep their sign in 16 bits. For example, x
// = -8 is stored as 0xFFF8 in the low word.
LPARAM PackPoint(LONG x, LONG y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(x)),
                    static_cast<WORD>(static_cast<SHORT>(y)));
}

// A minimised window reports a 0 x 0 client area. Other windows report their client width and
// height, each cut to 16 bits.
void SendSize(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  LONG cw = w->minimized ? 0 : Width(w->client);
  LONG ch = w->minimized ? 0 : Height(w->client);
  Send(hwnd, WM_SIZE, SizeType(*w), MAKELPARAM(static_cast<WORD>(cw), static_cast<WORD>(ch)));
}

void SendMove(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  // Top-level: the client area's screen position; child: its position in
  // the parent's client area.
  LONG x = w->rect.left + w->client.left;
  LONG y = w->rect.top + w->client.top;
  Send(hwnd, WM_MOVE, 0, PackPoint(x, y));
}

// Asks the window procedure for its client area (WM_NCCALCSIZE). Returns
// whether the client size changed.
bool RecalcClient(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return false;
  RECT r = w->rect;
  RECT calc = r;
  Send(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc));
  // The proc may have destroyed or moved the window, so the window is found and its rect read
  // again.
  w = Find(hwnd);
  if (!w) return false;
  r = w->rect;
  // A procedure may answer anything; keep the client area inside the window.
  calc.left = std::clamp(calc.left, r.left, r.right);
  calc.right = std::clamp(calc.right, calc.left, r.right);
  calc.top = std::clamp(calc.top, r.top, r.bottom);
  calc.bottom = std::clamp(calc.bottom, calc.top, r.bottom);
  // The client rect is stored relative to the window's top-left corner. For example, rect
  // {100,100,900,700} at 96 DPI with a caption yields calc {108,131,892,692}, which becomes client
  // {8,31,792,592}, 784 x 561.
  RECT client{calc.left - r.left, calc.top - r.top, calc.right - r.left, calc.bottom - r.top};
  // Only the size is compared. A client area that merely shifts returns false, so callers send no
  // WM_SIZE.
  bool sizeChanged = Width(client) != Width(w->client) || Height(client) != Height(w->client);
  w->client = client;
  return sizeChanged;
}

// Client rects always start at (0, 0). A minimised window has an empty one.
RECT ClientRectOf(const Window& w) {
  if (w.minimized) return RECT{0, 0, 0, 0};
  return RECT{0, 0, Width(w.client), Height(w.client)};
}

// The journal keeps the stored rect, which is parent-relative for a child. The backend gets screen
// coordinates plus the zero-origin client rect.
void NotifyBounds(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  S().bounds.push_back({hwnd, w->rect});
  Backend().WindowBoundsChanged(hwnd, ScreenRect(*w), ClientRectOf(*w));
}

// ApplyBounds and CheckDpi call each other, so one must be declared ahead.
void CheckDpi(HWND hwnd);
// Gives the display backend a resizable top-level window's tracking minimum.
void TellMinimumSize(HWND hwnd) {
  Window* w = Find(hwnd);
  // Only resizable top-level windows have a tracking minimum to report.
  if (!w || w->parent || !HasSizingFrame(*w)) return;
  MINMAXINFO info = DefaultMinMaxInfo(*w);
  Send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  // The WM_GETMINMAXINFO handler may destroy the window.
  if (!Find(hwnd)) return;
  Backend().WindowMinimumSizeChanged(hwnd, info.ptMinTrackSize.x, info.ptMinTrackSize.y);
}

// Moves and sizes a window, then tells it what changed.
void ApplyBounds(HWND hwnd, RECT next, UINT flags) {
  Window* w = Find(hwnd);
  if (!w) return;
  // Bounds that keep both position and size change nothing: no invalidation, no journal entry, no
  // messages.
  RECT old = w->rect;
  bool moved = next.left != old.left || next.top != old.top;
  bool sized = Width(next) != Width(old) || Height(next) != Height(old);
  if (!moved && !sized) return;
  w->rect = next;
  // The client area is recomputed before any notification, so WM_SIZE carries the new client size.
  bool clientSized = RecalcClient(hwnd);
  w = Find(hwnd);
  if (!w) return;
  // Only a size change repaints. SWP_NOREDRAW, which MoveWindow uses when repaint is FALSE, skips
  // it.
  if (sized && !(flags & SWP_NOREDRAW)) {
    InvalidateWhole(*w);
    Backend().WindowInvalidated(hwnd);
  }
  // The order is bounds record, then WM_SIZE if the client size changed, then WM_MOVE if the
  // position changed.
  NotifyBounds(hwnd);
  if (clientSized) SendSize(hwnd);
  if (moved) SendMove(hwnd);
  w = Find(hwnd);
  // The DPI check runs last. A window moved onto another monitor first learns its new place, then
  // gets WM_DPICHANGED.
  if (w && !w->parent) CheckDpi(hwnd);
}

// A top-level window takes the DPI of the monitor it is on. When that
// changes the window is told, with a suggested rectangle: the same top-left
// corner and the size scaled by the DPI ratio.
void CheckDpi(HWND hwnd) {
  State& s = S();
  // The flag stops recursion. A WM_DPICHANGED handler that calls SetWindowPos re-enters
  // ApplyBounds, whose nested CheckDpi then returns at once. Without monitors the DPI never
  // changes.
  if (s.inDpiChange || s.monitors.empty()) return;
  Window* w = Find(hwnd);
  if (!w) return;
  UINT next = s.monitors[NearestMonitorIndex(w->rect)].dpi;
  UINT old = w->dpi;
  if (next == old) return;
  // The DPI is stored and the backend told before the message. This lets the handler's
  // WM_NCCALCSIZE and WM_GETMINMAXINFO use the new DPI.
  w->dpi = next;
  Backend().WindowDpiChanged(hwnd, next);
  RECT r = w->rect;
  // For example, an 800 x 600 window moving from 96 to 144 DPI gets a suggested size of
  // MulDiv(800,144,96) = 1200 by 900, with the same left and top.
  RECT suggested{r.left, r.top,
                 r.left + MulDiv(Width(r), static_cast<int>(next), static_cast<int>(old)),
                 r.top + MulDiv(Height(r), static_cast<int>(next), static_cast<int>(old))};
  s.inDpiChange = true;
  // Both words of wParam carry the new DPI.
  Send(hwnd, WM_DPICHANGED, MAKEWPARAM(static_cast<WORD>(next), static_cast<WORD>(next)),
       reinterpret_cast<LPARAM>(&suggested));
  s.inDpiChange = false;
  // The frame follows the DPI even when the window kept its size.
  if (Find(hwnd) && RecalcClient(hwnd)) {
    NotifyBounds(hwnd);
    SendSize(hwnd);
  }
  w = Find(hwnd);
  // The tracking minimum scales with DPI, so a visible window reports it again.
  if (w && IsVisibleFlag(*w)) TellMinimumSize(hwnd);
}

// State and journal change first, then the backend is told, then messages are sent. Returns the
// previous focus, or the current one when nothing changes.
HWND ChangeFocus(HWND next) {
  State& s = S();
  HWND prev = s.focus;
  if (prev == next) return prev;
  s.focus = next;
  s.focusChanges.push_back(next);
  Backend().FocusChanged(next);
  if (prev && Find(prev)) Send(prev, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next), 0);
  // A WM_KILLFOCUS handler may move the focus elsewhere. WM_SETFOCUS goes out only if the new
  // window still has it.
  if (next && Find(next) && s.focus == next) {
    Send(next, WM_SETFOCUS, reinterpret_cast<WPARAM>(prev), 0);
  }
  return prev;
}

// Works like ChangeFocus. The old window gets WA_INACTIVE with the new one in lParam; the new one
// gets WA_ACTIVE only if its predecessor's handler left it active. DefWindowProcW answers
// WA_ACTIVE by focusing the window.
void SetActive(HWND next) {
  State& s = S();
  HWND prev = s.active;
  if (prev == next) return;
  s.active = next;
  Backend().ActiveWindowChanged(next);
  if (prev && Find(prev)) {
    Send(prev, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(next));
  }
  if (next && Find(next) && s.active == next) {
    Send(next, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(prev));
  }
  // With no active window nothing keeps the focus.
  if (!s.active && prev && s.focus && IsDescendant(prev, s.focus)) ChangeFocus(nullptr);
}

// The active window is going away (hidden, minimised, destroyed): its owner
// takes over when it can.
void HandOffActivation(HWND leaving) {
  HWND next = nullptr;
  if (Window* w = Find(leaving)) {
    Window* owner = Find(w->owner);
    // The owner takes over only if it is visible, not being destroyed and not disabled. Otherwise
    // nothing becomes active, which also drops focus held inside the leaving window.
    if (owner && IsVisibleFlag(*owner) && !owner->destroying && !(owner->style & WS_DISABLED)) {
      next = w->owner;
    }
  }
  SetActive(next);
}

// Walks up the parent chain, so a control inside a disabled parent counts as disabled. SetFocus
// uses this to refuse.
bool IsDisabled(HWND hwnd) {
  for (Window* w = Find(hwnd); w; w = Find(w->parent)) {
    if (w->style & WS_DISABLED) return true;
  }
  return false;
}

// Only flips WS_VISIBLE and tells the backend, with no messages. Callers send WM_SHOWWINDOW
// themselves when wanted. Becoming visible marks the whole client area for painting.
void SetVisibleFlag(HWND hwnd, bool visible) {
  Window* w = Find(hwnd);
  if (!w || IsVisibleFlag(*w) == visible) return;
  if (visible) {
    w->style |= WS_VISIBLE;
    InvalidateWhole(*w);
  } else {
    w->style &= ~WS_VISIBLE;
  }
  Backend().WindowVisibilityChanged(hwnd, visible);
}

// WM_DESTROY goes parent first, then children. destroyNotified makes each window get it at most
// once, even if DestroyWindow re-enters.
void SendDestroyTree(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || w->destroyNotified) return;
  w->destroying = true;
  w->destroyNotified = true;
  Send(hwnd, WM_DESTROY, 0, 0);
  w = Find(hwnd);
  if (!w) return;
  // The children are copied because handlers may destroy or reparent siblings while the list is
  // walked.
  std::vector<HWND> children = w->children;
  for (HWND child : children) SendDestroyTree(child);
}

// Focus and activation are cleared directly here, with no messages. Those were handed off earlier
// in DestroyWindow.
void Free(HWND hwnd) {
  State& s = S();
  Window* w = Find(hwnd);
  if (!w) return;
  RemoveFrom(SiblingList(*w), hwnd);
  if (s.focus == hwnd) s.focus = nullptr;
  if (s.active == hwnd) s.active = nullptr;
  // This matches the increment in CreateWindowExW. UnregisterClassW refuses while the count is
  // above zero.
  w->cls->windowCount--;
  DropMessagesFor(hwnd);
  // Erasing the entry destroys the Window. Every pointer from Find for this handle is dead after
  // this line.
  s.windows.erase(Key(hwnd));
  Backend().WindowDestroyed(hwnd);
}

// WM_NCDESTROY goes children first, the reverse of WM_DESTROY. Each window is freed right after
// its own WM_NCDESTROY.
void NcDestroyTree(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return;
  w->destroying = true;
  std::vector<HWND> children = w->children;
  for (HWND child : children) NcDestroyTree(child);
  // A child's handler may already have destroyed this window.
  if (!Find(hwnd)) return;
  Send(hwnd, WM_NCDESTROY, 0, 0);
  Free(hwnd);
}

// Scans every window for those whose owner is exactly this handle.
std::vector<HWND> OwnedBy(HWND owner) {
  std::vector<HWND> owned;
  for (auto& [key, w] : S().windows) {
    if (w->owner == owner) owned.push_back(w->hwnd);
  }
  return owned;
}

void Maximize(HWND hwnd) {
  State& s = S();
  Window* w = Find(hwnd);
  // Only top-level windows can be maximised, and only when a monitor exists to supply a work area.
  if (!w || w->parent || w->maximized || s.monitors.empty()) return;
  // A minimised window's restore rect was already saved by Minimize, so it is kept.
  if (!w->minimized) w->restoreRect = w->rect;
  w->minimized = false;
  w->maximized = true;
  RECT work = s.monitors[NearestMonitorIndex(w->rect)].work;
  RECT before = w->rect;
  Backend().WindowPlacementChanged(hwnd, false, true);
  ApplyBounds(hwnd, work, 0);
  // Same rectangle: ApplyBounds said nothing, but the size type changed.
  if (before == work) SendSize(hwnd);
}

// The rect is left as it is. Minimising only sets the flag and sends WM_SIZE with SIZE_MINIMIZED
// and 0 x 0.
void Minimize(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || w->parent || w->minimized) return;
  if (!w->maximized) w->restoreRect = w->rect;
  w->minimized = true;
  Backend().WindowPlacementChanged(hwnd, true, w->maximized);
  SendSize(hwnd);
}

void Restore(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w || (!w->maximized && !w->minimized)) return;
  // Restoring a minimised window, maximised or not, clears both flags and keeps the current rect.
  // Only a plain maximised window goes back to restoreRect.
  bool wasMaximized = w->maximized && !w->minimized;
  w->minimized = false;
  w->maximized = false;
  Backend().WindowPlacementChanged(hwnd, false, false);
  if (wasMaximized) {
    RECT before = w->rect;
    ApplyBounds(hwnd, w->restoreRect, 0);
    // The same reasoning as in Maximize: no bounds change still means a new size type to report.
    if (before == w->restoreRect) SendSize(hwnd);
  } else {
    SendSize(hwnd);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared helpers

Window* Find(HWND hwnd) {
  // Returns a pointer owned by the window map. Any Send can free the window, which is why callers
  // look it up again after each one.
  if (!hwnd) return nullptr;
  auto& windows = S().windows;
  auto it = windows.find(Key(hwnd));
  return it == windows.end() ? nullptr : it->second.get();
}

void InvalidateWhole(Window& w) {
  w.needsPaint = true;
  // A minimised window gets an empty invalid rect but still needs painting.
  w.invalid = ClientRectOf(w);
}

// The part is clipped to the client area, and a part outside it is ignored. Otherwise it grows the
// invalid area to the bounding box of both. For example, {0,0,10,10} plus {20,20,30,30} gives
// {0,0,30,30}.
void InvalidatePart(Window& w, const RECT& part) {
  const RECT client = ClientRectOf(w);
  RECT cut{std::max(part.left, client.left), std::max(part.top, client.top),
           std::min(part.right, client.right), std::min(part.bottom, client.bottom)};
  if (cut.right <= cut.left || cut.bottom <= cut.top) return;
  if (!w.needsPaint) {
    w.needsPaint = true;
    w.invalid = cut;
    return;
  }
  w.invalid = RECT{std::min(w.invalid.left, cut.left), std::min(w.invalid.top, cut.top),
                   std::max(w.invalid.right, cut.right), std::max(w.invalid.bottom, cut.bottom)};
}

// Returns null for an unknown handle, or when some ancestor in the chain no longer exists.
HWND TopLevelOf(HWND hwnd) {
  Window* w = Find(hwnd);
  while (w && w->parent) w = Find(w->parent);
  return w ? w->hwnd : nullptr;
}

// A window counts as its own descendant. So DestroyWindow, EnableWindow and others also catch
// focus held by the window itself.
bool IsDescendant(HWND ancestor, HWND hwnd) {
  for (Window* w = Find(hwnd); w; w = Find(w->parent)) {
    if (w->hwnd == ancestor) return true;
  }
  return false;
}

// Child rects are stored relative to the parent's client origin. ClientOrigin recurses up the
// chain. For example, parent client origin (108,131) and child {10,10,110,60} give
// {118,141,218,191}.
RECT ScreenRect(const Window& w) {
  if (!w.parent) return w.rect;
  Window* p = Find(w.parent);
  if (!p) return w.rect;
  POINT origin = ClientOrigin(*p);
  return RECT{origin.x + w.rect.left, origin.y + w.rect.top, origin.x + w.rect.right,
              origin.y + w.rect.bottom};
}

POINT ClientOrigin(const Window& w) {
  RECT screen = ScreenRect(w);
  return POINT{screen.left + w.client.left, screen.top + w.client.top};
}

WindowDescription Describe(const Window& w) {
  WindowDescription d;
  d.hwnd = w.hwnd;
  d.className = w.cls->name;
  d.title = w.title;
  d.style = w.style;
  d.exStyle = w.exStyle;
  d.parent = w.parent;
  d.owner = w.owner;
  d.windowRect = ScreenRect(w);
  d.clientRect = ClientRectOf(w);
  d.visible = IsVisibleFlag(w);
  d.enabled = !(w.style & WS_DISABLED);
  // A window without its own big icon shows its class icon.
  d.icon = w.icon ? w.icon : w.cls->icon;
  Window* root = Find(TopLevelOf(w.hwnd));
  // Only top-level windows follow monitor DPI changes, so children report their top-level window's
  // DPI.
  d.dpi = root ? root->dpi : w.dpi;
  return d;
}

std::u16string Lower(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return out;
}

// The procedure is called directly and at once, with no queue. A window without a procedure
// answers 0.
LRESULT Send(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Window* w = Find(hwnd);
  if (!w || !w->proc) return 0;
  WNDPROC proc = w->proc;
  return proc(hwnd, message, wparam, lparam);
}

MINMAXINFO DefaultMinMaxInfo(const Window& w) {
  State& s = S();
  MINMAXINFO info{};
  RECT frame = FrameInsets(w);
  LONG frameWidth = frame.left + frame.right;
  LONG frameHeight = frame.top + frame.bottom;
  RECT desktop{0, 0, 0, 0};
  if (!s.monitors.empty()) {
    // The maximised size and position come from the work area of the window's monitor. The
    // position is relative to that monitor's origin.
    const MonitorConfig& m = s.monitors[NearestMonitorIndex(w.rect)];
    info.ptMaxSize = POINT{Width(m.work), Height(m.work)};
    info.ptMaxPosition = POINT{m.work.left - m.monitor.left, m.work.top - m.monitor.top};
    // The desktop is the bounding box of every monitor. Without monitors it stays empty, so the
    // maximum track size is just the frame.
    desktop = s.monitors[0].monitor;
    for (const auto& other : s.monitors) {
      desktop.left = std::min(desktop.left, other.monitor.left);
      desktop.top = std::min(desktop.top, other.monitor.top);
      desktop.right = std::max(desktop.right, other.monitor.right);
      desktop.bottom = std::max(desktop.bottom, other.monitor.bottom);
    }
  }
  // The minimum track size is 136 x 39 at 96 DPI, scaled by the window's DPI. At 192 DPI it is 272
  // x 78.
  info.ptMinTrackSize =
      POINT{MulDiv(136, static_cast<int>(w.dpi), 96), MulDiv(39, static_cast<int>(w.dpi), 96)};
  info.ptMaxTrackSize = POINT{Width(desktop) + frameWidth, Height(desktop) + frameHeight};
  return info;
}

void ActivateFromUser(HWND hwnd) {
  Window* w = Find(TopLevelOf(hwnd));
  // A null handle deactivates. Otherwise the request is silently ignored when the top-level window
  // is unknown, being destroyed, hidden or disabled.
  if (hwnd && (!w || w->destroying || !IsVisibleFlag(*w) || (w->style & WS_DISABLED))) return;
  SetActive(w ? w->hwnd : nullptr);
}

void RecheckDpi(HWND hwnd) {
  Window* w = Find(hwnd);
  // Only top-level windows follow the monitor DPI.
  if (w && !w->parent) CheckDpi(hwnd);
}

void DropAllWindows() {
  State& s = S();
  std::vector<HWND> all;
  // Handles are collected before the map is cleared, since clearing destroys the windows. The
  // windows get no WM_DESTROY or WM_NCDESTROY; only the backend hears of each one.
  for (auto& [key, w] : s.windows) all.push_back(w->hwnd);
  s.windows.clear();
  s.topLevels.clear();
  s.focus = nullptr;
  s.active = nullptr;
  for (HWND hwnd : all) Backend().WindowDestroyed(hwnd);
}

}  // namespace platform::wm

namespace platform {

WindowDescription DescribeWindow(HWND hwnd) {
  wm::Window* w = wm::Find(hwnd);
  // An unknown handle gives a default-constructed description.
  return w ? wm::Describe(*w) : WindowDescription{};
}

}  // namespace platform

using namespace platform;
using namespace platform::wm;

// ---------------------------------------------------------------------------
// Classes

namespace {

ATOM Register(const WNDCLASSEXW& wc) {
  State& s = S();
  // The class name must be a string, not an atom. A procedure is required and the extra byte
  // counts must not be negative.
  if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !wc.lpfnWndProc ||
      wc.cbClsExtra < 0 || wc.cbWndExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Duplicate names are caught without regard to ASCII case.
  if (FindClass(wc.lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto cls = std::make_shared<WindowClass>();
  cls->name = wc.lpszClassName;
  cls->atom = s.nextAtom++;
  // When the counter wraps to 0 it restarts at 0xC000. So the failure value 0 is not issued by the
  // next registration.
  if (s.nextAtom == 0) s.nextAtom = 0xC000;
  cls->style = wc.style;
  cls->proc = wc.lpfnWndProc;
  cls->clsExtra = wc.cbClsExtra;
  cls->wndExtra = wc.cbWndExtra;
  cls->instance = wc.hInstance;
  cls->icon = wc.hIcon;
  cls->iconSmall = wc.hIconSm;
  cls->cursor = wc.hCursor;
  cls->background = wc.hbrBackground;
  cls->menuName = wc.lpszMenuName;
  s.classes.push_back(cls);
  return cls->atom;
}

}  // namespace

ATOM RegisterClassW(const WNDCLASSW* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The plain structure is widened with no small icon, so both entry points share Register's
  // checks.
  WNDCLASSEXW ex{sizeof(WNDCLASSEXW), wc->style,        wc->lpfnWndProc,   wc->cbClsExtra,
                 wc->cbWndExtra,      wc->hInstance,    wc->hIcon,         wc->hCursor,
                 wc->hbrBackground,   wc->lpszMenuName, wc->lpszClassName, nullptr};
  return Register(ex);
}

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
  // cbSize must equal the structure size exactly.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(*wc);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
  auto cls = FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // A class cannot be removed while any window still uses it.
  if (cls->windowCount > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  auto& classes = S().classes;
  classes.erase(std::remove(classes.begin(), classes.end(), cls), classes.end());
  return TRUE;
}

BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, WNDCLASSW* wc) {
  auto cls = FindClass(className);
  if (!cls || !wc) {
    SetLastError(cls ? ERROR_INVALID_PARAMETER : ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *wc = WNDCLASSW{cls->style, cls->proc,   cls->clsExtra,   cls->wndExtra, cls->instance,
                  cls->icon,  cls->cursor, cls->background, cls->menuName, className};
  return TRUE;
}

// ---------------------------------------------------------------------------
// Creation and destruction

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  State& s = S();
  auto cls = FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  const bool child = (style & WS_CHILD) != 0;
  HWND parentHwnd = nullptr;
  HWND ownerHwnd = nullptr;
  // A WS_CHILD window needs a parent. Without WS_CHILD, a parent handle names an owner instead.
  if (child && !parent) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  if (parent) {
    Window* p = Find(parent);
    if (!p || p->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (child) {
      parentHwnd = parent;
    } else {
      // Owning through a child resolves to that child's top-level window.
      ownerHwnd = TopLevelOf(parent);  // an owner is always a top-level window
    }
  }

  int px = x, py = y, pw = width, ph = height;
  if (child) {
    // For children, CW_USEDEFAULT in x or width zeroes both coordinates of the pair.
    if (px == CW_USEDEFAULT) px = py = 0;
    if (pw == CW_USEDEFAULT) pw = ph = 0;
  } else if (!s.monitors.empty()) {
    const RECT& work = s.monitors[PrimaryIndex()].work;
    if (px == CW_USEDEFAULT) {
      // Default positions cascade in 26-pixel steps over eight places on the primary work area.
      // For example, the third such window sits at work.left + 52, work.top + 52. A default size
      // is three quarters of the work area.
      int step = 26 * (s.cascadeIndex++ % 8);
      px = work.left + step;
      py = work.top + step;
    }
    if (pw == CW_USEDEFAULT) {
      pw = Width(work) * 3 / 4;
      ph = Height(work) * 3 / 4;
    }
  }
  // Negative sizes become empty windows.
  pw = std::max(pw, 0);
  ph = std::max(ph, 0);

  auto owned = std::make_unique<Window>();
  Window* w = owned.get();
  HWND hwnd = MakeHandle(s.nextWindowId++);
  w->hwnd = hwnd;
  w->cls = cls;
  w->proc = cls->proc;
  // WS_VISIBLE is withheld until creation succeeds, then applied at the end the way a show would
  // apply it.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->parent = parentHwnd;
  w->owner = ownerHwnd;
  w->instance = instance;
  // For children the menu argument is kept as the control id.
  w->id = child ? static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu)) : 0;
  w->extraBytes.assign(static_cast<size_t>(cls->wndExtra), 0);
  w->rect = RECT{px, py, px + pw, py + ph};
  w->client = RECT{0, 0, pw, ph};
  w->dpi = s.monitors.empty() ? 96 : s.monitors[NearestMonitorIndex(w->rect)].dpi;
  s.windows.emplace(Key(hwnd), std::move(owned));
  cls->windowCount++;
  if (parentHwnd) {
    auto& siblings = Find(parentHwnd)->children;
    // New windows go to the top of their z-order list.
    siblings.insert(siblings.begin(), hwnd);
  } else {
    s.topLevels.insert(s.topLevels.begin(), hwnd);
  }
  // The journal keeps the caller's raw arguments. failed() removes the entry, so only windows that
  // finished creation stay listed.
  s.created.push_back(CreatedWindowRecord{
      hwnd, exStyle, cls->name,
      windowName && !IS_INTRESOURCE(windowName) ? std::u16string(windowName) : std::u16string(),
      style, x, y, width, height, parent, menu, instance, param});
  // The backend learns of the window before the procedure sees any message.
  Backend().WindowCreated(Describe(*w));

  auto failed = [&]() -> HWND {
    auto& created = s.created;
    created.erase(std::remove_if(created.begin(), created.end(),
                                 [hwnd](const CreatedWindowRecord& r) { return r.hwnd == hwnd; }),
                  created.end());
    return nullptr;
  };

  // Top-level windows get WM_GETMINMAXINFO before WM_NCCREATE. Resizable ones are clamped between
  // the track limits, with the maximum raised to the minimum if the handler set it lower.
  if (!child) {
    MINMAXINFO info = DefaultMinMaxInfo(*w);
    Send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    w = Find(hwnd);
    if (!w) return failed();
    if (HasSizingFrame(*w)) {
      pw = std::clamp<int>(pw, info.ptMinTrackSize.x,
                           std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
      ph = std::clamp<int>(ph, info.ptMinTrackSize.y,
                           std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
      w->rect = RECT{px, py, px + pw, py + ph};
      w->client = RECT{0, 0, pw, ph};
    }
  }

  // The structure carries the clamped size and the caller's parent argument, even when that became
  // an owner.
  CREATESTRUCTW cs{param,      instance,  menu,   parent, ph, pw, py, px, static_cast<LONG>(style),
                   windowName, className, exStyle};
  w->inNcCreate = true;
  LRESULT accepted = Send(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs));
  w = Find(hwnd);
  if (!w) return failed();
  w->inNcCreate = false;
  if (!accepted) {
    // Refused before it fully existed: only WM_NCDESTROY follows.
    w->destroying = true;
    Send(hwnd, WM_NCDESTROY, 0, 0);
    Free(hwnd);
    return failed();
  }

  // The client area is computed after WM_NCCREATE, so the procedure's frame answer is in place for
  // WM_CREATE.
  RecalcClient(hwnd);
  if (!Find(hwnd)) return failed();
  // -1 from WM_CREATE runs the full destroy sequence: WM_DESTROY, then WM_NCDESTROY.
  if (Send(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(hwnd);
    return failed();
  }
  if (!Find(hwnd)) return failed();
  // Every new window, shown or hidden, is told its initial size and position.
  NotifyBounds(hwnd);
  SendSize(hwnd);
  SendMove(hwnd);
  if (!Find(hwnd)) return failed();
  if (style & WS_VISIBLE) {
    // Shown the way ShowWindow(SW_SHOW) would, but not journaled as a call.
    Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
    SetVisibleFlag(hwnd, true);
    // Only top-level windows take activation on creation.
    if (!child) SetActive(hwnd);
  }
  return Find(hwnd) ? hwnd : failed();
}

BOOL DestroyWindow(HWND hwnd) {
  State& s = S();
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A second call during destruction returns FALSE and does nothing.
  if (w->destroying) return FALSE;
  w->destroying = true;

  // Owned windows are destroyed first, each through this same function, so whole ownership chains
  // go down.
  for (HWND owned : OwnedBy(hwnd)) DestroyWindow(owned);

  // An owned window's handler may already have destroyed this one.
  if (!Find(hwnd)) return TRUE;
  // Hiding sends no WM_SHOWWINDOW. Activation and focus leave before any WM_DESTROY is sent.
  SetVisibleFlag(hwnd, false);
  if (s.active == hwnd) HandOffActivation(hwnd);
  if (s.focus && IsDescendant(hwnd, s.focus)) ChangeFocus(nullptr);

  SendDestroyTree(hwnd);
  NcDestroyTree(hwnd);
  return TRUE;
}

BOOL IsWindow(HWND hwnd) {
  return Find(hwnd) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Showing and placing

BOOL ShowWindow(HWND hwnd, int command) {
  State& s = S();
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool wasVisible = IsVisibleFlag(*w);
  const bool topLevel = !w->parent;
  // Every call is journaled, including ones that change nothing.
  s.shows.push_back(ShowRecord{hwnd, command, wasVisible});

  if (command == SW_HIDE) {
    // Hiding an already hidden window returns FALSE with no messages.
    if (!wasVisible) return FALSE;
    Send(hwnd, WM_SHOWWINDOW, FALSE, 0);
    SetVisibleFlag(hwnd, false);
    if (s.active == hwnd) HandOffActivation(hwnd);
    // Only a top-level window drops focus held inside it. For a hidden child, the focus stays.
    if (topLevel && s.focus && IsDescendant(hwnd, s.focus) && Find(hwnd)) ChangeFocus(nullptr);
    return TRUE;
  }

  if (!wasVisible) {
    Send(hwnd, WM_SHOWWINDOW, TRUE, 0);
    SetVisibleFlag(hwnd, true);
  }
  if (!Find(hwnd)) return wasVisible;

  // Only top-level windows take activation, and only for these commands. SW_SHOWMINIMIZED
  // activates before minimising.
  const bool activates = topLevel && (command == SW_SHOWNORMAL || command == SW_SHOWMINIMIZED ||
                                      command == SW_SHOWMAXIMIZED || command == SW_SHOW ||
                                      command == SW_RESTORE || command == SW_SHOWDEFAULT);
  if (activates) SetActive(hwnd);

  w = Find(hwnd);
  if (!w) return wasVisible;
  bool sized = false;
  if (topLevel) {
    // Runs one placement change and notes whether the maximised or minimised flags moved. Each
    // such change has already sent WM_SIZE.
    auto placement = [&](auto change) {
      Window* before = Find(hwnd);
      if (!before) return;
      bool wasMax = before->maximized, wasMin = before->minimized;
      change(hwnd);
      Window* after = Find(hwnd);
      if (after && (after->maximized != wasMax || after->minimized != wasMin)) sized = true;
    };
    switch (command) {
      case SW_SHOWMAXIMIZED:
        placement(Maximize);
        break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
      case SW_SHOWMINNOACTIVE:
        placement(Minimize);
        // SW_MINIMIZE passes activation to the owner, unlike SW_SHOWMINIMIZED.
        if (command == SW_MINIMIZE && s.active == hwnd) HandOffActivation(hwnd);
        break;
      case SW_SHOWNORMAL:
      case SW_RESTORE:
      case SW_SHOWDEFAULT:
        placement(Restore);
        break;
      default:
        break;
    }
    // A window that appears learns its size and position.
    if (!wasVisible && !sized && Find(hwnd)) {
      SendSize(hwnd);
      SendMove(hwnd);
    }
    // The tracking minimum is reported when a top-level window first appears.
    if (!wasVisible) TellMinimumSize(hwnd);
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // Visible means the window and all of its parents carry WS_VISIBLE. Owners do not count.
  for (; w; w = Find(w->parent)) {
    if (!IsVisibleFlag(*w)) return FALSE;
  }
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // repaint FALSE becomes SWP_NOREDRAW, which skips the invalidation in ApplyBounds.
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!(flags & SWP_NOZORDER)) {
    bool special = insertAfter == HWND_TOP || insertAfter == HWND_BOTTOM ||
                   insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST;
    // A real insertAfter must exist and differ from the window.
    if (!special && (!Find(insertAfter) || insertAfter == hwnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    auto& siblings = SiblingList(*w);
    RemoveFrom(siblings, hwnd);
    if (insertAfter == HWND_BOTTOM) {
      siblings.push_back(hwnd);
    } else if (special) {
      siblings.insert(siblings.begin(), hwnd);
    } else {
      auto it = std::find(siblings.begin(), siblings.end(), insertAfter);
      siblings.insert(it == siblings.end() ? siblings.begin() : it + 1, hwnd);
    }
    auto at = std::find(siblings.begin(), siblings.end(), hwnd);
    // The backend gets the window now directly above, or null when the window is topmost.
    Backend().WindowZOrderChanged(hwnd, at == siblings.begin() ? nullptr : *(at - 1));
    w = Find(hwnd);
    if (!w) return TRUE;
  }
  RECT next = w->rect;
  if (!(flags & SWP_NOMOVE)) {
    // Moving keeps the size and sizing keeps the position. For example, {10,10,110,60} moved to
    // (50,20) with SWP_NOSIZE becomes {50,20,150,70}.
    next = RECT{x, y, x + (next.right - next.left), y + (next.bottom - next.top)};
  }
  if (!(flags & SWP_NOSIZE)) {
    next.right = next.left + std::max(width, 0);
    next.bottom = next.top + std::max(height, 0);
  }
  // Hiding happens before the bounds change and showing after it. Neither sends WM_SHOWWINDOW.
  if (flags & SWP_HIDEWINDOW) {
    SetVisibleFlag(hwnd, false);
    if (S().active == hwnd) HandOffActivation(hwnd);
  }
  ApplyBounds(hwnd, next, flags);
  // SWP_FRAMECHANGED recomputes the client area even when the bounds did not change.
  if ((flags & SWP_FRAMECHANGED) && RecalcClient(hwnd)) {
    NotifyBounds(hwnd);
    SendSize(hwnd);
  }
  if (flags & SWP_SHOWWINDOW) SetVisibleFlag(hwnd, true);
  w = Find(hwnd);
  // Visible top-level windows are activated unless SWP_NOACTIVATE is passed.
  if (w && !w->parent && !(flags & SWP_NOACTIVATE) && IsVisibleFlag(*w)) SetActive(hwnd);
  return TRUE;
}

HWND SetParent(HWND child, HWND newParent) {
  State& s = S();
  Window* w = Find(child);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (newParent) {
    Window* p = Find(newParent);
    if (!p || p->destroying) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // Rejects cycles: a window cannot be put under itself or under any of its descendants.
    if (IsDescendant(child, newParent)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  HWND previous = w->parent;
  if (previous == newParent) return previous;
  // Only an active top-level window loses activation when it becomes a child.
  if (!previous && s.active == child) SetActive(nullptr);
  w = Find(child);
  if (!w) return nullptr;
  RemoveFrom(SiblingList(*w), child);
  // The stored rect keeps its numbers, so after the change they are read in the new parent's
  // client coordinates, or in screen coordinates.
  w->parent = newParent;
  if (newParent) {
    w->owner = nullptr;
    auto& siblings = Find(newParent)->children;
    siblings.insert(siblings.begin(), child);
  } else {
    s.topLevels.insert(s.topLevels.begin(), child);
    // A window that becomes top-level takes its monitor's DPI directly, without WM_DPICHANGED.
    if (!s.monitors.empty()) w->dpi = s.monitors[NearestMonitorIndex(w->rect)].dpi;
  }
  Backend().WindowParentChanged(child, newParent);
  // The frame insets depend on the DPI, so the client area may change.
  if (RecalcClient(child)) {
    NotifyBounds(child);
    SendSize(child);
  }
  return previous;
}

HWND GetParent(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->parent) return w->parent;
  // A top-level window reports its owner only when it has WS_POPUP.
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

HWND GetWindow(HWND hwnd, UINT command) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  switch (command) {
    case GW_OWNER:
      return w->owner;
    case GW_CHILD:
      // The front of the children list is the topmost child. GW_HWNDNEXT moves toward the bottom.
      return w->children.empty() ? nullptr : w->children.front();
    case GW_HWNDNEXT:
    case GW_HWNDPREV: {
      auto& siblings = SiblingList(*w);
      auto it = std::find(siblings.begin(), siblings.end(), hwnd);
      if (it == siblings.end()) return nullptr;
      if (command == GW_HWNDNEXT) return it + 1 == siblings.end() ? nullptr : *(it + 1);
      return it == siblings.begin() ? nullptr : *(it - 1);
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool wasDisabled = (w->style & WS_DISABLED) != 0;
  // Returns the previous disabled state. Asking for the current state sends nothing.
  if (wasDisabled == !enable) return wasDisabled;
  if (enable) {
    w->style &= ~WS_DISABLED;
  } else {
    w->style |= WS_DISABLED;
    // Disabling drops focus held by the window or any of its descendants.
    if (S().focus && IsDescendant(hwnd, S().focus)) ChangeFocus(nullptr);
  }
  Backend().WindowEnabledChanged(hwnd, enable != FALSE);
  Send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Window* w = Find(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// ---------------------------------------------------------------------------
// Focus and activation

HWND SetFocus(HWND hwnd) {
  if (!hwnd) return ChangeFocus(nullptr);
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A window being destroyed, or one that is disabled or has a disabled ancestor, is refused. The
  // focus is left alone and no last error is set. Focusing never activates.
  if (w->destroying || IsDisabled(hwnd)) return nullptr;
  return ChangeFocus(hwnd);
}

HWND GetFocus() {
  return S().focus;
}

HWND GetActiveWindow() {
  return S().active;
}

// ---------------------------------------------------------------------------
// Geometry

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  Window* w = Find(hwnd);
  if (!w || !rect) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = ClientRectOf(*w);
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  Window* w = Find(hwnd);
  if (!w || !rect) {
    SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = ScreenRect(*w);
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  Window* w = Find(hwnd);
  // Neither conversion sets a last error on failure.
  if (!w || !point) return FALSE;
  POINT origin = ClientOrigin(*w);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  Window* w = Find(hwnd);
  if (!w || !point) return FALSE;
  POINT origin = ClientOrigin(*w);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

// ---------------------------------------------------------------------------
// Painting

BOOL UpdateWindow(HWND hwnd) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // WM_PAINT is sent at once, and only when painting is pending and the window and its parents are
  // visible. needsPaint is cleared by DefWindowProcW's WM_PAINT or by ValidateRect.
  if (w->needsPaint && IsWindowVisible(hwnd)) Send(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL) {
  if (!hwnd) {
    // A null handle marks every window without telling the backend. The erase argument is ignored.
    for (auto& [key, w] : S().windows) InvalidateWhole(*w);
    return TRUE;
  }
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (rect) {
    InvalidatePart(*w, *rect);
  } else {
    InvalidateWhole(*w);
  }
  Backend().WindowInvalidated(hwnd);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, LPCRECT rect) {
  Window* w = Find(hwnd);
  if (!w) return FALSE;
  // The invalid area is one rectangle: validating part of it leaves it
  // whole, validating all of it (or more) empties it.
  if (!rect || (rect->left <= w->invalid.left && rect->top <= w->invalid.top &&
                rect->right >= w->invalid.right && rect->bottom >= w->invalid.bottom)) {
    w->needsPaint = false;
  }
  return TRUE;
}

// ---------------------------------------------------------------------------
// Window data

namespace {

bool ExtraBytesSlot(Window& w, int index) {
  // The index is a byte offset and must leave room for a whole LONG_PTR. With 16 extra bytes and
  // an 8-byte LONG_PTR, offsets 0 to 8 are valid and 9 is not.
  return index >= 0 && static_cast<size_t>(index) + sizeof(LONG_PTR) <= w.extraBytes.size();
}

}  // namespace

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA:
      return w->userData;
    default:
      if (ExtraBytesSlot(*w, index)) {
        LONG_PTR value;
        // memcpy reads the value at any byte offset, aligned or not.
        std::memcpy(&value, w->extraBytes.data() + index, sizeof(value));
        return value;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// Like Windows, a success that returns 0 (the previous value) leaves the last
// error alone.
LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
  Window* w = Find(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // The previous value is read through the getter first. An invalid index also fails there with
  // ERROR_INVALID_INDEX.
  LONG_PTR previous = GetWindowLongPtrW(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC:
      // A window cannot be left without a procedure.
      if (!value) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_HINSTANCE:
      w->instance = reinterpret_cast<HINSTANCE>(value);
      break;
    case GWLP_HWNDPARENT:
      // Only top-level windows change owner. The value is resolved to its top-level window, the
      // same as at creation; for children this has no effect.
      if (!w->parent) {
        HWND owner = TopLevelOf(reinterpret_cast<HWND>(value));
        if (owner != w->owner) {
          w->owner = owner;
          Backend().WindowOwnerChanged(hwnd, owner);
        }
      }
      break;
    case GWLP_ID:
      w->id = value;
      break;
    case GWL_STYLE: {
      bool wasVisible = IsVisibleFlag(*w);
      bool wasEnabled = !(w->style & WS_DISABLED);
      // Setting the style tells the backend of visibility or enabled changes only. No messages are
      // sent and focus, activation and painting are untouched.
      w->style = static_cast<DWORD>(value);
      if (wasVisible != IsVisibleFlag(*w)) {
        Backend().WindowVisibilityChanged(hwnd, IsVisibleFlag(*w));
      }
      if (wasEnabled != !(w->style & WS_DISABLED)) {
        Backend().WindowEnabledChanged(hwnd, !(w->style & WS_DISABLED));
      }
      break;
    }
    case GWL_EXSTYLE:
      w->exStyle = static_cast<DWORD>(value);
      break;
    case GWLP_USERDATA:
      w->userData = value;
      break;
    default:
      if (!ExtraBytesSlot(*w, index)) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
      }
      std::memcpy(w->extraBytes.data() + index, &value, sizeof(value));
      break;
  }
  return previous;
}

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
  if (!Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text goes through the window procedure, which may refuse it. DefWindowProcW stores the
  // title.
  return SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount) {
  if (!Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!buffer || maxCount <= 0) return 0;
  // Pre-terminating the buffer leaves an empty string if the procedure ignores WM_GETTEXT.
  buffer[0] = 0;
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount),
                                       reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND hwnd) {
  if (!Find(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---------------------------------------------------------------------------
// Default processing

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // The handle may be unknown, so each case that needs the window checks w.
  Window* w = Find(hwnd);
  switch (message) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      // A title given as an atom-like integer is ignored. Returning TRUE lets creation go on.
      if (w && cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        w->title = cs->lpszName;
        Backend().WindowTitleChanged(hwnd, w->title);
      }
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      auto* r = reinterpret_cast<RECT*>(lparam);
      if (w && r) {
        RECT frame = FrameInsets(*w);
        r->left += frame.left;
        r->top += frame.top;
        // The client area never turns inside out, even when the window is smaller than its frame.
        r->right = std::max(r->left, r->right - frame.right);
        r->bottom = std::max(r->top, r->bottom - frame.bottom);
      }
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off before matching.
      switch (wparam & 0xFFF0) {
        case SC_CLOSE:
          SendMessageW(hwnd, WM_CLOSE, 0, 0);
          break;
        case SC_MINIMIZE:
          ShowWindow(hwnd, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(hwnd, SW_MAXIMIZE);
          break;
        case SC_RESTORE:
          ShowWindow(hwnd, SW_RESTORE);
          break;
        default:
          break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 closes the top-level window.
      if (wparam == VK_F4 && (lparam & (1 << 29))) {
        SendMessageW(TopLevelOf(hwnd), WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_ACTIVATE:
      // Activation gives the window focus unless focus already sits inside it.
      if (w && LOWORD(wparam) != WA_INACTIVE && !(S().focus && IsDescendant(hwnd, S().focus))) {
        SetFocus(hwnd);
      }
      return 0;
    case WM_PAINT:
      if (w) w->needsPaint = false;
      return 0;
    case WM_ERASEBKGND:
      // Returns 1 (erased) only when the class has a background brush.
      return w && w->cls->background ? 1 : 0;
    case WM_SETTEXT: {
      if (!w) return FALSE;
      auto text = reinterpret_cast<LPCWSTR>(lparam);
      w->title = text ? std::u16string(text) : std::u16string();
      Backend().WindowTitleChanged(hwnd, w->title);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<LPWSTR>(lparam);
      if (!w || !buffer || wparam == 0) return 0;
      // wParam counts the terminator. For a five-character title and wParam 4, three characters
      // and a terminator are copied and 3 is returned.
      size_t count = std::min<size_t>(w->title.size(), static_cast<size_t>(wparam) - 1);
      std::copy_n(w->title.data(), count, buffer);
      buffer[count] = 0;
      return static_cast<LRESULT>(count);
    }
    case WM_GETTEXTLENGTH:
      return w ? static_cast<LRESULT>(w->title.size()) : 0;
    case WM_SETICON: {
      if (!w || (wparam != ICON_BIG && wparam != ICON_SMALL)) return 0;
      HICON& slot = wparam == ICON_BIG ? w->icon : w->iconSmall;
      HICON previous = slot;
      slot = reinterpret_cast<HICON>(lparam);
      // Only the big icon is reported to the backend, with the class icon as the fallback.
      if (wparam == ICON_BIG) Backend().WindowIconChanged(hwnd, w->icon ? w->icon : w->cls->icon);
      return reinterpret_cast<LRESULT>(previous);
    }
    case WM_GETICON: {
      if (!w) return 0;
      // Any other type prefers the small icon and falls back to the big one.
      HICON icon = wparam == ICON_BIG     ? w->icon
                   : wparam == ICON_SMALL ? w->iconSmall
                                          : (w->iconSmall ? w->iconSmall : w->icon);
      return reinterpret_cast<LRESULT>(icon);
    }
    default:
      return 0;
  }
}
