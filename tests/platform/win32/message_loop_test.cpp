// Contract of the message loop: one FIFO for posted messages and stand-in
// tasks, WM_QUIT, filters, timers on the Machine clock, WM_PAINT, key
// translation, and what happens when nothing can ever arrive.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/windowing.h"
#include "tests/platform/win32/recording_window.h"

namespace {

using platform::Machine;
using recording::Create;
using recording::Log;
using recording::Messages;

// recording::Reset runs before every test so the log and hook start empty.
class MessageLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { recording::Reset(); }
};

// Runs the loop the way the program does, until WM_QUIT; returns its code.
int RunLoop() {
  // GetMessageW returns 0 on WM_QUIT and -1 on error; both end the loop, and the EXPECT flags -1.
  MSG msg;
  BOOL result;
  while ((result = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(result, 0);
  // On WM_QUIT, wParam carries the code passed to PostQuitMessage.
  return static_cast<int>(msg.wParam);
}

// The queue starts as m1, t1, m2, t2, m3, quit task; t2 appends m4 after the quit task, yet m4 is
// still dispatched because WM_QUIT waits for every posted message.
TEST_F(MessageLoopTest, PostedMessagesAndTasksKeepOneOrder) {
  HWND hwnd = Create(WS_POPUP, 0, 0, 10, 10);
  std::vector<std::string> order;
  // Returning nullopt leaves the message to the recording window's usual handling.
  recording::Hook() = [&](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_USER) order.push_back("message " + std::to_string(wparam));
    return std::nullopt;
  };
  PostMessageW(hwnd, WM_USER, 1, 0);
  platform::PostTask([&] { order.push_back("task 1"); });
  PostMessageW(hwnd, WM_USER, 2, 0);
  platform::PostTask([&] {
    order.push_back("task 2");
    // Work posted while running goes to the back of the queue.
    PostMessageW(hwnd, WM_USER, 4, 0);
  });
  PostMessageW(hwnd, WM_USER, 3, 0);
  platform::PostTask([] { PostQuitMessage(7); });

  EXPECT_EQ(RunLoop(), 7);
  EXPECT_EQ(order, (std::vector<std::string>{"message 1", "task 1", "message 2", "task 2",
                                             "message 3", "message 4"}));
  EXPECT_EQ(Machine::QuitMessages(), (std::vector<int>{7}));
}

// The quit is posted first but comes out only after WM_USER, and it ignores both the window and
// the range filter.
TEST_F(MessageLoopTest, QuitComesAfterEveryPostedMessageWhateverTheFilter) {
  HWND hwnd = Create(WS_POPUP, 0, 0, 10, 10);
  PostQuitMessage(3);
  PostMessageW(hwnd, WM_USER, 0, 0);
  MSG msg;
  ASSERT_EQ(GetMessageW(&msg, nullptr, 0, 0), TRUE);
  EXPECT_EQ(msg.message, WM_USER);
  // Peeking without removing leaves the quit pending.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(GetMessageW(&msg, hwnd, WM_KEYFIRST, WM_KEYLAST), FALSE);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageLoopTest, PeekFiltersByWindowAndRange) {
  HWND a = Create(WS_POPUP, 0, 0, 10, 10);
  HWND aChild = Create(WS_CHILD, 0, 0, 1, 1, a);
  HWND b = Create(WS_POPUP, 0, 0, 10, 10);
  PostMessageW(b, WM_USER, 0, 0);
  PostMessageW(aChild, WM_KEYDOWN, 'A', 0);
  PostMessageW(nullptr, WM_APP, 0, 0);  // thread message

  MSG msg;
  // Filtering on `a` also matches messages posted to its descendants.
  ASSERT_TRUE(PeekMessageW(&msg, a, 0, 0, PM_NOREMOVE));  // a's descendants count
  EXPECT_EQ(msg.hwnd, aChild);
  EXPECT_FALSE(PeekMessageW(&msg, b, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE));
  // An HWND of -1 selects only thread messages, those posted with a null window.
  ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_APP);
  // The queue holds b's WM_USER, then aChild's key; after the thread message is removed, this
  // range picks b's message.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, b);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));

  DestroyWindow(b);
  // Once `b` is destroyed, filtering on it makes GetMessageW return -1, and posting to it fails
  // with ERROR_INVALID_WINDOW_HANDLE.
  EXPECT_EQ(GetMessageW(&msg, b, 0, 0), -1);
  EXPECT_FALSE(PostMessageW(b, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Delays are in microseconds; the expected times equal the delays, so the clock reads zero at the
// start and jumps to 5 s, then to 30 s, whenever the queue is empty.
TEST_F(MessageLoopTest, WaitingJumpsTheManualClockToTheNextTimer) {
  std::vector<platform::Microseconds> firedAt;
  platform::PostDelayedTask(30'000'000, [&] {
    firedAt.push_back(platform::Now());
    PostQuitMessage(0);
  });
  platform::PostDelayedTask(5'000'000, [&] { firedAt.push_back(platform::Now()); });
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_EQ(firedAt, (std::vector<platform::Microseconds>{5'000'000, 30'000'000}));
}

// The idle handler is called whenever nothing is queued; the third call posts the quit, so there
// are exactly three calls.
TEST_F(MessageLoopTest, IdleHandlerDrivesTheLoopWhenNothingIsQueued) {
  int calls = 0;
  platform::SetIdleHandler([&] {
    if (++calls == 3) PostQuitMessage(0);
    return true;
  });
  EXPECT_EQ(RunLoop(), 0);
  EXPECT_EQ(calls, 3);
}

using MessageLoopDeathTest = MessageLoopTest;

// With no messages, timers or idle handler under the manual clock, GetMessageW must abort with
// this text instead of hanging; the "threadsafe" style re-runs the binary for the child.
TEST_F(MessageLoopDeathTest, WaitingForeverUnderTheManualClockAbortsLoudly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        MSG msg;
        GetMessageW(&msg, nullptr, 0, 0);
      },
      "GetMessageW: waiting forever");
}

TEST_F(MessageLoopTest, InterruptUnderTheRealClockClosesTopLevelWindows) {
  // A person ran the program without a display and pressed Ctrl+C.
  Machine::ApplyProcessDefaults();
  recording::Register();
  // DefWindowProc destroys a window on WM_CLOSE, and WM_DESTROY then posts the quit that ends
  // RunLoop.
  recording::Hook() = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return std::nullopt;
  };
  HWND top = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  HWND child = Create(WS_CHILD, 0, 0, 10, 10, top);
  // Signals the process after 100 ms from another thread while the main thread waits in
  // GetMessageW; it is joined before the checks.
  std::thread interrupter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(getpid(), SIGTERM);
  });
  EXPECT_EQ(RunLoop(), 0);
  interrupter.join();
  EXPECT_FALSE(IsWindow(top));
  // WM_CLOSE went to the top-level window only.
  EXPECT_EQ(Messages({WM_CLOSE}), (std::vector<UINT>{WM_CLOSE}));
  EXPECT_EQ(Messages({WM_CLOSE}, child).size(), 0u);
}

