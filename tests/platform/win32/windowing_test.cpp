// Contract of the in-memory window manager: creation and destruction order,
// classes, client areas, showing, placing, focus and activation.
#include <gtest/gtest.h>

#include "platform/win32/display_backend.h"
#include "platform/win32/machine.h"
#include "platform/win32/resource_script.h"
#include "platform/win32/windowing.h"
#include "tests/platform/win32/recording_window.h"

namespace {

using platform::Machine;
using recording::Create;
using recording::Log;
using recording::Messages;

// Each test starts from recording::Reset(), so logs, hooks and journals from one test never reach
// the next.
class WindowingTest : public ::testing::Test {
 protected:
  void SetUp() override { recording::Reset(); }
};

// The rectangle is pre-filled with -1 so that a failed GetClientRect shows up as a mismatch
// instead of passing as a zero rectangle.
RECT Client(HWND hwnd) {
  RECT r{-1, -1, -1, -1};
  GetClientRect(hwnd, &r);
  return r;
}

// The same -1 pre-fill is used here, for the same reason as Client().
RECT Bounds(HWND hwnd) {
  RECT r{-1, -1, -1, -1};
  GetWindowRect(hwnd, &r);
  return r;
}

TEST_F(WindowingTest, CreationSendsItsMessagesInOrderBeforeReturning) {
  int marker = 0;
  void* seenParam = nullptr;
  // The hook captures lpCreateParams from the CREATESTRUCTW at WM_NCCREATE, to prove the last
  // Create argument arrives there unchanged.
  recording::Hook() = [&](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
    if (message == WM_NCCREATE) {
      seenParam = reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams;
    }
    return std::nullopt;
  };
  HWND top = Create(WS_OVERLAPPEDWINDOW, 10, 10, 400, 300, nullptr, &marker);
  ASSERT_NE(top, nullptr);
  // A top-level window hears WM_GETMINMAXINFO before WM_NCCREATE. Size and move notices come last,
  // all before Create returns.
  EXPECT_EQ(Messages(), (std::vector<UINT>{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
                                           WM_SIZE, WM_MOVE}));
  EXPECT_EQ(seenParam, &marker);

  // A child gets no WM_GETMINMAXINFO.
  Log().clear();
  HWND child = Create(WS_CHILD, 0, 0, 10, 10, top);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(Messages(),
            (std::vector<UINT>{WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE}));
  // The parent was created without WS_VISIBLE, so it is still hidden.
  EXPECT_FALSE(IsWindowVisible(top));
}

TEST_F(WindowingTest, RefusedCreationDestroysTheWindow) {
  struct Case {
    const char* name;
    UINT refusedAt;
    LRESULT answer;
    std::vector<UINT> after;  // messages following the refusal
  };
  // A refusal at WM_NCCREATE is followed only by WM_NCDESTROY. A refusal at WM_CREATE also gets
  // WM_DESTROY first, because the window had been fully created.
  const Case cases[] = {
      {"WM_NCCREATE returns FALSE", WM_NCCREATE, FALSE, {WM_NCDESTROY}},
      {"WM_CREATE returns -1", WM_CREATE, -1, {WM_DESTROY, WM_NCDESTROY}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets again because the previous case ended by unregistering recording::kClass.
    recording::Reset();
    HWND seen = nullptr;
    recording::Hook() = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (message == c.refusedAt) {
        seen = hwnd;
        // The log is cleared at the moment of refusal, so Messages() afterwards holds only the
        // teardown to compare with c.after.
        Log().clear();
        return c.answer;
      }
      return std::nullopt;
    };
    EXPECT_EQ(Create(WS_OVERLAPPEDWINDOW, 0, 0, 100, 100), nullptr);
    EXPECT_EQ(Messages(), c.after);
    EXPECT_FALSE(IsWindow(seen));
    // A refused creation leaves no entry in the creation journal.
    EXPECT_TRUE(Machine::CreatedWindows().empty());
    // No window of the class is left behind.
    EXPECT_TRUE(UnregisterClassW(recording::kClass, nullptr));
  }
}

TEST_F(WindowingTest, CreationFailures) {
  EXPECT_EQ(
      CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
      nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
  // A WS_CHILD window without a parent fails with ERROR_TLW_WITH_WSCHILD. With a destroyed parent
  // it fails with ERROR_INVALID_WINDOW_HANDLE instead.
  EXPECT_EQ(Create(WS_CHILD, 0, 0, 1, 1, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_TLW_WITH_WSCHILD);
  HWND gone = Create(WS_OVERLAPPEDWINDOW, 0, 0, 200, 200);
  DestroyWindow(gone);
  EXPECT_EQ(Create(WS_CHILD, 0, 0, 1, 1, gone), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowingTest, ClassesCannotBeRegisteredTwiceNorUnregisteredWhileInUse) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = recording::Proc;
  wc.lpszClassName = u"recordingwindow";  // class names ignore case
  // The name differs from recording::kClass only in case, yet it still counts as a duplicate, so
  // RegisterClassW returns 0.
  EXPECT_EQ(RegisterClassW(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);

  HWND hwnd = Create(WS_POPUP, 0, 0, 10, 10);
  // Unregistering fails while a window of the class is alive. It succeeds once that window is
  // gone, and a second attempt finds no class.
  EXPECT_FALSE(UnregisterClassW(recording::kClass, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
  DestroyWindow(hwnd);
  EXPECT_TRUE(UnregisterClassW(recording::kClass, nullptr));
  EXPECT_FALSE(UnregisterClassW(recording::kClass, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
  WNDCLASSW info{};
  EXPECT_FALSE(GetClassInfoW(nullptr, recording::kClass, &info));
}

TEST_F(WindowingTest, ClientAreaLosesAFrameThatScalesWithDpi) {
  struct Case {
    const char* name;
    UINT dpi;
    DWORD style;
    int width, height;
    LONG clientWidth, clientHeight;
  };
  // The frame grows with DPI. At 96 it takes 16 pixels of width and 39 of height (1440x900 to
  // 1424x861). At 120 it takes 20 and 48, and at 144 it takes 24 and 58. A WS_POPUP window has no
  // frame, so its client area equals its window.
  const Case cases[] = {
      {"overlapped at 96 DPI", 96, WS_OVERLAPPEDWINDOW, 1440, 900, 1424, 861},
      {"overlapped at 120 DPI", 120, WS_OVERLAPPEDWINDOW, 1800, 1040, 1780, 992},
      {"overlapped at 144 DPI", 144, WS_OVERLAPPEDWINDOW, 2160, 1350, 2136, 1292},
      {"frameless pop-up", 144, WS_POPUP, 500, 600, 500, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recording::Reset();
    // Each monitor is given as its full rectangle, its work area and its DPI. Here there is one
    // monitor, whose DPI the new window takes.
    Machine::SetMonitors({{RECT{0, 0, 3840, 2160}, RECT{0, 0, 3840, 2120}, c.dpi}});
    HWND hwnd = Create(c.style, 0, 0, c.width, c.height);
    EXPECT_EQ(Client(hwnd), (RECT{0, 0, c.clientWidth, c.clientHeight}));
    EXPECT_EQ(Bounds(hwnd), (RECT{0, 0, c.width, c.height}));
    EXPECT_EQ(GetDpiForWindow(hwnd), c.dpi);
  }
}

TEST_F(WindowingTest, ChildWindowsLiveInTheParentsClientArea) {
  HWND top = Create(WS_OVERLAPPEDWINDOW, 100, 50, 1440, 900);
  HWND child = Create(WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, top);
  // Worked example for the bounds below: 100 + 8 + 10 = 118 and 50 + 31 + 20 = 101, then adding
  // the child's 30x40 gives the right and bottom edges.
  EXPECT_EQ(Client(child), (RECT{0, 0, 30, 40}));
  // Frame at 96 DPI: 8 pixels at the sides and bottom, 31 at the top.
  EXPECT_EQ(Bounds(child), (RECT{118, 101, 148, 141}));
  POINT p{0, 0};
  ClientToScreen(child, &p);
  EXPECT_EQ(p.x, 118);
  EXPECT_EQ(p.y, 101);
  // The child has no monitor of its own and reports the same 96 DPI as its parent.
  EXPECT_EQ(GetDpiForWindow(child), 96u);
  // A visible child of a hidden window is not visible.
  EXPECT_FALSE(IsWindowVisible(child));
  // Showing the parent is enough to make the WS_VISIBLE child visible, with no call on the child
  // itself.
  ShowWindow(top, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(child));
}

TEST_F(WindowingTest, DestroyWindowTakesOwnedWindowsFirstThenChildrenAfterTheirParent) {
  HWND top = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  HWND child = Create(WS_CHILD, 0, 0, 10, 10, top);
  HWND grandchild = Create(WS_CHILD, 0, 0, 5, 5, child);
  // A WS_OVERLAPPEDWINDOW window given another window as parent becomes owned, not a child, as the
  // next two checks show.
  HWND popup = Create(WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, top);  // owned
  EXPECT_EQ(GetWindow(popup, GW_OWNER), top);
  EXPECT_EQ(GetParent(popup), nullptr);  // owned, not a child
  Log().clear();
  // The posted message is still queued when the windows are destroyed, and the PeekMessageW check
  // below shows it was dropped.
  PostMessageW(child, WM_USER, 0, 0);

  EXPECT_TRUE(DestroyWindow(top));

  std::vector<std::pair<HWND, UINT>> order;
  for (const auto& e : Log()) {
    if (e.message == WM_DESTROY || e.message == WM_NCDESTROY) order.push_back({e.hwnd, e.message});
  }
  // The owned popup is destroyed completely first. Then WM_DESTROY runs down from top to
  // grandchild, and WM_NCDESTROY runs back up from grandchild to top.
  const std::vector<std::pair<HWND, UINT>> expected = {
      {popup, WM_DESTROY},   {popup, WM_NCDESTROY},    {top, WM_DESTROY},
      {child, WM_DESTROY},   {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY},
      {child, WM_NCDESTROY}, {top, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  for (HWND hwnd : {top, child, grandchild, popup}) EXPECT_FALSE(IsWindow(hwnd));
  // The handle is stale after destruction, so a second DestroyWindow fails with
  // ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_FALSE(DestroyWindow(top));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  // Messages still queued for a destroyed window are dropped.
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(Machine::LiveWindowCount(), 0u);
}

TEST_F(WindowingTest, DestroyWindowFromWithinWmDestroyIsRefused) {
  BOOL nested = TRUE;
  recording::Hook() = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Calling DestroyWindow on a window already being destroyed must return FALSE rather than
    // start a second teardown.
    if (message == WM_DESTROY) nested = DestroyWindow(hwnd);
    return std::nullopt;
  };
  HWND hwnd = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  EXPECT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(nested);
  // Exactly one WM_DESTROY and one WM_NCDESTROY are logged, so the refused nested call sent
  // nothing.
  EXPECT_EQ(Messages({WM_DESTROY, WM_NCDESTROY}), (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
}

TEST_F(WindowingTest, DefaultProcessingClosesWindows) {
  // Title-bar close: WM_SYSCOMMAND SC_CLOSE -> WM_CLOSE -> DestroyWindow.
  HWND hwnd = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  Machine::CloseFromTitleBar(hwnd);
  EXPECT_TRUE(IsWindow(hwnd));  // input is posted, not handled inside the call
  // Pumping dispatches the posted WM_SYSCOMMAND, whose default handling sends WM_CLOSE, whose
  // default handling destroys the window.
  recording::Pump();
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(Messages({WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
            (std::vector<UINT>{WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));

  // A procedure that answers WM_CLOSE itself keeps its window.
  recording::Hook() = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Answering WM_CLOSE itself skips the default handling that would call DestroyWindow.
    if (message == WM_CLOSE) return 0;
    return std::nullopt;
  };
  HWND kept = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  SendMessageW(kept, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(kept));
  // The default answer to WM_NCCREATE is TRUE, the value that lets creation continue.
  EXPECT_EQ(DefWindowProcW(kept, WM_NCCREATE, 0, 0), TRUE);
}

TEST_F(WindowingTest, ShowingActivatesAndReportsThePreviousVisibility) {
  HWND top = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  Log().clear();
  // ShowWindow returns the visibility the window had before the call, so FALSE on first show and
  // TRUE on the later calls while it is visible.
  EXPECT_FALSE(ShowWindow(top, SW_SHOWNORMAL));
  EXPECT_EQ(Messages({WM_SHOWWINDOW, WM_ACTIVATE, WM_SIZE}),
            (std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_SIZE}));
  // Log()[1] indexes the unfiltered log, so this also requires that WM_SHOWWINDOW is the only
  // message before WM_ACTIVATE.
  EXPECT_EQ(LOWORD(Log()[1].wparam), WA_ACTIVE);
  EXPECT_EQ(GetActiveWindow(), top);
  EXPECT_EQ(GetFocus(), top);  // default activation focuses the window
  EXPECT_TRUE(ShowWindow(top, SW_SHOW));
  // Hiding the active window leaves no active window and no focus.
  EXPECT_TRUE(ShowWindow(top, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(top));
  EXPECT_EQ(GetActiveWindow(), nullptr);
  EXPECT_EQ(GetFocus(), nullptr);

  // Without activation.
  HWND other = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  Log().clear();
  EXPECT_FALSE(ShowWindow(other, SW_SHOWNOACTIVATE));
  EXPECT_TRUE(IsWindowVisible(other));
  EXPECT_TRUE(Messages({WM_ACTIVATE}).empty());
  EXPECT_EQ(GetActiveWindow(), nullptr);

  // There are four ShowWindow calls in order: SW_SHOWNORMAL, SW_SHOW and SW_HIDE on top, then
  // SW_SHOWNOACTIVATE on other.
  const auto& shows = Machine::ShowCalls();
  ASSERT_EQ(shows.size(), 4u);
  EXPECT_EQ(shows[0].command, SW_SHOWNORMAL);
  EXPECT_FALSE(shows[0].wasVisible);
  EXPECT_EQ(shows[3].hwnd, other);
}

TEST_F(WindowingTest, ActivationMovesToTheOwnerWhenAnOwnedWindowCloses) {
  HWND main = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  ShowWindow(main, SW_SHOW);
  HWND popup = Create(WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, main);
  // Showing the owned popup makes it the active window in place of main.
  ShowWindow(popup, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), popup);
  Log().clear();
  DestroyWindow(popup);
  EXPECT_EQ(GetActiveWindow(), main);
  EXPECT_EQ(GetFocus(), main);
  // main receives exactly one WM_ACTIVATE when activation returns to it.
  ASSERT_EQ(Messages({WM_ACTIVATE}, main).size(), 1u);
}

TEST_F(WindowingTest, SetWindowPosSendsSizeAndMoveOnlyForWhatChanged) {
  HWND hwnd = Create(WS_POPUP, 0, 0, 100, 100);
  struct Case {
    const char* name;
    int x, y, w, h;
    UINT flags;
    std::vector<UINT> messages;
    RECT bounds;
  };
  // The rows run in order on the same window, so bounds carry over. "size only" ignores 50,50 and
  // gives 0,0,200,150. "move only" keeps that size at 50,60, giving 250,210. The last row repeats
  // the third and sends nothing.
  const Case cases[] = {
      {"size only", 50, 50, 200, 150, SWP_NOMOVE | SWP_NOZORDER, {WM_SIZE}, {0, 0, 200, 150}},
      {"move only", 50, 60, 1, 1, SWP_NOSIZE | SWP_NOZORDER, {WM_MOVE}, {50, 60, 250, 210}},
      {"both", 0, 0, 10, 20, SWP_NOZORDER | SWP_NOACTIVATE, {WM_SIZE, WM_MOVE}, {0, 0, 10, 20}},
      {"nothing changes", 0, 0, 10, 20, SWP_NOZORDER, {}, {0, 0, 10, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Log().clear();
    EXPECT_TRUE(SetWindowPos(hwnd, nullptr, c.x, c.y, c.w, c.h, c.flags));
    EXPECT_EQ(Messages({WM_SIZE, WM_MOVE}), c.messages);
    EXPECT_EQ(Bounds(hwnd), c.bounds);
  }
  EXPECT_TRUE(MoveWindow(hwnd, 1, 2, 3, 4, TRUE));
  // MoveWindow takes a width and height, so 1,2 with 3x4 gives right 4 and bottom 6.
  EXPECT_EQ(Bounds(hwnd), (RECT{1, 2, 4, 6}));
  // The bounds journal's last entry holds the same rectangle that MoveWindow applied.
  EXPECT_EQ(Machine::BoundsApplied().back().rect, (RECT{1, 2, 4, 6}));
}

TEST_F(WindowingTest, FocusMovesWithKillAndSetFocusAndLeavesWithTheWindow) {
  HWND top = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  HWND a = Create(WS_CHILD, 0, 0, 10, 10, top);
  HWND b = Create(WS_CHILD, 0, 0, 10, 10, top);
  // SetFocus returns the window that held focus before, which is nullptr on the first call.
  EXPECT_EQ(SetFocus(a), nullptr);
  Log().clear();
  EXPECT_EQ(SetFocus(b), a);
  EXPECT_EQ(Messages({WM_KILLFOCUS, WM_SETFOCUS}), (std::vector<UINT>{WM_KILLFOCUS, WM_SETFOCUS}));
  // WM_KILLFOCUS goes to the window losing focus before WM_SETFOCUS goes to the one gaining it.
  EXPECT_EQ(Log()[0].hwnd, a);
  EXPECT_EQ(GetFocus(), b);

  EnableWindow(a, FALSE);
  EXPECT_EQ(SetFocus(a), nullptr);  // disabled windows take no focus
  EXPECT_EQ(GetFocus(), b);

  DestroyWindow(b);
  // Destroying the focused window leaves focus with no window.
  EXPECT_EQ(GetFocus(), nullptr);
  // The refused SetFocus on the disabled window does not appear in the journal.
  EXPECT_EQ(Machine::FocusChanges(), (std::vector<HWND>{a, b, nullptr}));
}

TEST_F(WindowingTest, SetParentMovesAWindowUnderAnotherAndRefusesCycles) {
  HWND top = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  HWND loose = Create(WS_POPUP, 0, 0, 100, 100);
  // SetParent returns the previous parent, which is nullptr for a top-level window.
  EXPECT_EQ(SetParent(loose, top), nullptr);  // it was top-level
  EXPECT_EQ(GetParent(loose), top);
  EXPECT_EQ(GetWindow(top, GW_CHILD), loose);
  // Making top a child of its own child would create a cycle, so the call is refused with
  // ERROR_INVALID_PARAMETER.
  EXPECT_EQ(SetParent(top, loose), nullptr);  // its own descendant
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  DestroyWindow(top);
  // After reparenting, loose is destroyed along with top as one of its children.
  EXPECT_FALSE(IsWindow(loose));  // destroyed as a child
}

TEST_F(WindowingTest, WindowDataAndText) {
  HWND hwnd = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  // SetWindowLongPtrW returns the previous value, which starts at 0.
  EXPECT_EQ(SetWindowLongPtrW(hwnd, GWLP_USERDATA, 1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWLP_USERDATA), 1234);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE), static_cast<LONG_PTR>(WS_OVERLAPPEDWINDOW));
  // 400 is not a valid index, so the call returns 0 and sets ERROR_INVALID_INDEX.
  EXPECT_EQ(GetWindowLongPtrW(hwnd, 400), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);

  // The title comes from CREATESTRUCTW through DefWindowProcW.
  WCHAR buffer[4];
  // The count excludes the terminator. The title "t" needs 2 of the 4 units, and 1 is returned.
  EXPECT_EQ(GetWindowTextW(hwnd, buffer, 4), 1);
  EXPECT_EQ(std::u16string(buffer), u"t");
  EXPECT_TRUE(SetWindowTextW(hwnd, u"Corventa"));
  EXPECT_EQ(GetWindowTextLengthW(hwnd), 8);
  // The 8-character title is cut to 3 characters so that the terminator still fits in 4 units.
  EXPECT_EQ(GetWindowTextW(hwnd, buffer, 4), 3);  // cut to fit with its terminator
  EXPECT_EQ(std::u16string(buffer), u"Cor");

  // Subclassing through GWLP_WNDPROC.
  static int calls = 0;
  calls = 0;
  WNDPROC sub = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    ++calls;
    return DefWindowProcW(h, m, w, l);
  };
  auto previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(sub)));
  // Replacing GWLP_WNDPROC returns the procedure in place before, and later messages reach the new
  // one.
  EXPECT_EQ(previous, &recording::Proc);
  SendMessageW(hwnd, WM_USER, 0, 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(WindowingTest, DefaultPositionsCascadeOnThePrimaryWorkArea) {
  // The first monitor is primary and its work area starts at y = 40. Default positions must stay
  // inside it, and each later window steps right and down from the one before.
  Machine::SetMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 40, 1920, 1080}, 96},
                        {RECT{1920, 0, 3840, 1080}, RECT{1920, 0, 3840, 1040}, 96}});
  HWND first = Create(WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 1000, 780);
  HWND second = Create(WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 1000, 780);
  RECT a = Bounds(first), b = Bounds(second);
  EXPECT_GE(a.left, 0);
  EXPECT_GE(a.top, 40);
  EXPECT_EQ(a.right - a.left, 1000);
  EXPECT_EQ(a.bottom - a.top, 780);
  EXPECT_GT(b.left, a.left);
  EXPECT_GT(b.top, a.top);
  EXPECT_LT(b.right, 1920);
  // The journal keeps the arguments as given.
  EXPECT_EQ(Machine::CreatedWindows()[0].x, CW_USEDEFAULT);
}

TEST_F(WindowingTest, MovingToAnotherDpiSuggestsAScaledRectangle) {
  Machine::SetMonitors({{RECT{0, 0, 1920, 1080}, RECT{0, 0, 1920, 1040}, 96},
                        {RECT{1920, 0, 4800, 1620}, RECT{1920, 0, 4800, 1560}, 144}});
  RECT suggested{};
  bool follow = true;
  recording::Hook() = [&](HWND hwnd, UINT message, WPARAM wparam,
                          LPARAM lparam) -> std::optional<LRESULT> {
    if (message != WM_DPICHANGED) return std::nullopt;
    // By the time WM_DPICHANGED arrives, the window already reports the new DPI, which also
    // appears in LOWORD(wparam).
    EXPECT_EQ(LOWORD(wparam), 144);
    EXPECT_EQ(GetDpiForWindow(hwnd), 144u);  // already the new DPI
    suggested = *reinterpret_cast<RECT*>(lparam);
    // When following, the hook applies the suggested rectangle itself. Nothing in the handler's
    // return value moves the window.
    if (follow) {
      SetWindowPos(hwnd, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                   suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return 0;
  };
  HWND hwnd = Create(WS_OVERLAPPEDWINDOW, 10, 10, 1440, 900);
  Machine::MoveToMonitor(hwnd, 1);
  // The 1440x900 window scaled by 144/96 becomes 2160x1350, placed at the new monitor's origin.
  // Its client area of 2136x1292 matches the 144 DPI row in the frame test.
  EXPECT_EQ(suggested, (RECT{1920, 0, 1920 + 2160, 1350}));
  EXPECT_EQ(Client(hwnd), (RECT{0, 0, 2136, 1292}));

  // A window that ignores the suggestion keeps its size, but its frame
  // follows the new DPI.
  follow = false;
  HWND stubborn = Create(WS_OVERLAPPEDWINDOW, 10, 10, 1440, 900);
  Machine::MoveToMonitor(stubborn, 1);
  EXPECT_EQ(Bounds(stubborn), (RECT{1920, 0, 1920 + 1440, 900}));
  // The window keeps 1440x900, but the 144 DPI frame now takes 24 and 58 pixels, leaving a client
  // area of 1416x842.
  EXPECT_EQ(Client(stubborn), (RECT{0, 0, 1416, 842}));
}

TEST_F(WindowingTest, UserResizeRespectsTheMinimumTrackingSize) {
  recording::Hook() = [](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
    if (message == WM_GETMINMAXINFO) {
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMinTrackSize = POINT{900, 640};
      return 0;
    }
    return std::nullopt;
  };
  HWND hwnd = Create(WS_OVERLAPPEDWINDOW, 0, 0, 1440, 900);
  // The user's width of 300 is raised to the 900 minimum, while the height of 1000 is already
  // above 640 and is kept.
  Machine::ResizeWindow(hwnd, 300, 1000);
  EXPECT_EQ(Bounds(hwnd), (RECT{0, 0, 900, 1000}));
  // Programs may still make it smaller themselves.
  MoveWindow(hwnd, 0, 0, 300, 200, TRUE);
  EXPECT_EQ(Bounds(hwnd), (RECT{0, 0, 300, 200}));
}

TEST_F(WindowingTest, LiveWindowsDescribeTheWindows) {
  HWND top = Create(WS_OVERLAPPEDWINDOW, 0, 0, 1440, 900);
  HWND child = Create(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
  ShowWindow(top, SW_SHOW);
  auto live = Machine::LiveWindows();
  ASSERT_EQ(live.size(), 2u);
  EXPECT_EQ(live[0].hwnd, top);
  EXPECT_EQ(live[0].className, recording::kClass);
  // The entries hold the same figures the window reports, here the 96 DPI client area of 1424x861.
  EXPECT_EQ(live[0].clientRect, (RECT{0, 0, 1424, 861}));
  EXPECT_EQ(live[1].parent, top);
  EXPECT_TRUE(live[1].visible);
  DestroyWindow(child);
  EXPECT_EQ(Machine::LiveWindowCount(), 1u);
}

}  // namespace

namespace {

// A backend that writes down what it is told, as a tool's timeline would.
class TimelineBackend : public platform::DisplayBackend {
 public:
  std::vector<std::string> events;
  void WindowCreated(const platform::WindowDescription& d) override {
    // Each UTF-16 unit of the class name is copied into a char, which keeps ASCII names readable
    // in the log.
    events.push_back("created " + std::string(d.className.begin(), d.className.end()));
  }
  void WindowVisibilityChanged(HWND, bool visible) override {
    events.push_back(visible ? "shown" : "hidden");
  }
  void WindowBoundsChanged(HWND, const RECT& window, const RECT& client) override {
    // The client rectangle starts at 0, so client.bottom is the client height. A 1440x900 window
    // is therefore logged as "1440x861".
    events.push_back("bounds " + std::to_string(window.right - window.left) + "x" +
                     std::to_string(client.bottom));
  }
  void WindowTitleChanged(HWND, const std::u16string& title) override {
    events.push_back("title " + std::string(title.begin(), title.end()));
  }
  void WindowDestroyed(HWND) override { events.push_back("destroyed"); }
};

TEST_F(WindowingTest, TheDisplayBackendHearsAboutEveryVisibleChange) {
  auto backend = std::make_shared<TimelineBackend>();
  // The backend must be set before creation so it hears "created". It is cleared again before the
  // check, so later tests do not report to it.
  platform::SetDisplayBackend(backend);
  HWND hwnd = Create(WS_OVERLAPPEDWINDOW, 0, 0, 1440, 900);
  SetWindowTextW(hwnd, u"Corventa");
  ShowWindow(hwnd, SW_SHOWNORMAL);
  MoveWindow(hwnd, 0, 0, 1000, 700, TRUE);
  DestroyWindow(hwnd);
  platform::SetDisplayBackend(nullptr);
  // Creation reports the title "t" and the first bounds. Moving to 1000x700 gives a client height
  // of 700 - 39 = 661. The window is reported hidden just before it is destroyed.
  EXPECT_EQ(backend->events, (std::vector<std::string>{"created RecordingWindow", "title t",
                                                       "bounds 1440x861", "title Corventa", "shown",
                                                       "bounds 1000x661", "hidden", "destroyed"}));
}

// What the backend is told a window's icon is, and which image stands behind it.
class IconBackend : public platform::DisplayBackend {
 public:
  std::vector<HICON> icons;
  // The icon is recorded once when the window is created and again whenever it changes.
  void WindowCreated(const platform::WindowDescription& d) override { icons.push_back(d.icon); }
  void WindowIconChanged(HWND, HICON icon) override { icons.push_back(icon); }
};

TEST_F(WindowingTest, AWindowShowsItsClassIconUntilWmSetIconGivesItAnother) {
  HICON program = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
  HICON system = LoadIconW(nullptr, IDI_APPLICATION);
  ASSERT_NE(program, nullptr);
  // The program's icon is the file its resource script names; the system's
  // icons are not the program's to draw.
  EXPECT_EQ(platform::IconFileOf(program), platform::BuiltResourceFolder() / "corventa.ico");
  // A system icon and a null icon both map to an empty path.
  EXPECT_EQ(platform::IconFileOf(system), std::filesystem::path());
  EXPECT_EQ(platform::IconFileOf(nullptr), std::filesystem::path());

  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = program;
  wc.lpszClassName = u"IconWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  auto backend = std::make_shared<IconBackend>();
  platform::SetDisplayBackend(backend);
  HWND hwnd = CreateWindowExW(0, u"IconWindow", u"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(hwnd, nullptr);
  // WM_SETICON returns the big icon previously set by message. The class icon does not count, so
  // the result is 0.
  EXPECT_EQ(SendMessageW(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(system)), 0);
  EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(system));
  // A small icon alone changes nothing the desktop shows for the window.
  SendMessageW(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(program));
  EXPECT_EQ(SendMessageW(hwnd, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(program));
  // Taking the icon back shows the class's again.
  EXPECT_EQ(SendMessageW(hwnd, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(system));
  DestroyWindow(hwnd);
  platform::SetDisplayBackend(nullptr);
  // The backend hears the class icon at creation, then system from WM_SETICON, then the class icon
  // again when the big icon is taken back.
  EXPECT_EQ(backend->icons, (std::vector<HICON>{program, system, program}));
}

}  // namespace
