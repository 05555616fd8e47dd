// Control of the desktop services behind system.h and shell.h: what the
// process was given (command line, environment, language, folders, console,
// debugger), the person behind message boxes, the Save dialog and the default
// browser (responders), and a journal of what the program asked for.
//
// Tests, tools and the composition roots (app/) only: product code never
// includes this header.
//
// Responders are the seam for a real desktop: tests script them, and a
// backend with a person in front of it can answer them later. A responder may
// answer at once or leave the box or dialog open; while it is open the
// program's nested message loop keeps running, and a posted task or the idle
// handler answers it with AnswerMessageBox / AnswerSaveDialog.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win32/shell.h"
#include "platform/win32/system.h"

namespace platform {

// The toolkit's platform locale: the user's preferred languages as BCP 47
// tags, most preferred first ("fr-CA"). Never empty: an undetermined language
// gives {"en-US"}, as GetUserDefaultUILanguage gives en-US.
std::vector<std::string> UserPreferredLocales();

// Defaults for a program run by a person (not a test), from the real process:
//  - language: the first non-empty of LANGUAGE (a ':'-separated list),
//    LC_ALL, LC_MESSAGES, LANG; "fr_CA.UTF-8" is French (Canada), "C",
//    "POSIX" or nothing is undetermined;
//  - local application data: $XDG_DATA_HOME, else $HOME/.local/share;
//  - environment variables: the real environment;
//  - parent console: present when any of standard input, output or error is
//    a terminal, that is, the program was started from an interactive shell;
//    the console's output ("CONOUT$") is the controlling terminal, /dev/tty;
//  - debugger: present when the process is being traced;
//  - command line: argv quoted the Windows way; argv bytes are read as UTF-8,
//    where the three-byte form of a lone surrogate stands for that surrogate;
//  - message boxes: written to standard error and answered with their default
//    button; Save dialogs: cancelled; launches: handed to xdg-open.
void ApplyServiceDefaultsFromProcess(int argc, const char* const* argv);

// "fr_CA.UTF-8" -> "fr-CA", "de" -> "de", "sr_RS@latin" -> "sr-RS"; "", "C",
// "C.UTF-8" and "POSIX" -> "" (undetermined).
std::string LanguageTagFromLocale(std::string_view posixLocale);
// "fr-CA" -> 0x0C0C. A known language in an unknown region gets the
// language's default sublanguage; an unknown language or "" gives 0x0409.
LANGID LangIdFromTag(std::string_view tag);

// One argument quoted so that CommandLineToArgvW gives it back unchanged.
std::u16string QuoteCommandLineArgument(std::u16string_view argument);
// Program name and arguments as one Windows command line. The program name
// is quoted when it holds a space or tab (it cannot hold a quote).
std::u16string BuildCommandLine(const std::vector<std::u16string>& argv);
// What follows the program name and the whitespace after it: the command
// line a GUI entry point receives.
PWSTR CommandLineAfterProgramName(PWSTR commandLine);

// UTF-8 (with lone surrogates allowed in their three-byte form) -> UTF-16.
// Other invalid bytes become U+FFFD.
std::u16string WideFromProcessBytes(std::string_view bytes);

namespace desktop {

// Back to the test defaults: no console and no parent console, no debugger,
// console output unavailable, empty environment, undetermined language, no
// local application data folder (SHGetKnownFolderPath fails), command line
// "corventa.exe", default responders, empty journal.
void Reset();

// --- Console -----------------------------------------------------------------
enum class Console { kNone, kAttachedToParent, kAllocated };
void SetParentConsole(bool present);
void SetDebuggerPresent(bool present);
// The file "CONOUT$" opens while the process has a console (a test points it
// at a temporary file). Empty: the console's output cannot be opened.
void SetConsoleOutputPath(std::string nativePath);
Console CurrentConsole();

// --- Command line ------------------------------------------------------------
void SetCommandLine(std::u16string commandLine);
// Program name and arguments, quoted the Windows way.
void SetCommandLineArguments(const std::vector<std::u16string>& argv);

// --- Environment -------------------------------------------------------------
void SetEnvironmentValue(std::u16string_view name, std::u16string_view value);
void UnsetEnvironmentValue(std::u16string_view name);
void ClearEnvironment();
std::optional<std::u16string> EnvironmentValue(std::u16string_view name);

// --- Language ----------------------------------------------------------------
// The user's languages, most preferred first ("fr-CA"). The first one is the
// Windows display language. Empty: undetermined.
void SetUserLanguages(std::vector<std::string> tags);
void SetUserLanguage(std::string tag);

// --- Folders -----------------------------------------------------------------
// The real directory behind FOLDERID_LocalAppData. Empty: the folder cannot
// be found (SHGetKnownFolderPath fails with E_FAIL).
void SetLocalAppDataRoot(std::string nativePath);
// Makes SHGetKnownFolderPath fail with `result`; S_OK turns that off.
void SetKnownFolderFailure(HRESULT result);

// --- Message boxes -------------------------------------------------------------
struct MessageBoxRequest {
  uint64_t id = 0;
  HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  UINT type = 0;
};
// The button the box would answer to Enter (from MB_DEFBUTTONn).
int DefaultButton(UINT type);
// The buttons a box of this type offers.
std::vector<int> Buttons(UINT type);
// The answer of a box closed without a button (Escape, its close button, the
// window manager): Cancel where it has one, else No, else OK for a box with
// only OK; nullopt for a box that cannot be closed that way (Abort, Retry,
// Ignore), which stays open.
std::optional<int> CloseAnswer(UINT type);

// An answer (IDYES...), or nullopt to leave the box open for a later answer.
using MessageBoxResponder = std::function<std::optional<int>(const MessageBoxRequest&)>;
// Scripted answers are used first, in order (nullopt = answer later); then
// the responder; without one, the box's default button.
void ScriptMessageBoxAnswers(std::vector<std::optional<int>> answers);
void SetMessageBoxResponder(MessageBoxResponder responder);
// Boxes waiting for an answer, innermost last.
std::vector<MessageBoxRequest> OpenMessageBoxes();
// Answers the innermost open box (or the one with `id`). False when there is
// no such box. An answer that is not one of the box's buttons makes
// MessageBoxW fail (0, ERROR_INVALID_PARAMETER).
bool AnswerMessageBox(int answer);
bool AnswerMessageBox(uint64_t id, int answer);

// --- Launches (ShellExecuteExW) ----------------------------------------------------
struct ShellLaunch {
  HWND owner = nullptr;
  std::u16string verb;
  std::u16string file;
  std::u16string parameters;
  std::u16string directory;
  ULONG mask = 0;
  int show = 0;
  DWORD error = 0;  // ERROR_SUCCESS when the launch succeeded
};
// ERROR_SUCCESS to succeed, or the Windows error the launch fails with.
using ShellLaunchResponder = std::function<DWORD(const ShellLaunch&)>;
// Scripted results first, in order; then the responder; without one, success.
void ScriptShellLaunchResults(std::vector<DWORD> results);
void SetShellLaunchResponder(ShellLaunchResponder responder);
// Hands "open" of a URL to xdg-open (the default browser of the desktop):
// the launcher for a person running the program.
DWORD LaunchWithXdgOpen(const ShellLaunch& launch);

// --- The Save dialog ---------------------------------------------------------------
struct SaveDialogPrompt {
  enum class Stage {
    kChooseFile,        // the dialog waits for a file
    kConfirmOverwrite,  // "<path> already exists. Do you want to replace it?"
  };
  uint64_t dialogId = 0;
  Stage stage = Stage::kChooseFile;
  HWND owner = nullptr;
  std::u16string title;
  std::u16string fileName;  // the proposed name
  FILEOPENDIALOGOPTIONS options = 0;
  std::u16string path;  // kConfirmOverwrite: the file to replace
};

struct SaveDialogAnswer {
  enum class Kind { kChoose, kCancel, kFailToShow, kReplace, kDontReplace, kLater };
  Kind kind = Kind::kCancel;
  std::u16string path;     // kChoose: the file the user picked
  HRESULT failure = S_OK;  // kFailToShow

