/*
 * Implements the Machine's static controls over the shared window-manager state returned by S().
 * Setup methods rebuild that state, with ApplyProcessDefaults running Reset first and then
 * layering the process defaults on top. The user actions act on live windows through the same
 * Send, PostMessageW and SetWindowPos paths the program uses, so its window procedures see real
 * messages. The journal getters hand back references into the state's record vectors, which stay
 * filled until ClearJournal or Reset empties them.
 */
#include "platform/win32/machine.h"

#include <algorithm>
#include <cstring>

#include "platform/win32/resource_script.h"
#include "platform/win32/window_manager_state.h"

namespace platform {
namespace {

using namespace wm;

// The same key that the GTK backend's PublishPreference writes AppsUseLightTheme under, so both
// address one registry entry.
const std::u16string kPersonalizeKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

// Normalises a key path so lookups ignore case and trailing backslashes: "Themes\\Personalize\\"
// and "themes\\personalize" reach the same entry.
std::u16string KeyPath(const std::u16string& subKey) {
  std::u16string path = Lower(subKey);
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  return path;
}

// Returns a copy of the parentless handles rather than iterating S().windows in place, so callers
// can send messages whose handlers create or destroy windows.
std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> tops;
  for (auto& [key, w] : S().windows) {
    if (!w->parent) tops.push_back(w->hwnd);
  }
  return tops;
}

}  // namespace

DWORD AttributeRecord::AsDword() const {
  // Any length other than exactly four bytes reads as 0. memcpy avoids depending on the vector's
  // alignment.
  if (value.size() != sizeof(DWORD)) return 0;
  DWORD v;
  std::memcpy(&v, value.data(), sizeof(v));
  return v;
}

void Machine::Reset() {
  State& s = S();
  DropAllWindows();
  s.classes.clear();
  ResetMainThread();
  platform::UseManualClock(0);
  s.quitPending = false;
  s.quitCode = 0;
  s.cascadeIndex = 0;
  s.inDpiChange = false;
  // Bumping monitorGeneration marks the monitor list as replaced, just as SetMonitors does.
  s.monitors = {MonitorConfig{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96}};
  s.monitorGeneration++;
  s.monitorInfoFails = false;
  s.registry.clear();
  s.icons = IconResourcesIn(BuiltResourceFolder());
  s.nonClientDpiScalingAvailable = true;
  s.user32LoadCount = 0;
  s.keysDown.fill(false);
  ResetInterrupts();
  SetLastError(0);
  ClearJournal();
}

void Machine::ApplyProcessDefaults() {
  Reset();
  // The light theme is the starting value; a backend may overwrite it with the desktop's
  // preference later.
  SetRegistryDword(kPersonalizeKey, u"AppsUseLightTheme", 1);
  platform::UseRealClock();
  InstallInterruptHandlers();
}

void Machine::SetMonitors(const std::vector<MonitorConfig>& monitors) {
  State& s = S();
  s.monitors = monitors;
  s.monitorGeneration++;
}

HMONITOR Machine::MonitorHandle(size_t index) {
  return MonitorHandleAt(index);
}

void Machine::SetMonitorInfoFails(bool fails) {
  S().monitorInfoFails = fails;
}

void Machine::SetRegistryDword(const std::u16string& subKey, const std::u16string& name,
                               DWORD value) {
  // The map key is (normalised path, lowercased name), and DWORD and string values share it, so
  // setting one kind replaces the other.
  S().registry[{KeyPath(subKey), Lower(name)}] = value;
}

void Machine::SetRegistryString(const std::u16string& subKey, const std::u16string& name,
                                const std::u16string& value) {
  S().registry[{KeyPath(subKey), Lower(name)}] = value;
}

void Machine::RemoveRegistryValue(const std::u16string& subKey, const std::u16string& name) {
  S().registry.erase({KeyPath(subKey), Lower(name)});
}

void Machine::UseResourceFolder(const std::string& folder) {
  S().icons = IconResourcesIn(folder);
}

void Machine::SetIconResource(int id, bool present) {
  if (present) {
    // try_emplace leaves an existing entry untouched, so its image file is kept.
    S().icons.try_emplace(id);  // without an image file of its own
  } else {
    S().icons.erase(id);
  }
}

void Machine::SetNonClientDpiScalingAvailable(bool available) {
  S().nonClientDpiScalingAvailable = available;
}

HINSTANCE Machine::ModuleInstance() {
  return GetModuleHandleW(nullptr);
}

void Machine::SetKeyDown(int virtualKey, bool down) {
  // Virtual keys outside 0 to 255 are ignored.
  if (virtualKey >= 0 && virtualKey < 256) S().keysDown[static_cast<size_t>(virtualKey)] = down;
}

void Machine::UseManualClock(Microseconds start) {
  platform::UseManualClock(start);
}
void Machine::UseRealClock() {
  platform::UseRealClock();
}
void Machine::AdvanceClock(Microseconds delta) {
  platform::AdvanceClock(delta);
}

