// MessageBoxW and the modal loop shared with the Save dialog.
#include <algorithm>

#include "platform/win32/main_thread.h"
#include "platform/win32/shell.h"
#include "platform/win32/system_state.h"
#include "platform/win32/windowing.h"

namespace platform::desktop_detail {

// Returns true once done() holds; the check runs before each message, so an already-met condition
// never waits. Returns false on a quit message, which is posted again for the outer loop, or when
// GetMessageW fails. An answer given outside a message must post something to wake GetMessageW.
bool RunModalLoop(const std::function<bool()>& done) {
  MSG msg{};
  while (!done()) {
    BOOL result = GetMessageW(&msg, nullptr, 0, 0);
    if (result == 0) {
      // The quit message ends the modal loop and belongs to the outer one.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    if (result < 0) return false;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

ModalOwner::ModalOwner(HWND owner) : owner_(owner) {
  if (!owner_) return;
  focus_ = GetFocus();
  // EnableWindow returns whether the owner was already disabled, so a box opened inside another
  // modal does not re-enable the owner on return.
  wasDisabled_ = EnableWindow(owner_, FALSE);
}

ModalOwner::~ModalOwner() {
  // Skipped when the owner was destroyed meanwhile; focus is restored only if nothing holds it
  // now.
  if (!owner_ || !IsWindow(owner_)) return;
  if (!wasDisabled_) EnableWindow(owner_, TRUE);
  if (focus_ && IsWindow(focus_) && !GetFocus()) SetFocus(focus_);
}

}  // namespace platform::desktop_detail

namespace {

using platform::desktop::MessageBoxRequest;
using platform::desktop_detail::OpenMessageBox;
using platform::desktop_detail::State;

// The order is the next scripted answer, then the responder, then the type's default button; a
// scripted nullopt leaves the box open for the nested loop.
std::optional<int> FirstAnswer(const MessageBoxRequest& request) {
  auto& s = State();
  if (!s.boxScript.empty()) {
    std::optional<int> answer = s.boxScript.front();
    s.boxScript.pop_front();
    return answer;
  }
  if (s.boxResponder) {
    // A copy: the responder may replace itself.
    platform::desktop::MessageBoxResponder responder = s.boxResponder;
    return responder(request);
  }
  return platform::desktop::DefaultButton(request.type);
}

void RecordAnswer(const OpenMessageBox& box, int answer) {
  auto& boxes = State().boxes;
  // Writes only if the journal entry at the saved index still carries this box's id, so a journal
  // shortened or refilled while the box was open is left alone.
  if (box.journalIndex < boxes.size() && boxes[box.journalIndex].request.id == box.request.id) {
    boxes[box.journalIndex].answer = answer;
  }
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
  if ((type & MB_TYPEMASK) > MB_CANCELTRYCONTINUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  auto& s = State();
  OpenMessageBox box;
  box.request.id = s.nextBoxId++;
  box.request.owner = owner;
  box.request.text = text ? text : u"";
  box.request.caption = caption ? caption : u"Error";  // the system's caption when none is given
  box.request.type = type;
  // The journal entry is added unanswered before any answer is sought, so a responder already sees
  // it; RecordAnswer fills it in afterwards.
  box.journalIndex = s.boxes.size();
  s.boxes.push_back({box.request, std::nullopt});

  box.answer = FirstAnswer(box.request);
  if (!box.answer) {
    // Left open: pump messages until the answer comes, the owner goes away
    // (its owned box goes with it) or the program quits.
    platform::desktop_detail::ModalOwner modal(owner);
    // The box lives on this stack frame; openBoxes holds its address only while the loop runs, and
    // that is how AnswerMessageBox reaches it.
    State().openBoxes.push_back(&box);
    platform::desktop_detail::RunModalLoop(
        [&] { return box.answer.has_value() || (owner && !IsWindow(owner)); });
    auto& open = State().openBoxes;
    open.erase(std::remove(open.begin(), open.end(), &box), open.end());
  }

  int answer = box.answer.value_or(0);
  std::vector<int> buttons = platform::desktop::Buttons(type);
  // An answer outside the type's buttons returns 0. MB_YESNO answered with IDOK gives
  // ERROR_INVALID_PARAMETER, while a box closed with no answer (owner gone, or a quit message)
  // gives ERROR_CANCELLED.
  if (std::find(buttons.begin(), buttons.end(), answer) == buttons.end()) {
    SetLastError(box.answer ? ERROR_INVALID_PARAMETER : ERROR_CANCELLED);
    answer = 0;
  }
  RecordAnswer(box, answer);
  return answer;
}

namespace platform::desktop {

std::vector<int> Buttons(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OK:
      return {IDOK};
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE:
      return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default:
      return {};
  }
}

// MB_YESNO gives IDNO and MB_OK gives IDOK; MB_ABORTRETRYIGNORE has neither cancel nor no, so it
// gives nullopt.
std::optional<int> CloseAnswer(UINT type) {
  std::vector<int> buttons = Buttons(type);
  auto has = [&](int id) { return std::find(buttons.begin(), buttons.end(), id) != buttons.end(); };
  if (has(IDCANCEL)) return IDCANCEL;
  if (has(IDNO)) return IDNO;
  if (buttons.size() == 1 && has(IDOK)) return IDOK;
  return std::nullopt;
}

int DefaultButton(UINT type) {
  std::vector<int> buttons = Buttons(type);
  if (buttons.empty()) return 0;
  // MB_YESNO | MB_DEFBUTTON2 gives index 1, IDNO; MB_DEFBUTTON3 on the same type is out of range
  // and falls back to IDYES.
  size_t index = (type & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons.front();
}

void ScriptMessageBoxAnswers(std::vector<std::optional<int>> answers) {
  auto& script = desktop_detail::State().boxScript;
  script.assign(answers.begin(), answers.end());
}

void SetMessageBoxResponder(MessageBoxResponder responder) {
  desktop_detail::State().boxResponder = std::move(responder);
}

// Listed in opening order, innermost last.
std::vector<MessageBoxRequest> OpenMessageBoxes() {
  std::vector<MessageBoxRequest> out;
  for (const auto* box : desktop_detail::State().openBoxes) out.push_back(box->request);
  return out;
}

// Answers the most recently opened box still listed, which is the innermost one.
bool AnswerMessageBox(int answer) {
  auto& open = desktop_detail::State().openBoxes;
  if (open.empty()) return false;
  return AnswerMessageBox(open.back()->request.id, answer);
}

bool AnswerMessageBox(uint64_t id, int answer) {
  for (auto* box : desktop_detail::State().openBoxes) {
    // A box that already has an answer is passed over, so a second answer for the same id returns
    // false.
    if (box->request.id != id || box->answer) continue;
    box->answer = answer;
    // Wakes the nested loop when the answer comes from outside a message
    // (the idle handler).
    PostTask([] {});
    return true;
  }
  return false;
}

}  // namespace platform::desktop