  static SaveDialogAnswer Choose(std::u16string path);
  static SaveDialogAnswer Cancel();
  static SaveDialogAnswer FailToShow(HRESULT failure = E_FAIL);
  static SaveDialogAnswer Replace();
  static SaveDialogAnswer DontReplace();
  static SaveDialogAnswer Later();
};
// At kChooseFile: kChoose, kCancel, kFailToShow or kLater (kReplace and
// kDontReplace cancel). At kConfirmOverwrite: kReplace, kDontReplace or
// kLater (anything else does not replace).
using SaveDialogResponder = std::function<SaveDialogAnswer(const SaveDialogPrompt&)>;
// Scripted answers first, in order; then the responder; without one, cancel.
void ScriptSaveDialogAnswers(std::vector<SaveDialogAnswer> answers);
void SetSaveDialogResponder(SaveDialogResponder responder);
// Makes CoCreateInstance(CLSID_FileSaveDialog) fail with `result`; S_OK
// turns that off.
void SetSaveDialogCreationFailure(HRESULT result);
// Results no person can produce in a dialog that forces file-system items,
// for the caller's failure paths: after a successful Show, GetResult gives no
// item (kNoItem), or the item has no file-system path (kNoFileSystemPath).
// kNone turns that off.
enum class SaveDialogResultFault { kNone, kNoItem, kNoFileSystemPath };
void SetSaveDialogResultFault(SaveDialogResultFault fault);
// The prompt waiting for a later answer, innermost dialog.
std::optional<SaveDialogPrompt> OpenSaveDialogPrompt();
// Answers the waiting prompt; false when none waits. kLater is refused.
bool AnswerSaveDialog(SaveDialogAnswer answer);

// --- Journal -------------------------------------------------------------------
struct MessageBoxRecord {
  MessageBoxRequest request;
  std::optional<int> answer;  // nullopt while open; 0 when it failed
};
struct SaveDialogRecord {
  enum class Outcome { kOpen, kChosen, kCancelled, kFailed };
  uint64_t dialogId = 0;
  HWND owner = nullptr;
  std::u16string title;
  std::u16string fileName;
  FILEOPENDIALOGOPTIONS options = 0;
  Outcome outcome = Outcome::kOpen;
  std::u16string path;  // kChosen
  HRESULT result = S_OK;
  // Files the dialog refused, and files it asked about replacing, in order.
  std::vector<std::u16string> refused;
  std::vector<std::u16string> overwritePrompts;
};
struct ConsoleRecord {
  std::string action;  // "AttachConsole", "AllocConsole", "FreeConsole", "freopen_s", "_dup2"
  std::string detail;  // e.g. "CONOUT$ w stdout", "1 -> 2"
  bool succeeded = false;
};

std::vector<MessageBoxRecord> MessageBoxes();
std::vector<ShellLaunch> ShellLaunches();
// Dialogs whose Show was called, in order.
std::vector<SaveDialogRecord> SaveDialogs();
std::vector<ConsoleRecord> ConsoleActions();
void ClearJournal();

}  // namespace desktop
}  // namespace platform