void Machine::CloseFromTitleBar(HWND hwnd) {
  PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void Machine::ResizeWindow(HWND hwnd, int width, int height) {
  Window* w = Find(hwnd);
  if (!w) return;
  if (!w->parent) {
    // Dragging the frame respects the window's tracking limits.
    MINMAXINFO info = DefaultMinMaxInfo(*w);
    Send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // A WM_GETMINMAXINFO handler may destroy the window, so it is looked up again before resizing.
    if (!Find(hwnd)) return;
    // The upper bound is raised to at least the minimum because std::clamp needs lo <= hi. With
    // min 200 and max 100, any width becomes 200.
    width = std::clamp<int>(width, info.ptMinTrackSize.x,
                            std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
    height = std::clamp<int>(height, info.ptMinTrackSize.y,
                             std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
  }
  SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Machine::PlaceWindow(HWND hwnd, const RECT& windowRect) {
  Window* w = Find(hwnd);
  if (!w || w->parent || w->destroying) return;
  MINMAXINFO info = DefaultMinMaxInfo(*w);
  Send(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  if (!Find(hwnd)) return;
  // Same clamping as ResizeWindow. For example, a 50-wide rectangle with a minimum track width of
  // 120 is placed 120 wide at its given left and top.
  int width = std::clamp<int>(windowRect.right - windowRect.left, info.ptMinTrackSize.x,
                              std::max(info.ptMinTrackSize.x, info.ptMaxTrackSize.x));
  int height = std::clamp<int>(windowRect.bottom - windowRect.top, info.ptMinTrackSize.y,
                               std::max(info.ptMinTrackSize.y, info.ptMaxTrackSize.y));
  SetWindowPos(hwnd, nullptr, windowRect.left, windowRect.top, width, height,
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void Machine::ActivateWindow(HWND hwnd) {
  ActivateFromUser(hwnd);
}

void Machine::ChangeMonitors(const std::vector<MonitorConfig>& monitors) {
  SetMonitors(monitors);
  // Only top-level windows are rechecked, after the new monitors are in place.
  for (HWND hwnd : TopLevelWindows()) RecheckDpi(hwnd);
}

void Machine::MoveToMonitor(HWND hwnd, size_t monitorIndex) {
  State& s = S();
  Window* w = Find(hwnd);
  if (!w || w->parent || monitorIndex >= s.monitors.size()) return;
  const RECT& work = s.monitors[monitorIndex].work;
  // Only the corner moves. SWP_NOSIZE makes the 0, 0 size arguments ignored.
  SetWindowPos(hwnd, nullptr, work.left, work.top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Machine::Click(HWND hwnd, POINT clientPoint) {
  // Each coordinate is narrowed through SHORT so that negative points survive as 16-bit two's
  // complement, for example x = -5 becomes 0xFFFB in the low word.
  LPARAM at = MAKELPARAM(static_cast<WORD>(static_cast<SHORT>(clientPoint.x)),
                         static_cast<WORD>(static_cast<SHORT>(clientPoint.y)));
  PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
}

void Machine::PressKey(int virtualKey) {
  HWND target = S().focus ? S().focus : S().active;
  if (!target) return;
  // A negative GetKeyState means the high bit is set, so Alt is held.
  const bool alt = GetKeyState(VK_MENU) < 0;
  // Bit 29 is the context code that marks a key pressed with Alt.
  const LPARAM context = alt ? (LPARAM{1} << 29) : 0;
  const LPARAM down = 1 | context;
  // Key-up also sets bit 30 (key was down) and bit 31 (being released). Both messages carry a
  // repeat count of 1.
  const LPARAM up = 1 | context | (LPARAM{1} << 30) | (LPARAM{1} << 31);
  PostMessageW(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<WPARAM>(virtualKey), down);
  PostMessageW(target, alt ? WM_SYSKEYUP : WM_KEYUP, static_cast<WPARAM>(virtualKey), up);
}

void Machine::Interrupt() {
  RequestInterrupt();
}

void Machine::BroadcastColorizationChanged() {
  for (HWND hwnd : TopLevelWindows()) {
    // Find is checked again because a handler for an earlier window may have destroyed this one.
    if (Find(hwnd)) Send(hwnd, WM_DWMCOLORIZATIONCOLORCHANGED, 0xC40078D7, TRUE);
  }
}

const std::vector<CreatedWindowRecord>& Machine::CreatedWindows() {
  return S().created;
}
const std::vector<ShowRecord>& Machine::ShowCalls() {
  return S().shows;
}
const std::vector<BoundsRecord>& Machine::BoundsApplied() {
  return S().bounds;
}
const std::vector<AttributeRecord>& Machine::AttributesSet() {
  return S().attributes;
}
const std::vector<HWND>& Machine::FocusChanges() {
  return S().focusChanges;
}
const std::vector<int>& Machine::QuitMessages() {
  return S().quits;
}
const std::vector<LibraryCallRecord>& Machine::LibraryCalls() {
  return S().libraryCalls;
}

// Only the records are cleared; live windows, classes and the registry stay.
void Machine::ClearJournal() {
  State& s = S();
  s.created.clear();
  s.shows.clear();
  s.bounds.clear();
  s.attributes.clear();
  s.focusChanges.clear();
  s.quits.clear();
  s.libraryCalls.clear();
}

std::vector<LiveWindow> Machine::LiveWindows() {
  std::vector<LiveWindow> out;
  // S().windows is iterated in its own key order, and each window is converted through Describe.
  for (auto& [key, w] : S().windows) {
    WindowDescription d = Describe(*w);
    LiveWindow live;
    live.hwnd = d.hwnd;
    live.className = d.className;
    live.title = d.title;
    live.owner = d.owner;
    live.parent = d.parent;
    live.style = d.style;
    live.visible = IsWindowVisible(d.hwnd) != FALSE;
    live.windowRect = d.windowRect;
    live.clientRect = d.clientRect;
    live.dpi = d.dpi;
    out.push_back(std::move(live));
  }
  return out;
}

size_t Machine::LiveWindowCount() {
  return S().windows.size();
}

}  // namespace platform