// The count goes 0 while hidden, 1 after showing, 2 from the synchronous UpdateWindow, and stays 2
// after a pump because the window was validated.
TEST_F(MessageLoopTest, PaintIsGeneratedForVisibleInvalidWindowsUntilValidated) {
  int paints = 0;
  bool validate = true;
  recording::Hook() = [&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_PAINT) return std::nullopt;
    ++paints;
    if (validate) ValidateRect(hwnd, nullptr);
    return 0;
  };
  HWND hwnd = Create(WS_POPUP, 0, 0, 10, 10);
  recording::Pump();
  EXPECT_EQ(paints, 0);  // hidden windows are not painted
  ShowWindow(hwnd, SW_SHOW);
  recording::Pump();
  EXPECT_EQ(paints, 1);
  InvalidateRect(hwnd, nullptr, TRUE);
  UpdateWindow(hwnd);  // paints at once
  EXPECT_EQ(paints, 2);
  recording::Pump();
  EXPECT_EQ(paints, 2);

  // A window that never validates is asked again.
  validate = false;
  InvalidateRect(hwnd, nullptr, TRUE);
  MSG msg;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageW(&msg);
  }
  // Without validation each peek yields WM_PAINT again: 2 + 3 = 5.
  EXPECT_EQ(paints, 5);
}

