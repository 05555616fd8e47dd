// MessageBoxW: answers from the responder, at once or later from inside the
// box's nested message loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/desktop_control.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/shell.h"
#include "platform/win32/windowing.h"

namespace {

namespace desktop = platform::desktop;
using platform::Machine;

// OwnerProc logs each kPing as "ping <wParam>", which shows when a box's nested loop dispatched
// the message relative to posted tasks.
constexpr UINT kPing = WM_APP + 1;
// Shared by the window procedure, tasks and idle handlers, and cleared in SetUp.
std::vector<std::string> events;

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kPing) {
    events.push_back("ping " + std::to_string(wparam));
    return 0;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine::Reset();
    desktop::Reset();
    events.clear();
    WNDCLASSW wc{};
    wc.lpfnWndProc = OwnerProc;
    wc.lpszClassName = u"MessageBoxOwner";
    ASSERT_NE(RegisterClassW(&wc), 0);
    owner_ = CreateWindowExW(0, u"MessageBoxOwner", u"Corventa", WS_OVERLAPPEDWINDOW, 10, 10, 800,
                             600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    desktop::Reset();
    Machine::Reset();
  }

  HWND owner_ = nullptr;
};

TEST_F(MessageBoxTest, AnswersAtOnceFromTheScriptTheResponderOrTheDefaultButton) {
  // The single scripted answer is used by the first box, ahead of any responder.
  desktop::ScriptMessageBoxAnswers({IDNO});
  EXPECT_EQ(MessageBoxW(owner_, u"Refresh?", u"Corventa", MB_YESNO | MB_ICONQUESTION), IDNO);

  // With the script used up, the responder answers, giving IDYES only for the text "yes please".
  desktop::SetMessageBoxResponder([](const desktop::MessageBoxRequest& box) -> std::optional<int> {
    return box.text == u"yes please" ? IDYES : IDNO;
  });
  EXPECT_EQ(MessageBoxW(owner_, u"yes please", u"Corventa", MB_YESNO), IDYES);

  // With neither a script nor a responder, each box takes its default button. DEFBUTTON2 of YESNO
  // is IDNO and DEFBUTTON3 of YESNOCANCEL is IDCANCEL, while DEFBUTTON4 on the two-button OKCANCEL
  // gives IDOK.
  desktop::SetMessageBoxResponder(nullptr);
  struct Case {
    UINT type;
    int answer;
  };
  const Case defaults[] = {{MB_OK | MB_ICONINFORMATION, IDOK},
                           {MB_YESNO, IDYES},
                           {MB_YESNO | MB_DEFBUTTON2, IDNO},
                           {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                           {MB_OKCANCEL | MB_DEFBUTTON4, IDOK}};
  for (const Case& c : defaults) {
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", c.type), c.answer) << c.type;
  }

  auto boxes = desktop::MessageBoxes();
  // Seven boxes are recorded: one scripted, one from the responder and five defaults, each with
  // its request and answer.
  ASSERT_EQ(boxes.size(), 7u);
  EXPECT_EQ(boxes[0].request.owner, owner_);
  EXPECT_EQ(boxes[0].request.text, u"Refresh?");
  EXPECT_EQ(boxes[0].request.caption, u"Corventa");
  EXPECT_EQ(boxes[0].request.type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(boxes[0].answer, IDNO);
  // Nothing was pumped for boxes answered at once.
  EXPECT_TRUE(events.empty());
}

TEST_F(MessageBoxTest, AnswerGivenLaterFromATaskWhileTheLoopRunsEarlierWork) {
  // A nullopt answer leaves the box open, so MessageBoxW runs its nested loop until
  // AnswerMessageBox closes it.
  desktop::ScriptMessageBoxAnswers({std::nullopt});
  // This ping is posted before the task, and the loop dispatches it first, so events begin "ping
  // 1", "task".
  PostMessageW(owner_, kPing, 1, 0);
  platform::PostTask([this] {
    events.push_back("task");
    auto open = desktop::OpenMessageBoxes();
    EXPECT_EQ(open.size(), 1u);
    EXPECT_FALSE(IsWindowEnabled(owner_));  // modal: the owner is disabled
    PostMessageW(owner_, kPing, 2, 0);
    // The answering task is queued after "ping 2", so that ping is dispatched before the box
    // closes.
    platform::PostTask([] {
      events.push_back("answer");
      EXPECT_TRUE(desktop::AnswerMessageBox(IDYES));
    });
  });

  EXPECT_EQ(MessageBoxW(owner_, u"Refresh?", u"Corventa", MB_YESNO), IDYES);
  EXPECT_EQ(events, (std::vector<std::string>{"ping 1", "task", "ping 2", "answer"}));
  // Closing the box enables the owner again and drops the box from OpenMessageBoxes, while
  // MessageBoxes keeps it with its answer.
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_TRUE(desktop::OpenMessageBoxes().empty());
  EXPECT_EQ(desktop::MessageBoxes().back().answer, IDYES);
  EXPECT_FALSE(desktop::AnswerMessageBox(IDNO));  // nothing open any more
}

TEST_F(MessageBoxTest, IdleHandlerAnswersAndNestedBoxesCloseInnermostFirst) {
  // A responder returning nullopt leaves every box open, so only the idle handler below closes
  // them.
  desktop::SetMessageBoxResponder(
      [](const desktop::MessageBoxRequest&) -> std::optional<int> { return std::nullopt; });
  int inner = -1;
  // The task runs inside the outer box's loop, and its MessageBoxW blocks there until the inner
  // box is answered.
  platform::PostTask([&] {
    // A second box opened from inside the first one's loop.
    inner = MessageBoxW(owner_, u"inner", u"Corventa", MB_OKCANCEL);
    events.push_back("inner closed");
  });
  // The idle handler answers only once both boxes are open. With one box open it returns false and
  // answers nothing.
  platform::SetIdleHandler([&] {
    auto open = desktop::OpenMessageBoxes();
    if (open.empty()) return false;
    if (open.size() == 2) {
      EXPECT_EQ(open.back().text, u"inner");
      // The outer box is answered first by id; it waits for the inner one.
      EXPECT_TRUE(desktop::AnswerMessageBox(open.front().id, IDNO));
      // Without an id, AnswerMessageBox answers the innermost box. The inner call returns IDCANCEL
      // first, and only then does the outer call return the IDNO it was given.
      return desktop::AnswerMessageBox(IDCANCEL);
    }
    return false;
  });

  EXPECT_EQ(MessageBoxW(owner_, u"outer", u"Corventa", MB_YESNO), IDNO);
  EXPECT_EQ(inner, IDCANCEL);
  // The only event is the inner one, logged before the outer MessageBoxW returns.
  EXPECT_EQ(events, std::vector<std::string>{"inner closed"});
  // Disabled by both boxes, enabled again once the outer one closed.
  EXPECT_TRUE(IsWindowEnabled(owner_));
}

TEST_F(MessageBoxTest, FailsForBadArgumentsAndAnswersThatAreNotButtons) {
  struct Case {
    const char* name;
    HWND owner;
    UINT type;
    std::optional<int> answer;
    DWORD error;
  };
  // No window is ever created with this handle value.
  HWND stale = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xDEAD));
  const Case cases[] = {
      {"answer not among the buttons", nullptr, MB_YESNO, IDOK, ERROR_INVALID_PARAMETER},
      {"unknown button set", nullptr, 0x7, IDOK, ERROR_INVALID_PARAMETER},
      {"owner is not a window", stale, MB_OK, IDOK, ERROR_INVALID_WINDOW_HANDLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case scripts one answer so the box does not wait open. The call still returns 0 with
    // the listed error.
    desktop::ScriptMessageBoxAnswers({c.answer});
    SetLastError(0);
    EXPECT_EQ(MessageBoxW(c.owner, u"t", u"c", c.type), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(MessageBoxTest, QuitOrADestroyedOwnerClosesAnOpenBoxWithoutAnAnswer) {
  desktop::ScriptMessageBoxAnswers({std::nullopt, std::nullopt});
  // The task runs in the open box's loop, and the quit closes the box with 0 and ERROR_CANCELLED.
  platform::PostTask([] { PostQuitMessage(3); });
  SetLastError(0);
  EXPECT_EQ(MessageBoxW(owner_, u"t", u"c", MB_YESNO), 0);
  EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
  // The quit message is left for the outer loop.
  MSG msg{};
  // GetMessageW returns 0 for WM_QUIT, and wParam holds the exit code 3 given to PostQuitMessage.
  EXPECT_EQ(GetMessageW(&msg, nullptr, 0, 0), 0);
  EXPECT_EQ(msg.wParam, 3u);

  // Destroying the owner from inside the loop also closes the box, and the box is recorded with
  // answer 0.
  platform::PostTask([this] { DestroyWindow(owner_); });
  EXPECT_EQ(MessageBoxW(owner_, u"t", u"c", MB_YESNO), 0);
  EXPECT_EQ(GetLastError(), ERROR_CANCELLED);
  EXPECT_FALSE(IsWindow(owner_));
  EXPECT_EQ(desktop::MessageBoxes().back().answer, 0);
}

// CloseAnswer picks IDCANCEL when the set has it, else IDNO, else IDOK when OK is the only button,
// and otherwise nothing. A DEFBUTTON flag does not change the pick.
TEST(MessageBoxCloseAnswer, CancelThenNoThenALoneOkElseNone) {
  struct Case {
    UINT type;
    std::optional<int> answer;
  };
  const Case cases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON1, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDNO},
      {MB_YESNOCANCEL, IDCANCEL},
      {MB_RETRYCANCEL, IDCANCEL},
      {MB_CANCELTRYCONTINUE, IDCANCEL},
      {MB_ABORTRETRYIGNORE, std::nullopt},
      {0x7, std::nullopt},  // not a box type
  };
  for (const Case& c : cases) EXPECT_EQ(desktop::CloseAnswer(c.type), c.answer) << c.type;
}

}  // namespace
