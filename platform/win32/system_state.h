// What the desktop services know about the process, shared by their sources
// (system_*.cpp, shell_*.cpp, desktop_control.cpp). Not a public header.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/desktop_control.h"

namespace platform::desktop_detail {

struct OpenMessageBox {
  desktop::MessageBoxRequest request;
  std::optional<int> answer;
  size_t journalIndex = 0;
};

struct OpenSavePrompt {
  desktop::SaveDialogPrompt prompt;
  std::optional<desktop::SaveDialogAnswer> answer;
};

struct DesktopState {
  // Console
  desktop::Console console = desktop::Console::kNone;
  bool parentConsole = false;
  bool debugger = false;
  std::string consoleOutputPath;

  // Command line; the buffer GetCommandLineW hands out.
  std::u16string commandLine = u"corventa.exe";

  // Environment, in the order variables were first set.
  std::vector<std::pair<std::u16string, std::u16string>> environment;

  std::vector<std::string> languages;

  std::string localAppDataRoot;
  HRESULT knownFolderFailure = S_OK;

  // Message boxes
  std::deque<std::optional<int>> boxScript;
  desktop::MessageBoxResponder boxResponder;
  std::vector<OpenMessageBox*> openBoxes;  // innermost last; owned by MessageBoxW frames
  uint64_t nextBoxId = 1;

  // Launches
  std::deque<DWORD> launchScript;
  desktop::ShellLaunchResponder launchResponder;

  // Save dialogs
  std::deque<desktop::SaveDialogAnswer> saveScript;
  desktop::SaveDialogResponder saveResponder;
  HRESULT saveCreationFailure = S_OK;
  desktop::SaveDialogResultFault saveResultFault = desktop::SaveDialogResultFault::kNone;
  std::vector<OpenSavePrompt*> openSavePrompts;  // owned by Show frames
  uint64_t nextDialogId = 1;

  // Journal
  std::vector<desktop::MessageBoxRecord> boxes;
  std::vector<desktop::ShellLaunch> launches;
  std::vector<desktop::SaveDialogRecord> dialogs;
  std::vector<desktop::ConsoleRecord> consoleActions;
};

DesktopState& State();

// Pumps the thread's messages (GetMessageW, TranslateMessage,
// DispatchMessageW) until `done` holds. A quit message ends the loop early:
// it is posted again for the outer loop and the call returns false.
bool RunModalLoop(const std::function<bool()>& done);

// While a modal box or dialog is up its owner is disabled, as the system does;
// afterwards the owner is enabled again (unless it was disabled before) and
// the keyboard focus goes back where it was.
class ModalOwner {
 public:
  explicit ModalOwner(HWND owner);
  ~ModalOwner();
  ModalOwner(const ModalOwner&) = delete;
  ModalOwner& operator=(const ModalOwner&) = delete;

 private:
  HWND owner_;
  HWND focus_ = nullptr;
  BOOL wasDisabled_ = FALSE;
};

// Case-insensitive (ASCII) comparison of environment variable names.
bool SameVariableName(std::u16string_view a, std::u16string_view b);

void RecordConsole(std::string action, std::string detail, bool succeeded);

}  // namespace platform::desktop_detail