TEST_F(MessageLoopTest, KeysReachTheFocusWindowAndTranslateToCharacters) {
  HWND top = Create(WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  HWND view = Create(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top);
  // Key messages go to the focus window, so every entry checked below must be `view`.
  SetFocus(view);
  Machine::PressKey('A');
  Machine::SetKeyDown(VK_MENU, true);
  EXPECT_LT(GetKeyState(VK_MENU), 0);
  // With Alt held the arrow arrives as WM_SYSKEYDOWN/WM_SYSKEYUP and no WM_CHAR; 'A' without Shift
  // translates to 'a'.
  Machine::PressKey(VK_LEFT);
  Machine::SetKeyDown(VK_MENU, false);
  EXPECT_EQ(GetKeyState(VK_MENU), 0);
  Log().clear();
  recording::Pump();
  std::vector<std::pair<UINT, WPARAM>> keys;
  for (const auto& e : Log()) {
    EXPECT_EQ(e.hwnd, view);
    if (e.message >= WM_KEYFIRST && e.message <= WM_KEYLAST) keys.push_back({e.message, e.wparam});
  }
  const std::vector<std::pair<UINT, WPARAM>> expected = {{WM_KEYDOWN, 'A'},
                                                         {WM_CHAR, 'a'},
                                                         {WM_KEYUP, 'A'},
                                                         {WM_SYSKEYDOWN, VK_LEFT},
                                                         {WM_SYSKEYUP, VK_LEFT}};
  EXPECT_EQ(keys, expected);
}

TEST_F(MessageLoopTest, ClicksArriveAsButtonMessagesWithClientCoordinates) {
  HWND hwnd = Create(WS_POPUP, 0, 0, 100, 100);
  // The down message carries client coordinates (12,34) in lParam and MK_LBUTTON in wParam.
  Machine::Click(hwnd, POINT{12, 34});
  recording::Pump();
  auto clicks = Messages({WM_LBUTTONDOWN, WM_LBUTTONUP});
  ASSERT_EQ(clicks, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
  for (const auto& e : Log()) {
    if (e.message == WM_LBUTTONDOWN) {
      EXPECT_EQ(GET_X_LPARAM(e.lparam), 12);
      EXPECT_EQ(GET_Y_LPARAM(e.lparam), 34);
      EXPECT_EQ(e.wparam, MK_LBUTTON);
    }
  }
}

}  // namespace

namespace {

TEST_F(MessageLoopTest, TimersFireInDueOrderAndCancelledOnesNever) {
  std::vector<int> fired;
  // Delays are in microseconds; two timers share the 100 mark and one of them is cancelled,
  // leaving two pending.
  platform::PostDelayedTask(200, [&] { fired.push_back(2); });
  platform::TimerId cancelled = platform::PostDelayedTask(100, [&] { fired.push_back(0); });
  platform::PostDelayedTask(100, [&] { fired.push_back(1); });
  platform::CancelDelayedTask(cancelled);
  EXPECT_EQ(platform::PendingTimerCount(), 2u);
  // At 99 nothing is due; 99 + 101 = 200 makes both due, queued as 1 (due at 100) before 2 (due at
  // 200).
  platform::AdvanceClock(99);
  recording::Pump();
  EXPECT_TRUE(fired.empty());
  platform::AdvanceClock(101);  // both fall due: queued in due order
  recording::Pump();
  EXPECT_EQ(fired, (std::vector<int>{1, 2}));
  // Cancelling an id that no longer exists has no effect.
  platform::CancelDelayedTask(cancelled);  // long gone: nothing happens
  EXPECT_EQ(platform::PendingTimerCount(), 0u);
}

TEST_F(MessageLoopTest, DroppingAWindowsMessagesKeepsTasks) {
  HWND a = Create(WS_POPUP, 0, 0, 10, 10);
  HWND b = Create(WS_POPUP, 0, 0, 10, 10);
  bool ran = false;
  PostMessageW(a, WM_USER, 0, 0);
  platform::PostTask([&] { ran = true; });
  PostMessageW(b, WM_USER, 0, 0);
  PostMessageW(a, WM_USER, 1, 0);
  // Only a's two messages match; the task and b's message stay queued, so the count is 2.
  EXPECT_EQ(platform::DropQueuedMessages([a](const MSG& m) { return m.hwnd == a; }), 2u);
  EXPECT_EQ(platform::QueuedCount(), 2u);
  recording::Pump();
  EXPECT_TRUE(ran);
  EXPECT_EQ(Messages({WM_USER}), (std::vector<UINT>{WM_USER}));
}

}  // namespace
